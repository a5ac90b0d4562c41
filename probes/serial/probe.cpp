// serprobe's probe steps: the plug-and-play enumeration and its reads, the
// ATI9 modem query, the legacy mouse and modem tests, and the whole probe of
// one port.
#include "port.h"

#include <cstring>

namespace {

constexpr int LINE_PAUSE_MS = 200;
const int DTR = SERIAL_LINE_DTR;
const int RTS = SERIAL_LINE_RTS;

bool contains(const char *buf, size_t length, const char *what) {
    size_t n = std::strlen(what);
    // The bound is a sum because length - n would wrap round for a text shorter than what.
    for (size_t i = 0; i + n <= length; i++)
        if (std::memcmp(buf + i, what, n) == 0)
            return true;
    return false;
}

// An identification ends at the end character matching the first begin
// character: ")" for "(", 0x09 for 0x08.
bool pnpStringDone(const char *buf, size_t length) {
    // The last byte is never tried as a begin character, since the end character must come after
    // it. Whichever begin character comes first decides: in "M(" followed by a 0x09 byte, "("
    // rules and reading goes on until a ")" arrives.
    for (size_t i = 0; i + 1 < length; i++) {
        if (buf[i] == '(')
            return buf[length - 1] == ')';
        if (buf[i] == 0x08)
            return buf[length - 1] == 0x09;
    }
    return false;
}

bool ati9EchoDone(const char *buf, size_t length) {
    return contains(buf, length, "ATI9\r");
}

void writeText(SerialPort &port, const char *text) {
    write_port_text(port, text, std::strlen(text));
}

void clearText(PnpText &text) {
    std::memset(text.bytes, 0, sizeof text.bytes);
    text.length = 0;
}

// A lone "M" counts as an answer although it does not parse, so that pnp_probe can stop for a
// mouse that sends nothing more.
bool acceptedText(const PnpText &text) {
    PnpIdRecord id;
    return (text.length == 1 && text.bytes[0] == 'M') || parse_pnp_id(text.bytes, text.length, id) == 0;
}

// The caller owns the record. Null means that it could not be made or filled, and a half-filled
// record is freed here.
Hwsift *legacyRecord(const char *cls) {
    Hwsift *record = hwsift_new();
    if (record && (hwsift_set_flags(record, HWSIFT_LEGACY) != 0 || hwsift_add_field(record, "CLASS", cls) != 0)) {
        hwsift_free(record);
        return nullptr;
    }
    return record;
}

}  // namespace

// Puts the port in 7 bits, then drops DTR and RTS, raises DTR alone and finally raises both,
// pausing 200 ms after each step. With the first pause that makes 800 ms a pass. PROBE_FOUND says
// only that the sequence was played; whether a device answered shows in the read that follows.
int pnp_enumerate(SerialPort &port) {
    int lines = get_modem_lines(port);
    set_modem_lines(port, lines & ~RTS);
    port.io.sleep_ms(LINE_PAUSE_MS);

    // With DSR off, both lines are raised while the settings change. Ports without modem lines
    // read as 0 and so come this way too.
    if (!(lines & SERIAL_LINE_DSR)) {
        lines |= DTR | RTS;
        set_modem_lines(port, lines);
    }
    if (set_serial_line(port, 7) != 0)
        return PROBE_ERROR;

    set_modem_lines(port, lines & ~(DTR | RTS));
    port.io.sleep_ms(LINE_PAUSE_MS);
    set_modem_lines(port, (lines & ~(DTR | RTS)) | DTR);
    port.io.sleep_ms(LINE_PAUSE_MS);
    set_modem_lines(port, lines | DTR | RTS);
    port.io.sleep_ms(LINE_PAUSE_MS);
    return PROBE_FOUND;
}

long read_pnp_string(SerialPort &port, PnpText &text) {
    clearText(text);
    // The 4000 ms limit is for a device that keeps sending; a silent one ends the read after a
    // single BYTE_WAIT_MS.
    long n = read_port_bytes(port, text.bytes, PNP_TEXT_MAX, 4000, pnpStringDone);
    if (n < 0)
        return -1;
    text.length = static_cast<size_t>(n);
    // A full read makes length PNP_TEXT_MAX, so bytes needs room for one more than that.
    text.bytes[text.length] = 0;
    return n;
}

// Enumerates up to twice, then falls back on the ATI9 query. An empty text is how
// probe_serial_port learns of failure, as it ignores the result, so every path that does not
// return PROBE_FOUND must clear the text.
int pnp_probe(SerialPort &port, PnpText &text) {
    clearText(text);
    for (int pass = 0; pass < 2; pass++) {
        if (pnp_enumerate(port) == PROBE_ERROR || read_pnp_string(port, text) < 0) {
            clearText(text);
            return PROBE_ERROR;
        }
        if (acceptedText(text))
            return PROBE_FOUND;
        if (pass == 0)
            writeText(port, "AT\r");
    }

    // The result is not needed: the read below takes whatever follows the echo, and its parse
    // decides.
    probe_ati9(port);
    if (read_pnp_string(port, text) < 0) {
        clearText(text);
        return PROBE_ERROR;
    }
    PnpIdRecord id;
    if (parse_pnp_id(text.bytes, text.length, id) == 0)
        return PROBE_FOUND;
    clearText(text);
    return PROBE_NOTHING;
}

int probe_ati9(SerialPort &port) {
    int lines = get_modem_lines(port);
    set_modem_lines(port, lines & ~RTS);
    port.io.sleep_ms(LINE_PAUSE_MS);
    if (set_serial_line(port, 8) != 0)
        return PROBE_ERROR;
    set_modem_lines(port, lines & (DTR | RTS));
    port.io.sleep_ms(LINE_PAUSE_MS);

    writeText(port, "ATI9\r");
    char buf[100] = {};
    // Stops once the five-byte echo is complete, or at 7 bytes, so that the rest of the answer
    // stays in the port for read_pnp_string.
    long n = read_port_bytes(port, buf, 7, 5000, ati9EchoDone);
    if (n < 0)
        return PROBE_ERROR;
    return std::memchr(buf, '(', static_cast<size_t>(n)) ? PROBE_FOUND : PROBE_NOTHING;
}

int probe_legacy_mouse(SerialPort &port) {
    if (set_serial_line(port, 7) != 0)
        return PROBE_ERROR;
    int lines = get_modem_lines(port);
    set_modem_lines(port, lines & ~(DTR | RTS));
    port.io.sleep_ms(LINE_PAUSE_MS);
    set_modem_lines(port, lines | DTR | RTS);

    char byte;
    long n = read_port_bytes(port, &byte, 1, 3000, nullptr);
    if (n < 0)
        return PROBE_ERROR;
    // byte is set only when n is 1, so the count is tested first.
    return n == 1 && byte == 'M' ? PROBE_FOUND : PROBE_NOTHING;
}

int probe_legacy_modem(SerialPort &port) {
    if (set_serial_line(port, 8) != 0)
        return PROBE_ERROR;
    int lines = get_modem_lines(port);
    set_modem_lines(port, lines & (DTR | RTS));
    port.io.sleep_ms(LINE_PAUSE_MS);

    writeText(port, "AT\r");
    char buf[10];
    // Ten bytes hold an echoed command and its answer: "AT\r" and "\r\nOK\r\n" make 9, and the
    // read then ends on the silence after them.
    long n = read_port_bytes(port, buf, sizeof buf, 5000, nullptr);
    if (n < 0)
        return PROBE_ERROR;
    return contains(buf, static_cast<size_t>(n), "OK") ? PROBE_FOUND : PROBE_NOTHING;
}

// Returns 0 and hands the caller a record to own, or returns -1 and leaves *record null.
int probe_serial_port(Hwsift **record, SerialLineIo &io, const char *path) {
    *record = nullptr;
    int fd = open_serial(io, path);
    if (fd < 0)
        return -1;
    SerialPort port{io, fd};
    // The line settings are put back only after a successful probe; a failed
    // one leaves the port as the probe last set it.
    struct Closer {
        SerialPort &port;
        ~Closer() { port.io.close(port.fd); }
    } closer{port};

    // Must be read before pnp_probe, which changes the settings.
    struct termios saved;
    if (io.get_settings(fd, &saved) != 0)
        return -1;

    PnpText text;
    pnp_probe(port, text);

    HwsiftPtr found;
    if (text.length == 0) {
        // The mouse test goes first, and the modem test runs only if no "M" came. A port that
        // passes neither yields no record.
        int r = probe_legacy_mouse(port);
        if (r == PROBE_ERROR)
            return -1;
        if (r == PROBE_FOUND) {
            found.reset(legacyRecord("MOUSE"));
        } else {
            if (probe_legacy_modem(port) != PROBE_FOUND)
                return -1;
            found.reset(legacyRecord("MODEM"));
        }
    } else if (text.bytes[0] == 'M') {
        // Checked before parsing: a mouse that follows its "M" with an
        // identification is reported as the legacy mouse.
        found.reset(legacyRecord("MOUSE"));
    } else {
        PnpIdRecord id;
        if (parse_pnp_id(text.bytes, text.length, id) != 0)
            return -1;
        found.reset(pnp_id_to_hwsift(id));
        // An empty class gets no field in pnp_id_to_hwsift, so it is guessed here as well.
        if (found && !hwsift_get_field(found.get(), "CLASS"))
            hwsift_guess_class(found.get());
    }
    if (!found || hwsift_add_field(found.get(), "LINUX DEVICE", path) != 0 ||
        hwsift_add_field(found.get(), "BUS", "SERIAL") != 0)
        return -1;

    // Has to come before closer closes the descriptor on return. The result is ignored, so a
    // failed restore does not lose the record.
    io.set_settings(fd, &saved);
    *record = found.release();
    return 0;
}
