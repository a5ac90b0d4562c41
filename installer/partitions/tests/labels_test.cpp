// Sun and BSD disk labels on image files. The library keeps labels in the
// machine's own (little-endian) order; sfdisk writes Sun labels big-endian,
// so the fixture's fields are converted each way and sfdisk checks both.
// BSD labels come from a small generator here, and partx reads them too.
#include "partitions/disk.h"

#include "tables_support.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tablestest;
using qntest::TempDir;

namespace {

void swapBytes(std::string &s, size_t at, size_t width) {
    for (size_t i = 0; i < width / 2; i++)
        std::swap(s[at + i], s[at + width - 1 - i]);
}

uint16_t sunChecksumOf(const std::string &s, bool bigEndian) {
    uint16_t sum = 0;
    for (size_t at = 0; at < 510; at += 2) {
        unsigned char a = s[at], b = s[at + 1];
        sum ^= bigEndian ? (a << 8 | b) : (b << 8 | a);
    }
    return sum;
}

// Converts the numeric fields of a Sun label between the two byte orders
// (the geometry words, the partition table, the magic) and recomputes the
// checksum in the new order. The table of contents is left: the library
// reads only its tag bytes.
void convertSunLabel(const std::string &image, bool toBigEndian) {
    std::string s = readSector(image, 0);
    for (size_t at = 420; at < 444; at += 2)
        swapBytes(s, at, 2);
    for (size_t at = 444; at < 508; at += 4)
        swapBytes(s, at, 4);
    swapBytes(s, 508, 2);
    uint16_t sum = sunChecksumOf(s, toBigEndian);
    s[510] = static_cast<char>(toBigEndian ? sum >> 8 : sum & 0xff);
    s[511] = static_cast<char>(toBigEndian ? sum & 0xff : sum >> 8);
    writeSector(image, 0, s);
}

using Labels = ImageDiskTest;

TEST_F(Labels, SunLabelsOfSfdiskReadAndWrittenInTheMachinesOrder) {
    std::string image = blankImage(dir_, 20 * 16065);
    ASSERT_EQ(sfdiskScript(image, "label: sun\nstart=0, size=32130, type=83\n"
                                  "start=32130, size=16065, type=82\nstart=80325, size=48195, type=83\n"),
              "");
    std::vector<Listed> made = sfdiskDump(image);
    ASSERT_EQ(made.size(), 3u);
    convertSunLabel(image, false);
    ASSERT_TRUE(open(image));
    ASSERT_EQ(diskReadPartitions(disk_), 0);
    EXPECT_EQ(disk_->labelType, LABEL_SUN);
    EXPECT_EQ(disk_->slotCount, 8);
    EXPECT_EQ(disk_->cylinders, 20u);
    EXPECT_EQ(disk_->totalSectors, 20u * 16065);
    EXPECT_EQ(librarySlots(disk_), made);

    // Drop the swap partition, grow the first; sfdisk sees the same.
    ASSERT_EQ(slotFree(disk_, 2), 0);
    disk_->slots[1].size.value = 48195;
    ASSERT_EQ(disk_->writeLabel(disk_), 0);
    std::string written = readSector(image, 0);
    EXPECT_EQ(sunChecksumOf(written, false), le16(written, 510));
    convertSunLabel(image, true);
    EXPECT_EQ(sfdiskDump(image), librarySlots(disk_));
    qntest::CommandResult verify = qntest::runCommand("sfdisk --verify " + qntest::shellQuote(image));
    EXPECT_EQ(verify.status, 0) << verify.output;
}

TEST_F(Labels, AFreshSunLabelCoversTheDiskWithPartitionTwo) {
    std::string image = blankImage(dir_, 16 * 63 * 1000);
    ASSERT_TRUE(open(image, "16/63/1000"));
    ASSERT_EQ(sunCreateLabel(disk_), 0);
    EXPECT_EQ(disk_->cylinders, 998u);
    std::string s = readSector(image, 0);
    EXPECT_EQ(le16(s, 422), 1000);  // physical cylinders
    EXPECT_EQ(le16(s, 432), 998);   // data cylinders
    EXPECT_EQ(le16(s, 434), 2);
    EXPECT_EQ(le16(s, 420), 5400);
    EXPECT_EQ(le16(s, 436), 16);
    EXPECT_EQ(le16(s, 438), 63);
    EXPECT_EQ(le16(s, 508), 0xdabe);
    EXPECT_EQ(sunChecksumOf(s, false), le16(s, 510));
    EXPECT_EQ(s.substr(0, 128), std::string(128, '\0'));

    ASSERT_TRUE(open(image, "16/63/1000"));
    ASSERT_EQ(diskReadPartitions(disk_), 0);
    EXPECT_EQ(librarySlots(disk_), (std::vector<Listed>{{3, 0, 16 * 63 * 998, 5, false}}));
    convertSunLabel(image, true);
    EXPECT_EQ(sfdiskDump(image), librarySlots(disk_));
}

TEST_F(Labels, SunLabelFaults) {
    std::string image = blankImage(dir_, 16 * 63 * 10);
    ASSERT_TRUE(open(image, "16/63/10"));
    EXPECT_EQ(sunWriteLabel(disk_), PT_NO_LABEL);  // nothing there yet
    EXPECT_EQ(readSector(image, 0), std::string(512, '\0'));
    ASSERT_EQ(sunCreateLabel(disk_), 0);

    // A start cylinder whose sector number does not fit 32 bits.
    std::string s = readSector(image, 0);
    s[444] = s[445] = s[446] = s[447] = static_cast<char>(0xff);
    s[143] = 0x83;
    s[448] = 1;
    writeSector(image, 0, s);
    ASSERT_TRUE(open(image, "16/63/10"));
    EXPECT_EQ(diskReadPartitions(disk_), PT_OUTSIDE_EXTENDED);

    // No geometry: nothing can be placed in cylinders.
    ASSERT_TRUE(open(image, "0/0/10"));
    EXPECT_EQ(sunWriteLabel(disk_), -1);
    ASSERT_TRUE(open(image, "16/63/1"));  // no room for the two alternate cylinders
    EXPECT_EQ(sunCreateLabel(disk_), -1);
    EXPECT_EQ(readSector(image, 0), s);
}

// A BSD label at byte 64 of sector 0, as the generator of these tests makes it.
struct BsdPart {
    uint32_t size, start;
    unsigned char fsType;
};

uint16_t bsdChecksumOf(const std::string &label, unsigned count) {
    uint16_t sum = 0;
    for (size_t at = 0; at < 148 + 16 * count; at += 2)
        if (at != 136)
            sum ^= le16(label, at);
    return sum;
}

std::string bsdSector(const std::vector<BsdPart> &parts, unsigned count) {
    std::string s(512, '\0');
    putLe(s, 64, 0x82564557, 4);
    putLe(s, 64 + 132, 0x82564557, 4);  // the second magic that partx looks for
    putLe(s, 64 + 138, count, 2);
    for (size_t i = 0; i < parts.size(); i++) {
        putLe(s, 64 + 148 + 16 * i, parts[i].size, 4);
        putLe(s, 64 + 152 + 16 * i, parts[i].start, 4);
        s[64 + 160 + 16 * i] = static_cast<char>(parts[i].fsType);
    }
    putLe(s, 64 + 136, bsdChecksumOf(s.substr(64), count), 2);
    return s;
}

uint64_t sumOf63Words(const std::string &s) {
    uint64_t sum = 0;
    for (size_t w = 0; w < 63; w++)
        sum += uint64_t(le32(s, 8 * w)) | uint64_t(le32(s, 8 * w + 4)) << 32;
    return sum;
}

TEST_F(Labels, BsdLabelsMapTheirTypesAndCarryBothChecksums) {
    std::string image = blankImage(dir_, 16384);
    std::vector<BsdPart> parts = {{4096, 2048, 7}, {2048, 8192, 1}, {1024, 12000, 8}};
    writeSector(image, 0, bsdSector(parts, 8));
    ASSERT_TRUE(open(image, "16/63"));
    ASSERT_EQ(diskReadPartitions(disk_), 0);
    EXPECT_EQ(disk_->labelType, LABEL_BSD);
    std::vector<Listed> expected = {{1, 2048, 4096, 7, false}, {2, 8192, 2048, 0x82, false},
                                    {3, 12000, 1024, 0x83, false}};
    EXPECT_EQ(librarySlots(disk_), expected);
    std::vector<Listed> partx = partxList(image);
    ASSERT_EQ(partx.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(partx[i].start, expected[i].start);
        EXPECT_EQ(partx[i].size, expected[i].size);
    }

    ASSERT_EQ(slotFree(disk_, 3), 0);
    ASSERT_EQ(disk_->writeLabel(disk_), 0);
    std::string s = readSector(image, 0);
    EXPECT_EQ(s[64 + 160], 7);
    EXPECT_EQ(s[64 + 176], 1);  // swap written back as its filesystem type
    EXPECT_EQ(le32(s, 64 + 148 + 32), 0u);
    EXPECT_EQ(s[64 + 192], 0);
    EXPECT_EQ(le16(s, 64 + 136), bsdChecksumOf(s.substr(64), 8));
    EXPECT_EQ(uint64_t(le32(s, 504)) | uint64_t(le32(s, 508)) << 32, sumOf63Words(s));
    EXPECT_EQ(bootBlockChecksum(reinterpret_cast<const unsigned char *>(s.data())), sumOf63Words(s));
    EXPECT_EQ(partxList(image).size(), 2u);
}

TEST_F(Labels, BsdPartitionCountsBoundOnlyTheChecksum) {
    std::string image = blankImage(dir_, 16384);
    std::vector<BsdPart> parts;
    for (uint32_t i = 0; i < 16; i++)
        parts.push_back({100, 1000 + 200 * i, static_cast<unsigned char>(i == 9 ? 0 : 7)});
    std::string sector = bsdSector(parts, 16);
    writeSector(image, 0, sector);
    ASSERT_TRUE(open(image, "16/63"));
    ASSERT_EQ(diskReadPartitions(disk_), 0);
    EXPECT_EQ(librarySlots(disk_).size(), 8u);  // only the first eight
    ASSERT_EQ(bsdWriteLabel(disk_), 0);
    std::string s = readSector(image, 0);
    EXPECT_EQ(le16(s, 64 + 136), bsdChecksumOf(s.substr(64), 16));
    EXPECT_NE(bsdChecksumOf(s.substr(64), 16), bsdChecksumOf(s.substr(64), 8));
    EXPECT_EQ(bsdLabelChecksum(reinterpret_cast<const unsigned char *>(s.data()) + 64),
              bsdChecksumOf(s.substr(64), 16));

    // A count past what the sector holds still reads partitions 0 to 7 and
    // writes them back; only the checksum stops at 16 entries.
    for (unsigned count : {12u, 17u, 18u, 0xffffu}) {
        SCOPED_TRACE(count);
        writeSector(image, 0, bsdSector({{100, 1000, 7}, {300, 2000, 8}}, 16));
        std::string claimed = readSector(image, 0);
        putLe(claimed, 64 + 138, count, 2);
        writeSector(image, 0, claimed);
        ASSERT_TRUE(open(image, "16/63"));
        ASSERT_EQ(diskReadPartitions(disk_), 0);
        EXPECT_EQ(disk_->labelType, LABEL_BSD);
        EXPECT_EQ(librarySlots(disk_),
                  (std::vector<Listed>{{1, 1000, 100, 7, false}, {2, 2000, 300, 0x83, false}}));
        ASSERT_EQ(slotFree(disk_, 2), 0);
        ASSERT_EQ(bsdWriteLabel(disk_), 0);
        std::string written = readSector(image, 0);
        EXPECT_EQ(le16(written, 64 + 138), count);
        EXPECT_EQ(le32(written, 64 + 148 + 16), 0u);
        EXPECT_EQ(le16(written, 64 + 136), bsdChecksumOf(written.substr(64), std::min(count, 16u)));
    }
}

TEST_F(Labels, ADiskWithNoLabelAtAllAndShortReads) {
    std::string image = blankImage(dir_, 8);
    ASSERT_TRUE(open(image, "16/63"));
    EXPECT_EQ(diskReadPartitions(disk_), PT_NO_LABEL);
    EXPECT_EQ(sunReadLabel(disk_), PT_NO_LABEL);
    EXPECT_EQ(bsdReadLabel(disk_), PT_NO_LABEL);
    EXPECT_EQ(bsdWriteLabel(disk_), PT_NO_LABEL);
    qntest::writeFile(image, "short");
    ASSERT_TRUE(open(image, "16/63"));
    for (int rc : {diskReadPartitions(disk_), sunReadLabel(disk_), bsdReadLabel(disk_),
                   sunWriteLabel(disk_), bsdWriteLabel(disk_), clearMbrTable(disk_)})
        EXPECT_EQ(rc, -1);
    EXPECT_EQ(qntest::readFile(image), "short");
}

}  // namespace
