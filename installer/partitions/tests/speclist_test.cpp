// The partition request list: its limits, order, existing partitions from
// real tables, the boot constraint and the reason texts.
#include "partitions/speclist.h"

#include "tables_support.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace tablestest;

namespace {

// A zeroed record has every constraint inactive, no drive allowed and existsOnDisk 0, so each test
// switches on only what it examines. The minimum size is set without making the size constraint
// active.
PartitionRecord request(uint32_t sizeMinimum = 0) {
    PartitionRecord r{};
    r.size.minimum = sizeMinimum;
    return r;
}

// The names come out in stored order, so comparing the result with a vector checks the sorting as
// well as the contents.
std::vector<std::string> names(const PartitionSpecList &list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.count; i++)
        out.push_back(list.entries[i].name);
    return out;
}

TEST(SpecList, LimitsNamesAndLookups) {
    // Nothing here calls specClear before the first specAdd, so the test relies on a newly made
    // list being empty.
    auto list = std::make_unique<PartitionSpecList>();
    PartitionRecord r = request();
    // The names have to differ (p0, p1 and so on): a repeated name is refused with PT_IN_USE, and
    // the loop would never reach the size limit.
    for (int i = 0; i < SPEC_LIST_SIZE; i++)
        ASSERT_EQ(specAdd(list.get(), ("p" + std::to_string(i)).c_str(), &r, 0), 0);
    EXPECT_EQ(specAdd(list.get(), "extra", &r, 0), PT_NO_FREE_SLOT);
    specClear(list.get());
    EXPECT_EQ(list->count, 0);

    EXPECT_EQ(specAdd(list.get(), "/", &r, 2), 0);
    EXPECT_EQ(specAdd(list.get(), "/", &r, 2), PT_IN_USE);
    EXPECT_EQ(specAdd(list.get(), "/usr", &r, 2), 0);
    // A successful lookup fills index, but only the return codes are compared here, because the
    // position depends on the sorting.
    int index;
    EXPECT_EQ(specFindIndex(list.get(), "/usr", &index), 0);
    EXPECT_EQ(specFindIndex(list.get(), "/home", &index), PT_NOT_FOUND);
    PartitionRecord got;
    EXPECT_EQ(specGetRecord(list.get(), "/home", &got), PT_NOT_FOUND);
    EXPECT_EQ(specRename(list.get(), "/home", "/opt"), PT_NOT_FOUND);
    EXPECT_EQ(specRename(list.get(), "/usr", "/"), PT_IN_USE);  // names stay unique
    EXPECT_EQ(specRename(list.get(), "/usr", "/opt"), 0);
    EXPECT_EQ(specFindIndex(list.get(), "/opt", &index), 0);

    r.start.value = 77;
    // The record is replaced under its name, and the changed start value read back below shows
    // that the list took the new contents.
    EXPECT_EQ(specSetRecord(list.get(), "/opt", &r, 5), 0);
    ASSERT_EQ(specGetRecord(list.get(), "/opt", &got), 0);
    EXPECT_EQ(got.start.value, 77u);
    EXPECT_EQ(specSetRecord(list.get(), "/nothing", &r, 5), PT_NOT_FOUND);
    // The same call succeeded a few lines up. With existsOnDisk set in the record passed in,
    // "/opt" is no longer found, so an on-disk record cannot replace a requested entry.
    r.existsOnDisk = 1;
    EXPECT_EQ(specSetRecord(list.get(), "/opt", &r, 5), PT_NOT_FOUND);
    EXPECT_EQ(specRemove(list.get(), "/nothing"), PT_NOT_FOUND);
    EXPECT_EQ(specRemove(list.get(), "/"), 0);
    EXPECT_EQ(names(*list), std::vector<std::string>{"/opt"});

    std::string name;
    // The name is the prefix and a three-digit number counted from 000. It is only proposed, not
    // entered in the list.
    specUniqueName(list.get(), "Data", &name);
    EXPECT_EQ(name, "Data000");
    specClear(list.get());
    PartitionRecord plain = request();
    // Each name must be added before the next is asked for, or Swap000 would be proposed again.
    // All hundred records have equal weight and minimum size, so finding Swap099 at index 99 also
    // shows that equal entries keep the order in which they were added.
    for (int i = 0; i < 100; i++) {
        specUniqueSwapName(list.get(), &name);
        ASSERT_EQ(specAdd(list.get(), name.c_str(), &plain, 0), 0);
    }
    EXPECT_EQ(names(*list)[99], "Swap099");
}

TEST(SpecList, UniqueNamesTakeTheFirstFreeNumberAndLongPrefixesAreCut) {
    auto list = std::make_unique<PartitionSpecList>();
    PartitionRecord r = request();
    ASSERT_EQ(specAdd(list.get(), "X000", &r, 0), 0);
    ASSERT_EQ(specAdd(list.get(), "X001", &r, 0), 0);
    std::string name;
    // X000 and X001 are taken, so the search stops at X002.
    specUniqueName(list.get(), "X", &name);
    EXPECT_EQ(name, "X002");
    // A 300-character prefix is longer than a name may be. The result must stay within 255
    // characters, its number included.
    std::string longPrefix(300, 'y');
    specUniqueName(list.get(), longPrefix.c_str(), &name);
    EXPECT_LE(name.size(), 255u);  // cut, never overrun
}

TEST(SpecList, HeavierRequestsFirstThenLargerMinimumSizes) {
    auto list = std::make_unique<PartitionSpecList>();
    // The minimum sizes are chosen to work against the weights: startOnly asks for 10 and sizeOnly
    // for 100, yet startOnly must come first because weight is compared before size.
    PartitionRecord sizeOnly = request(100), startOnly = request(10), plainSmall = request(5),
                    plainLarge = request(50);
    // Allowing all drives accounts for the 0x80 in both weights below. The record named end, which
    // allows no drive, has a weight without it.
    for (PartitionRecord *r : {&sizeOnly, &startOnly})
        driveSetAllowAll(&r->drives);
    sizeOnly.size.active = 1;    // 0x80 + 16 = 0x90
    startOnly.start.active = 1;  // 0x80 + 32 = 0xA0
    EXPECT_EQ(specWeight(&sizeOnly), 0x90u);
    EXPECT_EQ(specWeight(&startOnly), 0xA0u);
    // The entries go in as small, size, large, start, which is not the expected order. 0xA0 comes
    // before 0x90, both come before the two plain requests, and those two tie on weight and are
    // settled by minimum size, 50 before 5.
    ASSERT_EQ(specAdd(list.get(), "small", &plainSmall, 0), 0);
    ASSERT_EQ(specAdd(list.get(), "size", &sizeOnly, 0), 0);
    ASSERT_EQ(specAdd(list.get(), "large", &plainLarge, 0), 0);
    ASSERT_EQ(specAdd(list.get(), "start", &startOnly, 0), 0);
    EXPECT_EQ(names(*list), (std::vector<std::string>{"start", "size", "large", "small"}));

    // An active end cylinder and the on-disk mark add up to 0x4000 + 64, far above the requests
    // weighed earlier, so the on-disk mark outranks those constraints.
    PartitionRecord end = request();
    end.endCylinder.active = 1;
    end.existsOnDisk = 1;
    EXPECT_EQ(specWeight(&end), 0x4000u + 64);
}

// Existing partitions of two real tables, named as the library names them.
TEST(SpecList, ExistingPartitionsFromDisksRefreshedAfterAChange) {
    qntest::TempDir dir;
    std::string first = blankImage(dir, 65536, "first.img");
    std::string second = blankImage(dir, 65536, "second.img");
    // Two swap partitions (type 82) come first, then an extended one covering sectors 10240 to
    // 51199, with a logical partition at 12288 inside it. The logical one gets number 5, because 1
    // to 4 belong to the primary slots.
    ASSERT_EQ(sfdiskScript(first, "label: dos\nstart=2048, size=4096, type=82\n"
                                  "start=6144, size=4096, type=82\nstart=10240, size=40960, type=5\n"
                                  "start=12288, size=8192, type=83\n"),
              "");
    ASSERT_EQ(sfdiskScript(second, "label: dos\nstart=2048, size=8192, type=6\n"), "");
    DiskHandle *disks[3];
    disks[0] = openImage(first, "255/63", 1);
    ASSERT_TRUE(disks[0]);
    ASSERT_EQ(diskReadPartitions(disks[0]), 0);
    // Setting the variable replaces the whole image map, so the entry for the first disk is gone
    // from here on. Its handle is already open and its partitions are read, and the later steps
    // work from that handle.
    setenv("QN_DISKIO_MAP", ("other=" + second + "@255/63").c_str(), 1);
    ASSERT_EQ(diskOpen("other", 2, &disks[1]), 0);
    ASSERT_EQ(diskReadPartitions(disks[1]), 0);
    setenv("QN_DISKIO_MAP", ("blank=" + blankImage(dir, 100, "blank.img")).c_str(), 1);
    ASSERT_EQ(diskOpen("blank", 3, &disks[2]), 0);

    auto list = std::make_unique<PartitionSpecList>();
    // Passing disks + 2 with a count of 1 hands over the blank disk alone.
    specAddExisting(disks + 2, 1, list.get());  // a disk without partitions adds nothing
    EXPECT_EQ(list->count, 0);
    specAddExisting(disks, 3, list.get());
    // Swap partitions are numbered across the list. The others are named from the disk number and
    // the partition number, three digits each: Exist001005 is partition 5 on disk 1, and
    // Exist002001 is partition 1 on disk 2.
    EXPECT_EQ(names(*list), (std::vector<std::string>{"Swap000", "Swap001", "Exist001003",
                                                      "Exist001005", "Exist002001"}));
    for (int i = 0; i < list->count; i++)
        EXPECT_EQ(list->entries[i].status, SPEC_EXISTING);
    // The name is in the list, but specRemove takes out requests only. An existing partition is
    // reported as not found and the count stays at 5.
    EXPECT_EQ(specRemove(list.get(), "Exist001005"), PT_NOT_FOUND);
    EXPECT_EQ(list->count, 5);

    // The second swap partition goes; refreshing drops its entry.
    ASSERT_EQ(slotFree(disks[0], 2), 0);
    EXPECT_EQ(specRefreshExisting(list.get(), disks, 3), 0);
    // The remaining entries keep their names and order. Exist001003 still carries partition number
    // 3 although slot 2 is now free.
    EXPECT_EQ(names(*list),
              (std::vector<std::string>{"Swap000", "Exist001003", "Exist001005", "Exist002001"}));
    // An entry whose disk is not among the handles.
    EXPECT_EQ(specRefreshExisting(list.get(), disks, 1), PT_NOT_FOUND);
    for (DiskHandle *d : disks)
        diskClose(d);
    unsetenv("QN_DISKIO_MAP");
}

// The boot record of an empty extended partition takes a logical slot but
// holds no partition.
TEST(SpecList, AnEmptyExtendedPartitionAddsNoLogicalEntry) {
    qntest::TempDir dir;
    std::string image = blankImage(dir, 65536);
    ASSERT_EQ(sfdiskScript(image, "label: dos\nstart=2048, size=4096, type=83\n"
                                  "start=8192, size=8192, type=5\n"),
              "");
    // Opening the image as disk 4 is what puts 004 into the expected names.
    DiskHandle *disk = openImage(image, "255/63", 4);
    ASSERT_TRUE(disk);
    ASSERT_EQ(diskReadPartitions(disk), 0);
    auto list = std::make_unique<PartitionSpecList>();
    specAddExisting(&disk, 1, list.get());
    EXPECT_EQ(names(*list), (std::vector<std::string>{"Exist004001", "Exist004002"}));
    diskClose(disk);
    unsetenv("QN_DISKIO_MAP");
}

TEST(SpecList, TheBootPartitionEndsBeforeCylinder1024OnTheFirstTwoDrives) {
    // The field limited names the entry that must receive the boot limit: /boot if requested,
    // otherwise "/", and with neither of them an empty name, so that no entry matches.
    struct Case {
        std::vector<std::string> requests;
        std::string limited;
    } cases[] = {{{"/", "/boot", "/usr"}, "/boot"}, {{"/", "/usr"}, "/"}, {{"/usr"}, ""}};
    for (const Case &c : cases) {
        auto list = std::make_unique<PartitionSpecList>();
        for (const std::string &name : c.requests) {
            PartitionRecord r = request();
            // Every request starts with an active range of 0 to 500 and all drives allowed. A
            // limit set, a limit lifted and an entry left alone therefore end in three different
            // states.
            constraintSet(&r.endCylinder, 500, 0, 500, 1);
            driveSetAllowAll(&r.drives);
            ASSERT_EQ(specAdd(list.get(), name.c_str(), &r, 0), 0);
        }
        specConstrainBoot(list.get());
        for (int i = 0; i < list->count; i++) {
            const PartitionSpecEntry &e = list->entries[i];
            const PartitionRecord &r = e.record;
            if (e.name == c.limited) {
                EXPECT_EQ(e.status, SPEC_REQUESTED);
                EXPECT_EQ(r.endCylinder.active, 1);
                EXPECT_EQ(r.endCylinder.minimum, 0u);
                // The maximum rises from 500 to 1023, so the boot limit replaces the requested
                // range instead of being intersected with it. Cylinders count from 0, which makes
                // 1023 the last one below 1024.
                EXPECT_EQ(r.endCylinder.maximum, 1023u);
                // Starting at 1 shows that drive 0 was dropped, and the failing third step shows
                // that nothing after 2 is still allowed.
                int drive;
                ASSERT_EQ(driveSetFirstAllowed(&r.drives, &drive), 0);
                EXPECT_EQ(drive, 1);
                ASSERT_EQ(driveSetNextAllowed(&r.drives, drive, &drive), 0);
                EXPECT_EQ(drive, 2);
                EXPECT_EQ(driveSetNextAllowed(&r.drives, drive, &drive), PT_NOT_FOUND);
            } else if (e.name == "/") {  // with /boot present: no limit at all
                EXPECT_EQ(r.endCylinder.active, 0);
                EXPECT_EQ(r.endCylinder.maximum, 0xffffffffu);
                EXPECT_FALSE(driveSetAnyAllowed(&r.drives));
                EXPECT_EQ(e.status, SPEC_REQUESTED);
            } else {
                // Other requests keep their range and the status 0 they were added with, so
                // SPEC_REQUESTED marks only the entries that specConstrainBoot changed.
                EXPECT_EQ(r.endCylinder.maximum, 500u) << e.name;
                EXPECT_EQ(e.status, 0);
            }
        }
        // In the first case "/" was added first and led the list on equal weight. Once its
        // constraints are lifted it must fall behind /boot, so the list has to be sorted again
        // after the change.
        if (!c.limited.empty())
            EXPECT_EQ(list->entries[0].name, c.limited);  // the most constrained now
    }
}

TEST(SpecList, ConstraintsDriveSetsAndReasonTexts) {
    PartitionConstraint c{};
    constraintSetFixed(&c, 42);
    uint32_t v, lo, hi;
    int active;
    constraintGetAll(&c, &active, &v, &lo, &hi);
    EXPECT_EQ(active, 1);
    EXPECT_EQ(v, 42u);
    EXPECT_EQ(lo, 42u);
    EXPECT_EQ(hi, 42u);
    // The arguments are value, minimum, maximum and active flag. The range 1 to 9 is stored
    // although the constraint is inactive.
    constraintSet(&c, 5, 1, 9, 0);
    constraintGet(&c, &v, &lo, &hi, 100, 200);  // inactive: the defaults
    EXPECT_EQ(lo, 100u);
    EXPECT_EQ(hi, 200u);
    // Unlike constraintGet, this returns the stored range whatever the active flag says.
    constraintGetRange(&c, &lo, &hi);
    EXPECT_EQ(lo, 1u);
    EXPECT_EQ(hi, 9u);
    constraintSetValue(&c, 7);
    EXPECT_EQ(constraintGetValue(&c), 7u);
    constraintClear(&c);
    EXPECT_EQ(c.active + c.value + c.minimum + c.maximum, 0u);

    DriveSet set{};
    int drive;
    EXPECT_EQ(driveSetFirstAllowed(&set, &drive), PT_NOT_FOUND);
    EXPECT_EQ(driveSetAllow(&set, 32), 0);
    // Drive numbers run from 0 to 32. Numbers outside that range are refused by each call that
    // would change the set, and count as forbidden when asked about.
    for (int bad : {-1, 33, 1 << 30}) {
        EXPECT_EQ(driveSetAllow(&set, bad), PT_NOT_FOUND) << bad;
        EXPECT_EQ(driveSetForbid(&set, bad), PT_NOT_FOUND) << bad;
        EXPECT_EQ(driveSetSetCurrent(&set, bad), PT_NOT_FOUND) << bad;
        EXPECT_TRUE(driveSetIsForbidden(&set, bad)) << bad;
        EXPECT_EQ(driveSetNextAllowed(&set, bad, &drive), PT_NOT_FOUND) << bad;
    }
    ASSERT_EQ(driveSetFirstAllowed(&set, &drive), 0);
    EXPECT_EQ(drive, 32);
    EXPECT_EQ(driveSetNextAllowed(&set, 32, &drive), PT_NOT_FOUND);
    driveSetAllowAll(&set);
    // With all drives allowed and 0 forbidden, the search for the first allowed drive must move on
    // to 1.
    EXPECT_EQ(driveSetForbid(&set, 0), 0);
    EXPECT_TRUE(driveSetIsForbidden(&set, 0));
    ASSERT_EQ(driveSetFirstAllowed(&set, &drive), 0);
    EXPECT_EQ(drive, 1);
    // The current drive is kept beside the allowed drives, and driveSetCopy has to carry it over
    // too.
    EXPECT_EQ(driveSetSetCurrent(&set, 7), 0);
    DriveSet copy{};
    driveSetCopy(&copy, &set);
    EXPECT_EQ(driveSetGetCurrent(&copy), 7);
    driveSetClear(&copy);
    EXPECT_FALSE(driveSetAnyAllowed(&copy));

    // Codes 0 to 8 have their own texts. 9 and -1 lie just outside on either side and must reach
    // the fallback text, not index past a table.
    struct Reason {
        int reason;
        const char *text;
    } reasons[] = {{0, "Reason Undefined"}, {1, "Allocation Succeeded"},
                   {2, "Not enough free space"}, {3, "Requested Start"},
                   {4, "Boot partition too big"}, {5, "Requested drive(s)"},
                   {6, "No free primary"}, {7, "Extended Failed"}, {8, "No free slots"},
                   {9, "Unknown reason"}, {-1, "Unknown reason"}};
    for (const Reason &r : reasons)
        EXPECT_STREQ(allocationReasonText(r.reason), r.text) << r.reason;
}

}  // namespace
