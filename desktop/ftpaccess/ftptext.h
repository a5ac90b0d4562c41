// Text helpers the model, reader and writer of the access file share: the
// day names of a login limit and ASCII-only case folding.
#ifndef QN_DESKTOP_FTPTEXT_H
#define QN_DESKTOP_FTPTEXT_H

#include "ftpaccess.h"

#include <cstring>
#include <string>
#include <string_view>

// The day bits of a login limit with their names, in the order they are
// written; the reader matches them without regard to case.
struct ftpdayname {
    uint16_t bit;
    const char *name;
};
inline constexpr ftpdayname ftpDayNames[] = {
    {DAY_ANY, "Any"}, {DAY_MO, "Mo"}, {DAY_TU, "Tu"}, {DAY_WE, "We"},
    {DAY_TH, "Th"},   {DAY_FR, "Fr"}, {DAY_SA, "Sa"}, {DAY_SU, "Su"},
};

inline const char *orEmpty(const char *s) { return s ? s : ""; }

// A value or file name as a message shows it: in double quotes, with its
// control characters escaped ("\n", "\t", "\x01"), so that it can neither
// break the message's lines nor hide in it; other bytes stand as they are.
inline std::string quoted(std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out + "\"";
}
inline std::string quoted(const char *s) { return quoted(std::string_view(orEmpty(s))); }

// Keywords and kind words fold the same whatever the locale.
inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool equalsNoCase(const std::string &a, const char *b) {
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; i++)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}

#endif
