// Images, boot records and the standard tools' view of them.
#include "tables_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>

using qntest::runCommand;
using qntest::shellQuote;

namespace tablestest {

// GoogleTest prints a Listed through this operator when a comparison fails. std::hex stays in
// force on a stream, so std::dec must follow the type or later numbers would print in hexadecimal.
std::ostream &operator<<(std::ostream &out, const Listed &p) {
    return out << "#" << p.number << " start " << p.start << " size " << p.size << " type 0x"
               << std::hex << p.type << std::dec << (p.active ? " active" : "");
}

// Removing the file first matters when a name is reused: truncate keeps the contents of an
// existing file, while a new one reads as zeros. 65536 sectors give 33554432 bytes.
std::string blankImage(const qntest::TempDir &dir, uint64_t sectors, const char *name) {
    std::string image = dir / name;
    runCommand("rm -f " + shellQuote(image) + " && truncate -s " + std::to_string(sectors * 512) +
               " " + shellQuote(image));
    return image;
}

std::string sfdiskScript(const std::string &image, const std::string &script) {
    qntest::TempDir dir;
    qntest::writeFile(dir / "script", script);
    // The two --no options keep sfdisk from checking whether the device is in use and from telling
    // the kernel about the new table, neither of which applies to an image file.
    qntest::CommandResult r =
        runCommand("sfdisk -q --no-reread --no-tell-kernel " + shellQuote(image) + " < " +
                   shellQuote(dir / "script"));
    return r.status == 0 ? "" : r.output;
}

std::vector<Listed> sfdiskDump(const std::string &image) {
    qntest::CommandResult r = runCommand("sfdisk -d " + shellQuote(image) + " 2>/dev/null");
    std::vector<Listed> list;
    // The lazy \S*? leaves all trailing digits to the number group, so a device name ending in
    // ".img12" gives 12 and not 2. Header lines do not match and are skipped.
    std::regex line(R"(^\S*?(\d+) : start=\s*(\d+), size=\s*(\d+), type=([0-9a-f]+)(, bootable)?)");
    std::istringstream in(r.output);
    std::string text;
    while (std::getline(in, text)) {
        std::smatch m;
        if (std::regex_search(text, m, line))
            list.push_back({unsigned(std::stoul(m[1])), uint32_t(std::stoul(m[2])),
                            uint32_t(std::stoul(m[3])), uint32_t(std::stoul(m[4], nullptr, 16)),
                            m[5].matched});
    }
    return list;
}

std::vector<Listed> partxList(const std::string &image) {
    qntest::CommandResult r =
        runCommand("partx -g -o NR,START,SECTORS,TYPE " + shellQuote(image) + " 2>/dev/null");
    std::vector<Listed> list;
    std::istringstream in(r.output);
    unsigned number;
    uint32_t start, size;
    std::string type;
    while (in >> number >> start >> size) {
        // The type is the rest of the line, with its leading blank. strtoul skips the blank and
        // accepts a 0x prefix in base 16, so " 0x83" becomes 0x83.
        std::getline(in, type);
        list.push_back({number, start, size, uint32_t(std::strtoul(type.c_str(), nullptr, 16)),
                        false});
    }
    return list;
}

std::vector<Listed> librarySlots(const DiskHandle *disk) {
    std::vector<Listed> list;
    // Slots are numbered from 1, and slotCount itself is a valid index. A slot can be in use with
    // size 0, as for the boot record of an empty extended partition, and is then left out.
    for (int slot = 1; slot <= disk->slotCount; slot++) {
        const PartitionRecord &r = disk->slots[slot];
        if (r.status == SLOT_IN_USE && r.size.value)
            list.push_back({r.number.value, r.start.value, r.size.value, r.type.value,
                            r.active.value != 0});
    }
    return list;
}

DiskHandle *openImage(const std::string &image, const std::string &geometry, int number) {
    // This overwrites any earlier map and leaves the variable set, so the caller has to unset it
    // when done.
    setenv("QN_DISKIO_MAP", ("testdisk=" + image + "@" + geometry).c_str(), 1);
    DiskHandle *disk = nullptr;
    int rc = diskOpen("/dev/testdisk", number, &disk);
    EXPECT_EQ(rc, 0) << image;
    return rc == 0 ? disk : nullptr;
}

void ImageDiskTest::TearDown() {
    diskClose(disk_);
    unsetenv("QN_DISKIO_MAP");
}

DiskHandle *ImageDiskTest::open(const std::string &image, const std::string &geometry) {
    // The previous handle is closed first, so a pointer from an earlier call must not be used
    // afterwards. On the first call disk_ is still nullptr, which diskClose therefore has to
    // accept.
    diskClose(disk_);
    disk_ = openImage(image, geometry);
    return disk_;
}

std::string readSector(const std::string &image, uint64_t sector) {
    std::ifstream in(image, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(sector * 512));
    // The buffer starts as zeros and always has 512 bytes, so a read past the end of the image
    // yields zeros and not a shorter string.
    std::string bytes(512, '\0');
    in.read(&bytes[0], 512);
    return bytes;
}

void writeSector(const std::string &image, uint64_t sector, const std::string &bytes) {
    // Opening for input as well as output keeps the existing contents. Output alone would truncate
    // the image to nothing.
    std::fstream out(image, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(sector * 512));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void putLe(std::string &bytes, size_t at, uint32_t value, int width) {
    // 0x12345678 with width 4 is stored as 78 56 34 12.
    for (int i = 0; i < width; i++)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

std::string bootRecord(const std::vector<Entry> &entries, bool signature) {
    std::string sector(512, '\0');
    for (size_t i = 0; i < entries.size(); i++) {
        // Entries of 16 bytes start at 446. The fourth begins at 494 and ends just before the
        // signature at 510, so there is no room for a fifth. The cylinder/head/sector fields are
        // left at zero.
        size_t at = 446 + 16 * i;
        sector[at] = static_cast<char>(entries[i].boot);
        sector[at + 4] = static_cast<char>(entries[i].id);
        putLe(sector, at + 8, entries[i].start, 4);
        putLe(sector, at + 12, entries[i].size, 4);
    }
    if (signature) {
        sector[510] = 0x55;
        sector[511] = static_cast<char>(0xaa);
    }
    return sector;
}

uint32_t le32(const std::string &bytes, size_t at) {
    uint32_t v = 0;
    // Working down from the highest byte lets each shift make room for the next lower one. The
    // cast to unsigned char prevents sign extension: a byte such as 0x80 would otherwise set all
    // the higher bits.
    for (int i = 3; i >= 0; i--)
        v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

uint16_t le16(const std::string &bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                 static_cast<unsigned char>(bytes[at + 1]) << 8);
}

}  // namespace tablestest
