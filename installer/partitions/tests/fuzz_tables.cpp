// Fuzz target over the partition-table readers and writers: the input is a
// geometry (heads, sectors per track, two bytes of cylinders) and the first
// sectors of a disk, served from an image file through the disk layer.
#include "partitions/disk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::string image;
    if (image.empty()) {
        char path[] = "/tmp/qn-tables-fuzz-XXXXXX";
        int fd = mkstemp(path);
        if (fd < 0)
            return 0;
        close(fd);
        image = path;
        std::atexit([] { unlink(image.c_str()); });
    }
    if (size < 4 || size > 64 * SECTOR_SIZE + 4)
        return 0;
    std::string map = "fuzzdisk=" + image + "@" + std::to_string(data[0]) + "/" +
                      std::to_string(data[1]) + "/" + std::to_string(data[2] | data[3] << 8);
    setenv("QN_DISKIO_MAP", map.c_str(), 1);
    int fd = open(image.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return 0;
    bool written = write(fd, data + 4, size - 4) == static_cast<ssize_t>(size - 4);
    close(fd);
    if (!written)
        return 0;

    DiskHandle *disk;
    if (diskOpen("fuzzdisk", data[1] % 40, &disk) != 0)
        return 0;
    if (diskReadPartitions(disk) == 0) {
        uint32_t sector = data[0] * 1000u;
        alignStartToCylinder(disk, &sector);
        alignEndToCylinder(disk, &sector);
        int slot;
        if (slotFindLastUsed(disk, &slot) == 0)
            slotFree(disk, slot);
        // Writes go only where reads succeeded, so the image never grows.
        disk->writeLabel(disk);
        diskReadPartitions(disk);
    }
    diskClose(disk);
    return 0;
}
