// IDE tuning at start-up: each of the eight IDE drive numbers gets a
// temporary node; a drive that answers the empty drive command is switched
// to 32-bit I/O, 16-sector transfers, DMA and read look-ahead. Missing drives
// and refused settings are simply passed over.
#include "hardware/idetune.h"

#include "core/runstate.h"
#include "core/log.h"
#include "diskio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

void tuneIdeDrives() {
    if (testing) {
        logLine("test mode: IDE drives are not tuned");
        return;
    }
    static const unsigned short drives[] = {0x0300, 0x0340, 0x1600, 0x1640,
                                            0x2100, 0x2140, 0x2200, 0x2240, 0};
    // SET FEATURES: enable read look-ahead.
    static const unsigned char readLookAhead[4] = {0xef, 0, 0xaa, 0};
    const char *node = "/tmphdd";
    unlink(node);
    for (const unsigned short *drive = drives; *drive; drive++) {
        mknod(node, S_IFBLK | 0600, makedev(*drive >> 8, *drive & 0xff));
        int fd = qndiskio::open(node, O_RDONLY | O_NONBLOCK);
        if (fd >= 0) {
            if (qndiskio::driveCommand(fd, nullptr) == 0) {
                qndiskio::set32BitIo(fd, 1);
                qndiskio::driveCommand(fd, nullptr);
                qndiskio::setMultipleCount(fd, 16);
                qndiskio::driveCommand(fd, nullptr);
                qndiskio::setDma(fd, 1);
                qndiskio::driveCommand(fd, nullptr);
                qndiskio::driveCommand(fd, readLookAhead);
                qndiskio::driveCommand(fd, nullptr);
            }
            qndiskio::close(fd);
        }
        unlink(node);
    }
}
