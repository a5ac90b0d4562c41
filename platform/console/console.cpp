// The console layer: real ioctls, or a text record of them for tests.
#include "console.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace qnconsole {

namespace {

const char *recordPath() { return std::getenv("QN_CONSOLE_RECORD"); }

// Appends one line to the record; 0, or -1 when the record cannot be written.
int record(const char *format, ...) __attribute__((format(printf, 1, 2)));
int record(const char *format, ...) {
    FILE *f = std::fopen(recordPath(), "a");
    if (!f)
        return -1;
    va_list args;
    va_start(args, format);
    std::vfprintf(f, format, args);
    va_end(args);
    std::fputc('\n', f);
    return std::fclose(f) == 0 ? 0 : -1;
}

}  // namespace

int open(const char *path, int flags) {
    if (recordPath()) {
        record("open %s", path);
        return ::open("/dev/null", O_RDWR | O_CLOEXEC);
    }
    return ::open(path, flags | O_CLOEXEC);
}

int loadFont(int fd, const unsigned char *glyphs, size_t length) {
    if (recordPath()) {
        unsigned sum = 0;
        for (size_t i = 0; i < length; i++)
            sum += glyphs[i];
        return record("PIO_FONT %zu bytes sum %u", length, sum);
    }
    return ioctl(fd, PIO_FONT, glyphs);
}

int clearUnicodeMap(int fd) {
    if (recordPath())
        return record("PIO_UNIMAPCLR");
    struct unimapinit init = {0, 0, 0};
    return ioctl(fd, PIO_UNIMAPCLR, &init);
}

int loadUnicodeMap(int fd, const unsigned short *pairs, unsigned count) {
    if (recordPath())
        return record("PIO_UNIMAP %u pairs", count);
    std::vector<struct unipair> entries(count);
    for (unsigned i = 0; i < count; i++) {
        entries[i].unicode = pairs[2 * i];
        entries[i].fontpos = pairs[2 * i + 1];
    }
    struct unimapdesc desc;
    desc.entry_ct = static_cast<unsigned short>(count);
    desc.entries = entries.data();
    return ioctl(fd, PIO_UNIMAP, &desc);
}

int loadScreenMap(int fd, const unsigned short map[256]) {
    if (recordPath())
        return record("PIO_UNISCRNMAP first %u last %u", map[0], map[255]);
    return ioctl(fd, PIO_UNISCRNMAP, map);
}

int setKeymapEntry(int fd, unsigned char table, unsigned char index, unsigned short value) {
    if (recordPath())
        return record("KDSKBENT %u %u %u", table, index, value);
    struct kbentry entry;
    entry.kb_table = table;
    entry.kb_index = index;
    entry.kb_value = value;
    return ioctl(fd, KDSKBENT, &entry);
}

int activateTerminal(int fd, int number) {
    if (recordPath())
        return record("VT_ACTIVATE %d", number);
    return ioctl(fd, VT_ACTIVATE, number);
}

}  // namespace qnconsole
