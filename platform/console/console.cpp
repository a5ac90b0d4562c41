// The console layer: real ioctls, or a text record of them for tests.
#include "console.h"

#include "record.h"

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

// Carries out console requests with ioctl, or writes them as text lines while this returns a path.
// Each function asks again, so the mode follows the environment at the time of the call. When
// recording, the functions other than open return the result of the append.
const char *recordPath() { return std::getenv("QN_CONSOLE_RECORD"); }

}  // namespace

int open(const char *path, int flags) {
    if (recordPath()) {
        qnrecord::append(recordPath(), "open %s", path);
        // A real descriptor, so the caller can close it as usual; the requested flags are not
        // used.
        return ::open("/dev/null", O_RDWR | O_CLOEXEC);
    }
    return ::open(path, flags | O_CLOEXEC);
}

int loadFont(int fd, const unsigned char *glyphs, size_t length) {
    if (recordPath()) {
        // The sum lets a test tell fonts apart without the glyph data: bytes 1, 2 and 255 give
        // 258.
        unsigned sum = 0;
        for (size_t i = 0; i < length; i++)
            sum += glyphs[i];
        return qnrecord::append(recordPath(), "PIO_FONT %zu bytes sum %u", length, sum);
    }
    // The length goes only into the record; PIO_FONT gets just the pointer, so the buffer must
    // hold the full font the kernel reads.
    return ioctl(fd, PIO_FONT, glyphs);
}

int clearUnicodeMap(int fd) {
    if (recordPath())
        return qnrecord::append(recordPath(), "PIO_UNIMAPCLR");
    struct unimapinit init = {0, 0, 0};
    return ioctl(fd, PIO_UNIMAPCLR, &init);
}

int loadUnicodeMap(int fd, const unsigned short *pairs, unsigned count) {
    if (recordPath())
        return qnrecord::append(recordPath(), "PIO_UNIMAP %u pairs", count);
    // The input is flat, code then font position, so it must hold 2 * count values.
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
        return qnrecord::append(recordPath(), "PIO_UNISCRNMAP first %u last %u", map[0], map[255]);
    return ioctl(fd, PIO_UNISCRNMAP, map);
}

int setKeymapEntry(int fd, unsigned char table, unsigned char index, unsigned short value) {
    if (recordPath())
        return qnrecord::append(recordPath(), "KDSKBENT %u %u %u", table, index, value);
    struct kbentry entry;
    entry.kb_table = table;
    entry.kb_index = index;
    entry.kb_value = value;
    return ioctl(fd, KDSKBENT, &entry);
}

int activateTerminal(int fd, int number) {
    if (recordPath())
        return qnrecord::append(recordPath(), "VT_ACTIVATE %d", number);
    // This only requests the switch and does not wait for it to finish.
    return ioctl(fd, VT_ACTIVATE, number);
}

}  // namespace qnconsole
