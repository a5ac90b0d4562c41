// The kernel log and the kernel's own formatter. printk output is kept as
// lines with their level prefixes; the formatter follows the kernel's rules
// (%p as eight zero-padded hex digits of a 32-bit bus-sized pointer, no
// floating point) rather than the host C library's.
#include "state.hpp"

#include <cstdio>
#include <cstring>

namespace sim::detail {

// Characters gather in partial until a newline moves them to the log, so one line may be built by
// several calls: "a" and then "b\n" store the single line "ab". Text still waiting for its newline
// is not in klog() yet.
void log_text(const char *text) {
    Kernel &k = K();
    for (const char *p = text; *p; p++) {
        if (*p == '\n') {
            if (k.echo)
                std::fprintf(stderr, "klog: %s\n", k.partial.c_str());
            k.log.push_back(k.partial);
            k.partial.clear();
        } else {
            k.partial += *p;
        }
    }
}

namespace {

struct Out {
    char *buf;
    size_t cap;  // 0: count only
    size_t len = 0;
    void put(char c) {
        // One place is held back for the terminating zero. len counts on past cap, so the caller
        // learns the full length even when the text was cut.
        if (len + 1 < cap)
            buf[len] = c;
        len++;
    }
};

void number(Out &o, unsigned long long v, int base, int width, int prec, bool left, bool zero,
            bool upper, char sign, bool alt) {
    const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char tmp[32];
    int n = 0;
    if (v == 0)
        tmp[n++] = '0';
    // Digits come out lowest first, so tmp holds them reversed and the last loop reads it
    // backwards. A 64-bit value needs at most 22 octal digits, which fits in tmp.
    while (v) {
        tmp[n++] = digits[v % unsigned(base)];
        v /= unsigned(base);
    }
    // From here prec is the count of digits to print, never fewer than the value has; 54 takes it
    // from the width together with the sign and base prefix.
    if (prec < n)
        prec = n;
    int prefix = (sign ? 1 : 0) + (alt && base == 16 ? 2 : 0) + (alt && base == 8 ? 1 : 0);
    int pad = width - prec - prefix;
    if (!left && !zero)
        for (; pad > 0; pad--)
            o.put(' ');
    if (sign)
        o.put(sign);
    if (alt && base == 16) {
        o.put('0');
        o.put(upper ? 'X' : 'x');
    } else if (alt && base == 8) {
        o.put('0');
    }
    // Zero padding goes after the sign and the 0x, space padding before them: -5 with width 4
    // gives "-005" or "  -5".
    if (!left && zero)
        for (; pad > 0; pad--)
            o.put('0');
    for (int i = prec; i > n; i--)
        o.put('0');
    while (n)
        o.put(tmp[--n]);
    for (; pad > 0; pad--)
        o.put(' ');
}

size_t format(char *buf, size_t cap, const char *fmt, va_list ap) {
    Out o{buf, cap};
    for (const char *f = fmt; *f; f++) {
        if (*f != '%') {
            o.put(*f);
            continue;
        }
        bool left = false, zero = false, alt = false;
        char sign = 0;
        // The loop looks one character ahead, so f rests on the last flag when it ends and the f++
        // below steps to the width. In "%-08x" it stops on the 0 and moves on to the 8.
        for (;; f++) {
            char c = f[1];
            if (c == '-') left = true;
            else if (c == '0') zero = true;
            else if (c == '#') alt = true;
            else if (c == '+') sign = '+';
            else if (c == ' ') { if (!sign) sign = ' '; }
            else break;
        }
        f++;
        int width = -1;
        if (*f == '*') {
            width = va_arg(ap, int);
            // A negative width passed through * means left alignment with its absolute value.
            if (width < 0) {
                left = true;
                width = -width;
            }
            f++;
        } else {
            for (width = 0; *f >= '0' && *f <= '9'; f++)
                width = width * 10 + (*f - '0');
        }
        // -1 stands for no precision given. A bare dot gives 0, and a negative value passed
        // through * counts as none, because later tests ask for prec >= 0.
        int prec = -1;
        if (*f == '.') {
            f++;
            if (*f == '*') {
                prec = va_arg(ap, int);
                f++;
            } else {
                for (prec = 0; *f >= '0' && *f <= '9'; f++)
                    prec = prec * 10 + (*f - '0');
            }
        }
        int lng = 0;
        while (*f == 'l' || *f == 'h' || *f == 'L' || *f == 'Z' || *f == 'z') {
            if (*f == 'l' || *f == 'L')
                lng++;
            else if (*f == 'h')
                lng = -1;
            else
                lng = 1;
            f++;
        }
        switch (*f) {
        case 'c': {
            char c = char(va_arg(ap, int));
            for (int i = 1; !left && i < width; i++) o.put(' ');
            o.put(c);
            for (int i = 1; left && i < width; i++) o.put(' ');
            break;
        }
        case 's': {
            const char *s = va_arg(ap, const char *);
            if (!s)
                s = "<NULL>";
            // The precision also bounds how far the string is read, so an unterminated buffer can
            // be printed. "%.3s" with "eth0" gives "eth".
            int n = int(strnlen(s, prec >= 0 ? size_t(prec) : SIZE_MAX));
            for (int i = n; !left && i < width; i++) o.put(' ');
            for (int i = 0; i < n; i++) o.put(s[i]);
            for (int i = n; left && i < width; i++) o.put(' ');
            break;
        }
        case 'p': {
            // Pointers print as the 32-bit machine's would: eight digits.
            uintptr_t v = reinterpret_cast<uintptr_t>(va_arg(ap, void *));
            // Without a width the value is zero-padded to eight digits, so 0x1234 prints as
            // 00001234. An explicit width pads with spaces unless the 0 flag is given.
            if (width <= 0) {
                width = 8;
                zero = true;
            }
            number(o, v, 16, width, prec, left, zero, false, 0, alt);
            break;
        }
        case '%':
            o.put('%');
            break;
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            bool is_signed = *f == 'd' || *f == 'i';
            unsigned long long v;
            // The type read here must match what the caller passed, or the arguments after it are
            // read wrongly. A short arrives promoted to int and is cut down afterwards: %hd of
            // 70000 prints 4464.
            if (lng >= 2)
                v = is_signed ? (unsigned long long)va_arg(ap, long long) : va_arg(ap, unsigned long long);
            else if (lng == 1)
                v = is_signed ? (unsigned long long)va_arg(ap, long) : va_arg(ap, unsigned long);
            else
                v = is_signed ? (unsigned long long)(long long)va_arg(ap, int) : va_arg(ap, unsigned int);
            if (lng == -1)
                v = is_signed ? (unsigned long long)(long long)(short)v : (unsigned short)v;
            char sg = 0;
            if (is_signed) {
                if ((long long)v < 0) {
                    sg = '-';
                    v = (unsigned long long)(-(long long)v);
                } else {
                    sg = sign;
                }
            } else if (lng < 1) {
                v &= 0xffffffffULL;  // an unsigned int prints as 32 bits
            }
            int base = *f == 'o' ? 8 : (*f == 'x' || *f == 'X') ? 16 : 10;
            // A precision switches the 0 flag off. "%08.3d" of 5 has three digits to print and a
            // pad of 8 - 3 = 5, giving five spaces and then 005.
            if (prec >= 0)
                zero = false;
            number(o, v, base, width < 0 ? 0 : width, prec < 0 ? 1 : prec, left, zero, *f == 'X', sg,
                   alt);
            break;
        }
        default:
            // An unknown conversion is copied out and takes no argument. For a % at the end of the
            // string, f steps back so that the loop's own f++ lands on the terminator instead of
            // beyond it.
            o.put('%');
            if (*f)
                o.put(*f);
            else
                f--;
            break;
        }
    }
    // With cap 4 and "hello", buf holds "hel" and its terminator, while the result is 5.
    if (cap)
        buf[o.len < cap ? o.len : cap - 1] = 0;
    return o.len;
}

}  // namespace
}  // namespace sim::detail

using namespace sim::detail;

extern "C" {

// The cap is too large to ever limit the output, so the caller's buffer must have room for all of
// it.
int vsprintf(char *buf, const char *fmt, va_list args) {
    return int(format(buf, SIZE_MAX / 2, fmt, args));
}

int sprintf(char *buf, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vsprintf(buf, fmt, ap);
    va_end(ap);
    return n;
}

// At most 1023 characters reach the log, though the result is the full length. In stress mode
// interrupts may be delivered before this returns, so a driver's handler can run inside any
// printk.
int printk(const char *fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    size_t n = format(buf, sizeof buf, fmt, ap);
    va_end(ap);
    log_text(buf);
    interrupt_point();
    return int(n);
}

void panic(const char *fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    format(buf, sizeof buf, fmt, ap);
    va_end(ap);
    bug(std::string("panic: ") + buf);
}

}  // extern "C"

namespace sim {

const std::vector<std::string> &klog() { return K().log; }
// Only finished lines go; text waiting in partial stays and begins the next line.
void klog_clear() { K().log.clear(); }
void klog_echo(bool on) { K().echo = on; }

// A line matches only as a whole, with its level prefix and without the newline, as in "<6>ready".
// A from beyond the end counts nothing.
size_t klog_count(const std::string &text, size_t from) {
    size_t n = 0;
    for (size_t i = from; i < K().log.size(); i++)
        n += K().log[i] == text;
    return n;
}

size_t klog_find(const std::string &text, size_t from) {
    for (size_t i = from; i < K().log.size(); i++)
        if (K().log[i] == text)
            return i;
    return std::string::npos;
}

}  // namespace sim
