// What the partition-table tests share: disk images opened through the disk
// layer's image map, hand-made boot records, and the standard tools' view
// of an image (sfdisk -d, partx).
#pragma once

#include "partitions/disk.h"

#include "testsupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tablestest {

// One partition as a table lists it.
struct Listed {
    unsigned number;
    uint32_t start, size, type;
    bool active;
    bool operator==(const Listed &o) const {
        return number == o.number && start == o.start && size == o.size && type == o.type &&
               active == o.active;
    }
};
std::ostream &operator<<(std::ostream &out, const Listed &p);

// A sparse image file of `sectors` sectors in `dir`.
std::string blankImage(const qntest::TempDir &dir, uint64_t sectors, const char *name = "disk.img");
// Runs sfdisk with `script` on the image; its output when it fails.
std::string sfdiskScript(const std::string &image, const std::string &script);
// The partitions `sfdisk -d` lists, and those `partx` lists (without the
// active flag, which partx does not show).
std::vector<Listed> sfdiskDump(const std::string &image);
std::vector<Listed> partxList(const std::string &image);
// The slots in use that hold a partition.
std::vector<Listed> librarySlots(const DiskHandle *disk);

// Opens the image as disk `number` with the geometry "heads/sectors[/cylinders]".
DiskHandle *openImage(const std::string &image, const std::string &geometry, int number = 0);

// Raw sectors of an image.
std::string readSector(const std::string &image, uint64_t sector);
void writeSector(const std::string &image, uint64_t sector, const std::string &bytes);
// A boot record with up to four entries {boot, id, start, size} and the
// signature (or without it).
struct Entry {
    unsigned char boot, id;
    uint32_t start, size;
};
std::string bootRecord(const std::vector<Entry> &entries, bool signature = true);

// A test that opens image files as disks; the handle is closed at the end.
class ImageDiskTest : public ::testing::Test {
protected:
    void TearDown() override;
    DiskHandle *open(const std::string &image, const std::string &geometry = "255/63");
    qntest::TempDir dir_;
    DiskHandle *disk_ = nullptr;
};

uint32_t le32(const std::string &bytes, size_t at);
uint16_t le16(const std::string &bytes, size_t at);
// Stores the low `width` bytes of `value` at `at`, least significant first.
void putLe(std::string &bytes, size_t at, uint32_t value, int width);

}  // namespace tablestest
