// The DOS partition table on image files: read against what sfdisk wrote and
// partx sees, written tables that sfdisk verifies, the chain's faults, the
// cylinder arithmetic and the slot operations.
#include "partitions/disk.h"

#include "tables_support.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using namespace tablestest;
using qntest::TempDir;

namespace {

using DosTable = ImageDiskTest;

const char *const mixedTable =
    "label: dos\n"
    "start=2048, size=20480, type=83, bootable\n"
    "start=22528, size=8192, type=82\n"
    "start=30720, size=40960, type=5\n"
    "start=32768, size=8192, type=83\n"
    "start=43008, size=8192, type=c\n"
    "start=53248, size=8192, type=b\n"
    "start=71680, size=20480, type=6\n";

TEST_F(DosTable, ReadsWhatSfdiskWroteAsSfdiskAndPartxSeeIt) {
    struct Case {
        const char *what, *script;
        size_t count;
    } cases[] = {
        {"primaries", "label: dos\nstart=63, size=16002, type=83, bootable\nstart=16065, size=16065, type=82\n", 2},
        {"extended, logicals, FAT32, swap", mixedTable, 7},
        {"extended type 0x0f, logicals only",
         "label: dos\nstart=2048, size=100000, type=f\nstart=4096, size=2048, type=82\n"
         "start=8192, size=4096, type=7\nstart=14336, size=2048, type=e\n", 4},
        {"empty extended partition", "label: dos\nstart=2048, size=8192, type=85\nstart=10240, size=2048, type=4\n", 2},
    };
    for (const Case &c : cases) {
        std::string image = blankImage(dir_, 131072);
        ASSERT_EQ(sfdiskScript(image, c.script), "") << c.what;
        ASSERT_TRUE(open(image)) << c.what;
        ASSERT_EQ(diskReadPartitions(disk_), 0) << c.what;
        EXPECT_EQ(disk_->labelType, LABEL_DOS);
        EXPECT_EQ(disk_->primaryCount, 4);
        EXPECT_EQ(disk_->slotCount, 16);
        std::vector<Listed> ours = librarySlots(disk_);
        EXPECT_EQ(ours.size(), c.count) << c.what;
        EXPECT_EQ(ours, sfdiskDump(image)) << c.what;
        std::vector<Listed> partx = partxList(image);
        for (Listed &p : ours)
            p.active = false;
        EXPECT_EQ(ours, partx) << c.what;
    }
}

// Extended boot records that hold only their link (older partitioning
// tools leave them) carry no partition and take no number: the logical
// partitions are numbered as sfdisk, partx and the kernel number them.
// Written back, the chain leaves such a record out (the record before it
// links to the one after it; when it was the first, the first partition's
// entries take its place at the extended partition's start), and the
// partitions and their numbers stay.
TEST_F(DosTable, BootRecordsHoldingOnlyALinkTakeNoNumber) {
    const Entry extended = {0x80, 5, 2048, 40960};  // active: the writer keeps it so
    struct Case {
        const char *what;
        std::vector<std::pair<uint64_t, std::string>> records;
        std::vector<Listed> logicals;
    } cases[] = {
        {"the first record",
         {{2048, bootRecord({{0, 5, 8192, 8192}})},
          {10240, bootRecord({{0, 0x83, 2048, 4096}, {0, 5, 18432, 8192}})},
          {20480, bootRecord({{0, 0x82, 2048, 4096}})}},
         {{5, 12288, 4096, 0x83, false}, {6, 22528, 4096, 0x82, false}}},
        {"a record in the middle",
         {{2048, bootRecord({{0, 0x83, 2048, 4096}, {0, 5, 8192, 8192}})},
          {10240, bootRecord({{0, 5, 18432, 8192}})},
          {20480, bootRecord({{0, 0x82, 2048, 4096}})}},
         {{5, 4096, 4096, 0x83, false}, {6, 22528, 4096, 0x82, false}}},
        {"the last record",
         {{2048, bootRecord({{0, 0x83, 2048, 4096}, {0, 5, 8192, 8192}})},
          {10240, bootRecord({})}},
         {{5, 4096, 4096, 0x83, false}}},
        {"two records in a row",
         {{2048, bootRecord({{0, 5, 8192, 8192}})},
          {10240, bootRecord({{0, 5, 18432, 8192}})},
          {20480, bootRecord({{0, 0x83, 2048, 4096}})}},
         {{5, 22528, 4096, 0x83, false}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string image = blankImage(dir_, 131072);
        writeSector(image, 0, bootRecord({extended}));
        for (const auto &r : c.records)
            writeSector(image, r.first, r.second);
        std::vector<Listed> expected = {{1, 2048, 40960, 5, true}};
        expected.insert(expected.end(), c.logicals.begin(), c.logicals.end());
        std::vector<Listed> unflagged = expected;  // partx shows no active flag
        unflagged[0].active = false;
        ASSERT_EQ(sfdiskDump(image), expected);
        ASSERT_EQ(partxList(image), unflagged);

        ASSERT_TRUE(open(image));
        ASSERT_EQ(diskReadPartitions(disk_), 0);
        EXPECT_EQ(librarySlots(disk_), expected);
        ASSERT_EQ(dosWritePartitions(disk_), 0);
        EXPECT_EQ(sfdiskDump(image), expected);
        EXPECT_EQ(partxList(image), unflagged);
        qntest::CommandResult verify = qntest::runCommand("sfdisk --verify " + qntest::shellQuote(image));
        EXPECT_EQ(verify.status, 0) << verify.output;
        ASSERT_TRUE(open(image));
        ASSERT_EQ(diskReadPartitions(disk_), 0);
        EXPECT_EQ(librarySlots(disk_), expected);
    }
}

// Tables that partx (which reads DOS tables as the kernel does) and sfdisk
// read differently: a link to a sector without the signature ends the chain
// there, a link without a size is no link, and an entry with a size but
// type 0 is a partition.
struct KernelCase {
    const char *what;
    std::vector<std::pair<uint64_t, std::string>> sectors;
    std::vector<Listed> expected;
};

std::vector<KernelCase> kernelCases() {
    const Entry first = {0x80, 0x83, 2048, 8192};
    const Entry extended = {0, 5, 10240, 40960};
    const Listed firstListed = {1, 2048, 8192, 0x83, true};
    const Listed extendedListed = {2, 10240, 40960, 5, false};
    return {
        {"a link to a sector without the signature",
         {{0, bootRecord({first, extended})},
          {10240, bootRecord({{0, 0x83, 2048, 4096}, {0, 5, 8192, 8192}})},
          {18432, bootRecord({{0, 0x83, 2048, 4096}}, false)}},
         {firstListed, extendedListed, {5, 12288, 4096, 0x83, false}}},
        {"a first boot record without the signature",
         {{0, bootRecord({first, extended})},
          {10240, bootRecord({{0, 0x83, 2048, 4096}, {0, 5, 8192, 8192}}, false)}},
         {firstListed, extendedListed}},
        {"a link without a size",
         {{0, bootRecord({first, extended})},
          {10240, bootRecord({{0, 0x83, 2048, 4096}, {0, 5, 8192, 0}})},
          {18432, bootRecord({{0, 0x83, 2048, 4096}})}},
         {firstListed, extendedListed, {5, 12288, 4096, 0x83, false}}},
        {"a logical partition of type 0",
         {{0, bootRecord({first, extended})},
          {10240, bootRecord({{0, 0, 2048, 4096}, {0, 5, 8192, 8192}})},
          {18432, bootRecord({{0, 0x82, 2048, 4096}})}},
         {firstListed, extendedListed, {5, 12288, 4096, 0, false}, {6, 20480, 4096, 0x82, false}}},
        {"a primary partition of type 0",
         {{0, bootRecord({first, {0, 0, 10240, 4096}, {0, 0x82, 14336, 4096}})}},
         {firstListed, {2, 10240, 4096, 0, false}, {3, 14336, 4096, 0x82, false}}},
    };
}

// An image holding the case's sectors, checked to be what partx lists.
std::string kernelCaseImage(const TempDir &dir, const KernelCase &c) {
    std::string image = blankImage(dir, 131072);
    for (const auto &s : c.sectors)
        writeSector(image, s.first, s.second);
    std::vector<Listed> unflagged = c.expected;  // partx shows no active flag
    for (Listed &p : unflagged)
        p.active = false;
    EXPECT_EQ(partxList(image), unflagged);
    return image;
}

// The library lists what the kernel lists, under the kernel's numbers, and
// writes back a table that the kernel (and now sfdisk too) reads the same.
TEST_F(DosTable, TablesAreReadAndWrittenBackAsTheKernelReadsThem) {
    for (const KernelCase &c : kernelCases()) {
        SCOPED_TRACE(c.what);
        std::string image = kernelCaseImage(dir_, c);
        std::vector<Listed> unflagged = partxList(image);
        ASSERT_TRUE(open(image));
        ASSERT_EQ(diskReadPartitions(disk_), 0);
        EXPECT_EQ(librarySlots(disk_), c.expected);
        ASSERT_EQ(dosWritePartitions(disk_), 0);
        EXPECT_EQ(partxList(image), unflagged);
        EXPECT_EQ(sfdiskDump(image), c.expected);
        ASSERT_TRUE(open(image));
        ASSERT_EQ(diskReadPartitions(disk_), 0);
        EXPECT_EQ(librarySlots(disk_), c.expected);
    }
}

// The installer's disk list names the same tables' partitions as the kernel
// does (the list's own driver, in test mode on the image files).
TEST(DiskList, NamesThePartitionsTheKernelListsAsItNamesThem) {
    for (const KernelCase &c : kernelCases()) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string image = kernelCaseImage(dir, c);
        qntest::CommandResult r = qntest::runCommand(
            "cd " + qntest::shellQuote(dir.path()) + " && QN_DISKIO_MAP=" +
            qntest::shellQuote("hda=" + image + "@255/63") + " " +
            qntest::shellQuote(qntest::toolPath("disks-driver")) + " --test scan hda 2>/dev/null");
        std::string expected;
        for (const Listed &p : c.expected)
            expected += "hda" + std::to_string(p.number) + " " + std::to_string(p.size / 2) + " " +
                        std::to_string(p.start) + "\n";
        std::string rows;
        std::istringstream out(r.output);
        std::string line;
        while (std::getline(out, line)) {
            std::istringstream fields(line);
            std::string name, size, flags, start;
            fields >> name >> size >> flags >> start;
            if (name.rfind("hda", 0) == 0)
                rows += name + " " + size + " " + start + "\n";
        }
        EXPECT_EQ(rows, expected) << r.output;
        EXPECT_NE(r.output.find("rc=0\n"), std::string::npos) << r.output;
    }
}

TEST_F(DosTable, LogicalSlotsKeepTheirBootRecordsExtentAndTheDisk) {
    std::string image = blankImage(dir_, 131072);
    ASSERT_EQ(sfdiskScript(image, mixedTable), "");
    disk_ = openImage(image, "255/63", 3);
    ASSERT_EQ(diskReadPartitions(disk_), 0);
    EXPECT_EQ(disk_->extendedSlot, 3);
    uint32_t start, size;
    ASSERT_EQ(diskExtendedExtent(disk_, &start, &size), 0);
    EXPECT_EQ(start, 30720u);
    EXPECT_EQ(size, 40960u);
    PartitionRecord first, second;
    ASSERT_EQ(slotGetAsRead(disk_, 5, &first), 0);
    ASSERT_EQ(slotGetAsRead(disk_, 6, &second), 0);
    EXPECT_EQ(first.start.value, 30720u);  // the first boot record spans the extended partition
    EXPECT_EQ(first.size.value, 40960u);
    EXPECT_EQ(second.start.value, 43008u - 2048u);  // sfdisk leaves a gap before each logical
    const PartitionRecord &r = disk_->slots[6];
    EXPECT_EQ(r.existsOnDisk, 1);
    EXPECT_EQ(r.drives.current, 3);
    EXPECT_FALSE(driveSetIsForbidden(&r.drives, 3));
    EXPECT_TRUE(driveSetIsForbidden(&r.drives, 0));
    EXPECT_TRUE(r.start.active && r.start.minimum == r.start.value && r.start.maximum == r.start.value);
    EXPECT_EQ(r.endCylinder.value, 0u);
    EXPECT_EQ(disk_->slots[8].status, SLOT_UNAVAILABLE);
}

// Writing what was read gives back the very table, and a table built slot by
// slot passes sfdisk's own check.
TEST_F(DosTable, WrittenTablesPassSfdiskAndReadBackTheSame) {
    std::string image = blankImage(dir_, 131072);
    ASSERT_EQ(sfdiskScript(image, mixedTable), "");
    std::vector<Listed> before = sfdiskDump(image);
    ASSERT_TRUE(open(image));
    ASSERT_EQ(diskReadPartitions(disk_), 0);
    ASSERT_EQ(dosWritePartitions(disk_), 0);
    EXPECT_EQ(sfdiskDump(image), before);
    qntest::CommandResult verify = qntest::runCommand("sfdisk --verify " + qntest::shellQuote(image));
    EXPECT_EQ(verify.status, 0) << verify.output;
    EXPECT_NE(verify.output.find("No errors detected"), std::string::npos) << verify.output;

    // A fresh table: two primaries, an extended partition with three logicals.
    std::string fresh = blankImage(dir_, 64 * 16065, "fresh.img");
    ASSERT_TRUE(open(fresh));
    EXPECT_EQ(diskReadPartitions(disk_), PT_NO_LABEL);
    struct Part {
        int slot;
        uint32_t start, size, type;
    } parts[] = {{1, 63, 16065 * 4 - 63, 0x83}, {2, 16065 * 4, 16065 * 2, 0x82},
                 {3, 16065 * 6, 16065 * 30, 0x05}};
    for (const Part &p : parts) {
        ASSERT_EQ(slotClaimPrimary(disk_, p.slot), 0);
        PartitionRecord r{};
        setExistingRecord(disk_, p.slot, p.start, p.size, p.type, 0, &r);
        ASSERT_EQ(slotPutRecord(disk_, p.slot, &r), 0);
    }
    disk_->extendedSlot = 3;
    for (int i = 0; i < 3; i++) {
        int slot;
        ASSERT_EQ(slotAllocateLogical(disk_, &slot), 0);
        EXPECT_EQ(slot, 5 + i);
        uint32_t ebr = 16065 * (6 + 10 * i);
        PartitionRecord extent{}, data{};
        setExistingRecord(disk_, slot, ebr, 16065 * 10, 5, 0, &extent);
        setExistingRecord(disk_, slot, ebr + 63, 16065 * 10 - 63, i == 1 ? 0x82 : 0x83, 0, &data);
        ASSERT_EQ(slotPutAsRead(disk_, slot, &extent), 0);
        ASSERT_EQ(slotPutRecord(disk_, slot, &data), 0);
    }
    ASSERT_EQ(dosWritePartitions(disk_), 0);
    verify = qntest::runCommand("sfdisk --verify " + qntest::shellQuote(fresh));
    EXPECT_EQ(verify.status, 0) << verify.output;
    EXPECT_NE(verify.output.find("No errors detected"), std::string::npos) << verify.output;
    std::vector<Listed> written = librarySlots(disk_);
    written[0].active = true;  // nothing was active: the first entry became it
    EXPECT_EQ(sfdiskDump(fresh), written);

    // Three boot records, each linking to the next, the last without a link.
    for (int i = 0; i < 3; i++) {
        std::string ebr = readSector(fresh, 16065 * (6 + 10 * i));
        EXPECT_EQ(le32(ebr, 446 + 8), 63u) << i;
        EXPECT_EQ(le32(ebr, 462 + 8), i < 2 ? 16065u * 10 * (i + 1) : 0u) << i;
        EXPECT_EQ(static_cast<unsigned char>(ebr[462 + 4]), i < 2 ? 5 : 0) << i;
    }
    ASSERT_TRUE(open(fresh));
    ASSERT_EQ(diskReadPartitions(disk_), 0);
    EXPECT_EQ(librarySlots(disk_), written);
}

// An extended partition without logical partitions, as read or after
// freeing them all, is written back with one empty boot record.
TEST_F(DosTable, AnExtendedPartitionWithoutLogicalsKeepsAnEmptyChain) {
    struct Case {
        const char *what, *script;
        bool freeLogicals;
    } cases[] = {
        {"an empty extended partition read and written back",
         "label: dos\nstart=2048, size=8192, type=85\nstart=10240, size=2048, type=4, bootable\n", false},
        {"every logical partition freed", mixedTable, true},
    };
    for (const Case &c : cases) {
        std::string image = blankImage(dir_, 131072);
        ASSERT_EQ(sfdiskScript(image, c.script), "") << c.what;
        ASSERT_TRUE(open(image)) << c.what;
        ASSERT_EQ(diskReadPartitions(disk_), 0) << c.what;
        while (c.freeLogicals && slotFree(disk_, disk_->primaryCount + 1) == 0) {
        }
        std::vector<Listed> primaries = librarySlots(disk_);
        ASSERT_EQ(dosWritePartitions(disk_), 0) << c.what;
        EXPECT_EQ(sfdiskDump(image), primaries) << c.what;
        qntest::CommandResult verify = qntest::runCommand("sfdisk --verify " + qntest::shellQuote(image));
        EXPECT_EQ(verify.status, 0) << c.what << verify.output;
        std::string ebr = readSector(image, disk_->slots[disk_->extendedSlot].start.value);
        EXPECT_EQ(ebr.substr(446, 64), std::string(64, '\0')) << c.what;
        EXPECT_EQ(le16(ebr, 510), 0xaa55) << c.what;
        ASSERT_TRUE(open(image)) << c.what;
        ASSERT_EQ(diskReadPartitions(disk_), 0) << c.what;
        EXPECT_EQ(librarySlots(disk_), primaries) << c.what;
    }
}

// A chain of `count` boot records 100 sectors apart from the extended
// partition's start `ext`, each with a partition of 10 sectors one sector
// after it; the last links to `lastLink` (relative to `ext`) or to nothing.
std::vector<std::pair<uint64_t, std::string>> logicalChain(uint32_t ext, int count,
                                                           const Entry *lastLink = nullptr) {
    std::vector<std::pair<uint64_t, std::string>> sectors;
    for (int i = 0; i < count; i++) {
        std::vector<Entry> entries = {{0, 0x83, 1, 10}};
        if (i + 1 < count)
            entries.push_back({0, 5, uint32_t(100 * (i + 1)), 100});
        else if (lastLink)
            entries.push_back(*lastLink);
        sectors.push_back({ext + 100 * i, bootRecord(entries)});
    }
    return sectors;
}

// The logical partitions of logicalChain from slot 5 on, `count` of them.
std::vector<Listed> chainListed(uint32_t ext, int count) {
    std::vector<Listed> listed;
    for (int i = 0; i < count; i++)
        listed.push_back({unsigned(5 + i), ext + 100 * i + 1, 10, 0x83, false});
    return listed;
}

// Each fault gives its code; a DOS table keeps what was read before the
// fault (partx lists the same first, and never the whole disk gone), and is
// then not written back: that would drop the partitions beyond the fault.
TEST_F(DosTable, FaultsInTheTableAndItsChain) {
    const uint32_t ext = 1000;
    const Listed extended = {1, ext, 2000, 5, false};
    auto withMbr = [&](std::vector<std::pair<uint64_t, std::string>> sectors) {
        sectors.insert(sectors.begin(), {0, bootRecord({{0, 5, ext, 2000}})});
        return sectors;
    };
    auto listed = [&](std::vector<Listed> logicals) {
        logicals.insert(logicals.begin(), extended);
        return logicals;
    };
    const Entry backToFirst = {0, 5, 0, 100}, pastTheDisk = {0, 5, 100000, 100};
    struct Case {
        const char *what;
        std::vector<std::pair<uint64_t, std::string>> sectors;
        int expected;
        std::vector<Listed> kept;
    } cases[] = {
        {"no signature, no Sun or BSD label", {{0, bootRecord({{0, 0x83, 63, 100}}, false)}},
         PT_NO_LABEL, {}},
        {"two extended primaries",
         {{0, bootRecord({{0, 5, ext, 500}, {0, 0x0f, 2000, 500}})}, {ext, bootRecord({})}},
         PT_SECOND_EXTENDED, {{1, ext, 500, 5, false}, {2, 2000, 500, 0x0f, false}}},
        {"two data entries in one boot record",
         withMbr({{ext, bootRecord({{0, 0x83, 1, 10}, {0, 0x82, 20, 10}})}}),
         PT_TWO_DATA_ENTRIES, listed({})},
        {"two links in one boot record",
         withMbr({{ext, bootRecord({{0, 5, 100, 10}, {0, 0x85, 200, 10}})}}), PT_SECOND_EXTENDED,
         listed({})},
        {"logical ending beyond the extended partition",
         withMbr({{ext, bootRecord({{0, 0x83, 1, 2000}})}}), PT_OUTSIDE_EXTENDED, listed({})},
        {"logical beyond its own boot record's extent",
         withMbr({{ext, bootRecord({{0, 0x83, 1, 10}, {0, 5, 100, 50}})},
                  {ext + 100, bootRecord({{0, 0x83, 1, 60}})}}),
         PT_OUTSIDE_EXTENDED, listed({{5, ext + 1, 10, 0x83, false}})},
        {"a chain that links to itself",
         withMbr({{ext, bootRecord({{0, 0x83, 1, 10}, {0, 5, 0, 500}})}}), PT_NO_FREE_SLOT,
         listed({{5, ext + 1, 10, 0x83, false}})},
        {"so does one whose records hold only their links",
         withMbr({{ext, bootRecord({{0, 5, 0, 500}})}}), PT_NO_FREE_SLOT, listed({})},
        {"a chain that links back to its first record", withMbr(logicalChain(ext, 3, &backToFirst)),
         PT_NO_FREE_SLOT, listed(chainListed(ext, 3))},
        {"more logical partitions than slots", withMbr(logicalChain(ext, 14)), PT_NO_FREE_SLOT,
         listed(chainListed(ext, 12))},
        {"a link past the end of the disk", withMbr(logicalChain(ext, 2, &pastTheDisk)), -1,
         listed(chainListed(ext, 2))},
        {"a primary whose end passes the last sector number",
         {{0, bootRecord({{0, 0x83, 63, 100}, {0, 0x83, 0xfffffff0u, 0x20}})}},
         PT_OUTSIDE_EXTENDED, {{1, 63, 100, 0x83, false}}},
        {"a link past the last sector number",
         {{0, bootRecord({{0, 5, 0xffff0000u, 0xffff}})}, {0xffff0000u, bootRecord({})}},
         -1,  // the image is not that large: the read fails
         {{1, 0xffff0000u, 0xffff, 5, false}}},
        {"a link whose sum passes the last sector number",
         withMbr({{ext, bootRecord({{0, 5, 0xffffff00u, 10}})}}), PT_OUTSIDE_EXTENDED, listed({})},
        {"a logical starting before the extended partition (wrapping relative start)",
         withMbr({{ext, bootRecord({{0, 0x83, 0xfffffff0u, 10}})}}), PT_OUTSIDE_EXTENDED,
         listed({})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string image = blankImage(dir_, 4096);
        for (const auto &s : c.sectors)
            if (s.first < 4096)
                writeSector(image, s.first, s.second);
        ASSERT_TRUE(open(image));
        EXPECT_EQ(diskReadPartitions(disk_), c.expected);
        EXPECT_EQ(librarySlots(disk_), c.kept);
        if (c.expected == PT_NO_LABEL)
            continue;
        // What the kernel lists begins with what was kept.
        std::vector<Listed> partx = partxList(image), unflagged = c.kept;
        partx.resize(std::min(partx.size(), unflagged.size()));
        EXPECT_EQ(partx, unflagged);
        std::string before = qntest::readFile(image);
        EXPECT_EQ(dosWritePartitions(disk_), PT_PARTLY_READ);
        EXPECT_TRUE(qntest::readFile(image) == before);
    }
}

TEST_F(DosTable, WritingActivatesTheFirstEntryAndCapsCylindersAt1023) {
    std::string image = blankImage(dir_, 2100 * 16065ULL);
    ASSERT_TRUE(open(image));
    ASSERT_EQ(diskReadPartitions(disk_), PT_NO_LABEL);
    ASSERT_EQ(slotClaimPrimary(disk_, 2), 0);
    PartitionRecord r{};
    setExistingRecord(disk_, 2, 2000 * 16065, 16065 * 10, 0x83, 0, &r);
    ASSERT_EQ(slotPutRecord(disk_, 2, &r), 0);
    ASSERT_EQ(dosWritePartitions(disk_), 0);
    std::string mbr = readSector(image, 0);
    const unsigned char *e = reinterpret_cast<const unsigned char *>(mbr.data()) + 446 + 16;
    EXPECT_EQ(e[0], 0x80);  // the only entry in use became active
    EXPECT_EQ(le32(mbr, 446), 0u);  // the free first slot stays an empty entry
    EXPECT_EQ(static_cast<unsigned char>(mbr[446]), 0);
    unsigned cylinder = e[3] | (e[2] & 0xc0) << 2;
    EXPECT_EQ(cylinder, 1023u);
    EXPECT_EQ(e[1], 0);        // head
    EXPECT_EQ(e[2] & 0x3f, 1);  // sector
    EXPECT_EQ(le32(mbr, 446 + 16 + 8), 2000u * 16065);
    EXPECT_EQ(le32(mbr, 446 + 16 + 12), 16065u * 10);
    EXPECT_EQ(static_cast<unsigned char>(mbr[510]), 0x55);
    EXPECT_EQ(static_cast<unsigned char>(mbr[511]), 0xaa);

    // Clearing the table leaves the rest of the sector.
    mbr[10] = 'x';
    writeSector(image, 0, mbr);
    ASSERT_EQ(clearMbrTable(disk_), 0);
    std::string cleared = readSector(image, 0);
    EXPECT_EQ(cleared.substr(446, 64), std::string(64, '\0'));
    EXPECT_EQ(cleared[10], 'x');
    EXPECT_EQ(static_cast<unsigned char>(cleared[511]), 0xaa);
}

TEST_F(DosTable, LogicalsThatWouldWrapAreRefusedBeforeAnythingIsWritten) {
    std::string image = blankImage(dir_, 131072);
    ASSERT_EQ(sfdiskScript(image, mixedTable), "");
    ASSERT_TRUE(open(image));
    ASSERT_EQ(diskReadPartitions(disk_), 0);
    std::string before = readSector(image, 0);
    disk_->slots[6].start.value = 100;  // before its own boot record
    EXPECT_EQ(dosWritePartitions(disk_), PT_OUTSIDE_EXTENDED);
    disk_->slots[6].start.value = 43008;
    disk_->asRead[7].start.value = 10;  // a link before the extended partition
    EXPECT_EQ(dosWritePartitions(disk_), PT_OUTSIDE_EXTENDED);
    EXPECT_EQ(readSector(image, 0), before);
}

TEST(DiskGeometry, CylinderArithmeticWithAndWithoutGeometry) {
    DiskHandle disk{};
    disk.heads = 255;
    disk.sectors = 63;
    struct Align {
        uint32_t in, start, end;
    } aligns[] = {
        {63, 63, 63},                     // the first track after the boot record stays
        {126, 126, 126},                  // two tracks in: still in place
        {127, 16065, 127},                // more than two tracks in
        {200, 16065, 200},                // the end stays within the first cylinder
        {20000, 32130, 16064},            // the end goes back to the last sector before
        {32129, 32130, 32129},            // already a cylinder's last sector
        {0xffffffffu, 0xffffffffu, 0xffffffffu - 0xffffffffu % 16065 - 1},
    };
    for (const Align &a : aligns) {
        uint32_t s = a.in, e = a.in;
        alignStartToCylinder(&disk, &s);
        alignEndToCylinder(&disk, &e);
        EXPECT_EQ(s, a.start) << a.in;
        EXPECT_EQ(e, a.end) << a.in;
    }
    unsigned c, h, s;
    sectorToChs(&disk, 16065 * 3 + 63 * 2 + 5, &c, &h, &s);
    EXPECT_EQ(c, 3u);
    EXPECT_EQ(h, 2u);
    EXPECT_EQ(s, 6u);

    // A disk that reports no geometry: nothing divides by zero.
    for (unsigned heads : {0u, 16u}) {
        DiskHandle none{};
        none.heads = heads;
        sectorToChs(&none, 5000, &c, &h, &s);
        EXPECT_EQ(c, 0u);
        EXPECT_EQ(h, 0u);
        EXPECT_EQ(s, 1u);
        uint32_t sector = 5000;
        EXPECT_EQ(alignStartToCylinder(&none, &sector), 0);
        EXPECT_EQ(alignEndToCylinder(&none, &sector), 0);
        EXPECT_EQ(sector, 5000u);
    }
}

TEST_F(DosTable, ATableOnADiskWithoutGeometryIsStillReadAndWritten) {
    std::string image = blankImage(dir_, 131072);
    ASSERT_EQ(sfdiskScript(image, mixedTable), "");
    std::vector<Listed> before = sfdiskDump(image);
    ASSERT_TRUE(open(image, "0/0"));
    ASSERT_EQ(diskReadPartitions(disk_), 0);
    EXPECT_EQ(disk_->totalSectors, 0u);
    EXPECT_EQ(dosWritePartitions(disk_), 0);
    EXPECT_EQ(sfdiskDump(image), before);
}

TEST_F(DosTable, OpeningRefusesBadDiskNumbersAndCutsLongPaths) {
    std::string image = blankImage(dir_, 100);
    setenv("QN_DISKIO_MAP", ("testdisk=" + image).c_str(), 1);
    DiskHandle *disk = nullptr;
    for (int number : {-1, 33, 1000})
        EXPECT_EQ(diskOpen("/dev/testdisk", number, &disk), PT_NOT_FOUND) << number;
    EXPECT_EQ(diskOpen((dir_ / "missing").c_str(), 0, &disk), -1);
    std::string longPath = "/" + std::string(300, 'd') + "/testdisk";
    ASSERT_EQ(diskOpen(longPath.c_str(), 32, &disk_), 0);
    EXPECT_EQ(std::string(disk_->path), longPath.substr(0, DISK_PATH_SIZE - 1));
    EXPECT_EQ(disk_->diskNumber, 32);
    EXPECT_EQ(disk_->totalSectors, 0u);  // too small for one 255/63 cylinder
}

// Slot editing on a read table: claims, allocation, freeing with shifts.
TEST_F(DosTable, SlotOperationsAndTheirStatusCodes) {
    std::string image = blankImage(dir_, 131072);
    ASSERT_EQ(sfdiskScript(image, mixedTable), "");
    ASSERT_TRUE(open(image));
    ASSERT_EQ(diskReadPartitions(disk_), 0);
    PartitionRecord r;
    PartitionRecord *p;
    int slot;
    struct Call {
        const char *what;
        int result, expected;
    } calls[] = {
        {"claim slot 0", slotClaimPrimary(disk_, 0), PT_NOT_FOUND},
        {"claim slot 5", slotClaimPrimary(disk_, 5), PT_NOT_FOUND},
        {"claim a used primary", slotClaimPrimary(disk_, 1), PT_IN_USE},
        {"find a free primary", slotFindFreePrimary(disk_, &slot), PT_NO_FREE_PRIMARY},
        {"get slot 17", slotGetRecord(disk_, 17, &r), PT_NOT_FOUND},
        {"get a free logical", slotGetRecord(disk_, 9, &r), PT_NOT_FOUND},
        {"put into a free logical", slotPutRecord(disk_, 9, &r), PT_NOT_FOUND},
        {"as-read of a primary", slotGetAsRead(disk_, 2, &r), PT_NOT_FOUND},
        {"free a free slot", slotFree(disk_, 10), PT_NOT_FOUND},
        {"pointer to slot 16", slotRecordPointer(disk_, 16, &p), 0},
        {"pointer to slot 17", slotRecordPointer(disk_, 17, &p), PT_NOT_FOUND},
    };
    for (const Call &c : calls)
        EXPECT_EQ(c.result, c.expected) << c.what;

    // Freeing the middle logical shifts the last one down and renumbers it.
    ASSERT_EQ(slotFree(disk_, 6), 0);
    ASSERT_EQ(slotGetRecord(disk_, 6, &r), 0);
    EXPECT_EQ(r.start.value, 53248u);
    EXPECT_EQ(r.number.value, 6u);
    ASSERT_EQ(slotGetAsRead(disk_, 6, &r), 0);
    EXPECT_EQ(r.number.value, 6u);
    EXPECT_EQ(slotGetRecord(disk_, 7, &r), PT_NOT_FOUND);
    int last;
    ASSERT_EQ(slotFindLastUsed(disk_, &last), 0);
    EXPECT_EQ(last, 6);
    ASSERT_EQ(slotAllocateLogical(disk_, &slot), 0);
    EXPECT_EQ(slot, 7);

    // Freeing the extended primary frees every logical slot with it.
    ASSERT_EQ(slotFree(disk_, 3), 0);
    EXPECT_EQ(disk_->extendedSlot, 0);
    uint32_t start, size;
    EXPECT_EQ(diskExtendedExtent(disk_, &start, &size), PT_NO_EXTENDED);
    EXPECT_EQ(slotAllocateLogical(disk_, &slot), PT_NOT_FOUND);
    ASSERT_EQ(slotFindLastUsed(disk_, &last), 0);
    EXPECT_EQ(last, 4);
    for (int s = 5; s <= 16; s++)
        EXPECT_EQ(disk_->slots[s].status, SLOT_UNAVAILABLE) << s;
    ASSERT_EQ(slotFindFreePrimary(disk_, &slot), 0);
    EXPECT_EQ(slot, 3);
    EXPECT_EQ(slotClaimPrimary(disk_, 3), 0);
    EXPECT_EQ(disk_->slots[3].start.value, 0u);

    // With every slot gone, no first or last slot is in use.
    for (int s = 1; s <= 4; s++)
        slotFree(disk_, s);
    EXPECT_EQ(slotFindFirstUsed(disk_, &slot), PT_NOT_FOUND);
    EXPECT_EQ(slotFindLastUsed(disk_, &slot), PT_NOT_FOUND);
}

TEST_F(DosTable, LogicalAllocationPassesOverReservedSlotsAndRunsOut) {
    std::string image = blankImage(dir_, 131072);
    ASSERT_EQ(sfdiskScript(image, "label: dos\nstart=2048, size=8192, type=5\n"), "");
    ASSERT_TRUE(open(image));
    ASSERT_EQ(diskReadPartitions(disk_), 0);  // its empty boot record holds no slot
    disk_->slots[6].status = SLOT_RESERVED;
    std::vector<int> given;
    int slot;
    while (slotAllocateLogical(disk_, &slot) == 0)
        given.push_back(slot);
    EXPECT_EQ(given, (std::vector<int>{5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    EXPECT_EQ(slotAllocateLogical(disk_, &slot), PT_NO_FREE_SLOT);
}

}  // namespace
