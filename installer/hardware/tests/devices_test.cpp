// Device numbers by name, the driver and option tables, and the node maker's
// test mode. Real nodes are made in the private-root tests.
#include "core/runflags.h"
#include "hardware/devices.h"
#include "hardware/drivertable.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

// Compares the name rules and the driver and option tables with values written out here, so a
// moved row or a changed rule shows up as a failure. nodeCases and a list of near misses go
// through deviceNodeNumbers name by name. The makeDeviceNode tests meet the same rules through its
// return value and look in a temporary directory for anything left behind. The table tests pin
// counts, positions, check functions and searches. The installer test mode is shared by the whole
// process, so the test that sets it also puts it back to 0.
struct NodeCase {
    const char *name;
    unsigned major, minor;
    bool character;
};

// Every family of names: rules for disks, partitions, RAM disks and RAID
// logical drives, the table for the rest.
const NodeCase nodeCases[] = {
    {"hda", 3, 0, false},        {"hdb5", 3, 69, false},      {"hdd", 22, 64, false},
    {"hdc1", 22, 1, false},      {"hde", 33, 0, false},       {"hdf12", 33, 76, false},
    {"hdg", 34, 0, false},       {"hdh63", 34, 127, false},   {"hda25", 3, 25, false},
    {"sda", 8, 0, false},        {"sdb12", 8, 28, false},     {"sdc", 8, 32, false},
    {"sda15", 8, 15, false},     {"sdp", 8, 240, false},      {"sdq", 65, 0, false},
    {"sdz3", 65, 147, false},    {"sdaa", 65, 160, false},    {"sddx15", 71, 255, false},
    {"ram", 1, 1, false},        {"ram0", 1, 0, false},       {"ram3", 1, 3, false},
    {"ram12", 1, 12, false},     {"rd/c0d1p2", 48, 10, false}, {"rd/c1d0", 49, 0, false},
    {"rd/c0d31p7", 48, 255, false}, {"ida/c0d1", 72, 16, false}, {"ida/c0d0p10", 72, 10, false},
    {"ida/c1d0", 73, 0, false},  {"ida/c0d15p15", 72, 255, false},
    {"aztcd", 29, 0, false},     {"bpcd", 41, 0, false},      {"cdu31a", 15, 0, false},
    {"cdu535", 24, 0, false},    {"cm206cd", 32, 0, false},   {"fd0", 2, 0, false},
    {"fd1", 2, 1, false},        {"gscd", 16, 0, false},      {"lp0", 6, 0, true},
    {"lp1", 6, 1, true},         {"lp2", 6, 2, true},         {"mcd", 23, 0, false},
    {"mcdx", 20, 0, false},      {"nst0", 9, 128, true},      {"optcd", 17, 0, false},
    {"sbpcd", 25, 0, false},     {"scd0", 11, 0, false},      {"scd1", 11, 1, false},
    {"sjcd", 18, 0, false},
};

// Some expected numbers traced: hdb is the second drive of major 3 and starts at minor 64, so hdb5
// is 69. SCSI disks own 16 minors and 16 disks fill a major: sdz is disk 25, the tenth on major
// 65, so sdz3 is 9 * 16 + 3 = 147. An "rd" disk owns 8, so rd/c0d1p2 is 8 + 2 = 10. Plain "ram" is
// minor 1, unlike "ram0".
TEST(DeviceNodes, NamesGiveTheirNodeTypeMajorAndMinor) {
    for (const NodeCase &c : nodeCases) {
        DeviceNumbers n{};
        // ASSERT ends the test at a refused name, as the numbers compared below would mean
        // nothing.
        ASSERT_TRUE(deviceNodeNumbers(c.name, &n)) << c.name;
        EXPECT_EQ(n.major, c.major) << c.name;
        EXPECT_EQ(n.minor, c.minor) << c.name;
        EXPECT_EQ(n.character, c.character) << c.name;
    }
}

// The near misses sit just past a limit: sda16 would be minor 16, which is sdb, and hda64 would be
// hdb. sdea is disk 130, while sddx, disk 127, is the last one accepted. ram256 does not fit an
// 8-bit minor. Leading zeros, partition 0 and trailing characters, even the blank in "lp0 ", are
// refused as well.
TEST(DeviceNodes, NamesOutsideEveryRuleFail) {
    // Partitions beyond what a disk owns would name a node of the next disk;
    // malformed names could become paths anywhere.
    const char *names[] = {"hdi",       "hdz1",      "xyz",         "sd",       "sda16",
                           "sdb99",     "sda0",      "sda01",       "sda1x",    "hda64",
                           "hda0",      "sdea",      "ramx",        "ram256",   "rd/c0d0p8",
                           "rd/c8d0",   "rd/c0d32",  "rd/c0",       "rd/c0d",   "rd/../x",
                           "ida/c0d16", "ida/c0d0p16", "ida/c0d0q1", "ida/c0d0p", "scd2",
                           "fd2",       "",           "hd",         "ida/c0d01", "lp0 "};
    for (const char *name : names) {
        DeviceNumbers n;
        EXPECT_FALSE(deviceNodeNumbers(name, &n)) << name;
    }
}

// The result still depends on the name, so a wrong name shows in test mode too. For "rd/c0d0" not
// even the directory "rd" may appear, and the file "keep" shows that removal is held back in the
// same way.
TEST(DeviceNodes, TestModeChecksTheNameButMakesNothing) {
    setInstallerTestMode(1);
    qntest::TempDir dir;
    EXPECT_EQ(makeDeviceNode("hda", (dir / "hda").c_str()), 0);
    EXPECT_EQ(makeDeviceNode("rd/c0d0", (dir / "rd/c0d0").c_str()), 0);
    EXPECT_EQ(makeDeviceNode("hdi", (dir / "hdi").c_str()), 1);
    EXPECT_FALSE(qntest::fileExists(dir / "hda"));
    EXPECT_FALSE(qntest::fileExists(dir / "rd"));
    qntest::writeFile(dir / "keep", "x");
    removeDeviceNode((dir / "keep").c_str());
    EXPECT_TRUE(qntest::fileExists(dir / "keep"));
    // The checks above are EXPECT and not ASSERT, so a failed one still reaches this reset and
    // later tests do not run in test mode.
    setInstallerTestMode(0);
}

// Runs outside test mode, so only the refusal of the name stands between the call and a real node.
// Stderr is captured to show that the failure is left to the caller to report.
TEST(DeviceNodes, UnknownNamesFailWithoutWindowOrNode) {
    qntest::TempDir dir;
    testing::internal::CaptureStderr();
    EXPECT_EQ(makeDeviceNode("xyz", (dir / "xyz").c_str()), 1);
    EXPECT_EQ(makeDeviceNode("hdi", (dir / "hdi").c_str()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(qntest::fileExists(dir / "xyz"));
}

TEST(DriverTable, RowsByClassInTheirFixedOrder) {
    std::map<int, int> perClass;
    for (int i = 0; i < driverTableCount; i++) {
        ASSERT_NE(driverTable[i].module, nullptr) << i;
        EXPECT_EQ(driverTable[i].options, nullptr) << i;
        perClass[driverTable[i].type]++;
    }
    // The counts add up to 99 rows. In class order they put net at 0 to 47, SCSI at 48 to 78,
    // PCMCIA at 79 to 82, file systems at 83 to 85, CD-ROM at 86 to 96 and the rest at 97 and 98.
    EXPECT_EQ(perClass[DRIVER_NET], 48);
    EXPECT_EQ(perClass[DRIVER_SCSI], 31);
    EXPECT_EQ(perClass[DRIVER_PCMCIA], 4);
    EXPECT_EQ(perClass[DRIVER_FS], 3);
    EXPECT_EQ(perClass[DRIVER_CDROM], 11);
    EXPECT_EQ(perClass[DRIVER_OTHER], 2);
    // The table holds one more row than driverTableCount says, an end mark with null texts, so
    // reading at that index is valid.
    const DriverEntry &end = driverTable[driverTableCount];
    EXPECT_EQ(end.description, nullptr);
    EXPECT_EQ(end.module, nullptr);
    EXPECT_EQ(end.type, DRIVER_OTHER);

    // Several of these rows are the first or last of their class, so a row inserted or dropped
    // shifts at least one of them. A new driver means new indexes here and a new count above.
    struct Row {
        int index;
        const char *description, *module;
    } rows[] = {{0, "3com 3c509", "3c509"},
                {7, "3com 3c90x (Boomerang)", "3c59x"},
                {22, "HP10/100VG any LAN ", "hp100"},
                {47, "WD8003, WD8013 and compatible", "wd"},
                {48, "Adaptec 152x", "aha152x"},
                {68, "NCR 53c7xx", "53c7,8xx"},
                {78, "Western Digital wd7000", "wd7000"},
                {79, "PCMCIA core support", "pcmcia_core"},
                {83, "iso9660", "isofs"},
                {86, "Aztech CD", "aztcd"},
                {96, "SoundBlaster/Panasonic", "sbpcd"},
                {98, "Parallel Printer", "lp"}};
    for (const Row &r : rows) {
        EXPECT_STREQ(driverTable[r.index].description, r.description) << r.index;
        EXPECT_STREQ(driverTable[r.index].module, r.module) << r.index;
    }
}

// Among network rows only plip and ibmtr differ from the Ethernet default. In the SCSI class
// cpqarray and DAC960 must have no check function, and outside these two classes no row may have
// one.
TEST(DriverTable, CheckFunctionsAndSubtypesFollowTheClass) {
    for (int i = 0; i < driverTableCount; i++) {
        const DriverEntry &row = driverTable[i];
        std::string module = row.module;
        if (row.type == DRIVER_NET) {
            if (module == "plip") {
                EXPECT_EQ(row.subtype, NET_PLIP);
                EXPECT_EQ(row.check, checkPlipDevice);
            } else if (module == "ibmtr") {
                EXPECT_EQ(row.subtype, NET_TOKENRING);
                EXPECT_EQ(row.check, checkTokenRingDevice);
            } else {
                EXPECT_EQ(row.subtype, NET_ETHERNET) << module;
                EXPECT_EQ(row.check, checkEthernetDevice) << module;
            }
        } else {
            EXPECT_EQ(row.subtype, NET_NONE) << module;
            bool scsiChecked = row.type == DRIVER_SCSI && module != "cpqarray" && module != "DAC960";
            EXPECT_EQ(row.check, scsiChecked ? checkScsiDriver : nullptr) << module;
        }
    }
}

// Rows 6 and 7 both name 3c59x, and the search must stop at 6; the description below is therefore
// the Vortex one. A module not found gives driverTableCount, the index of the end mark.
TEST(DriverTable, SearchesByModuleFindTheFirstRow) {
    EXPECT_EQ(findDriverIndex("3c59x"), 6);
    EXPECT_EQ(findDriverIndex("epic100"), 21);
    EXPECT_EQ(findDriverIndex("seagate"), 61);
    EXPECT_EQ(findDriverIndex("sunhme"), driverTableCount);
    EXPECT_EQ(findDriverIndex("tr"), driverTableCount);

    // driverDescription is looser than findDriverIndex: "7xxx" finds the aic7xxx row, and an
    // unknown "foo" comes back as its own description.
    struct Case {
        const char *module, *description;
    } cases[] = {{"aic7xxx", "Adaptec 2740, 2840, 2940"},
                 {"foo", "foo"},
                 {"BusLogic", "BusLogic Adapters"},
                 {"7xxx", "Adaptec 2740, 2840, 2940"},
                 {"3c59x", "3com 3c59x (Vortex)"}};
    for (const Case &c : cases)
        EXPECT_STREQ(driverDescription(c.module), c.description) << c.module;
}

// Unlike the driver table, this one is counted by walking to the row with a null module.
TEST(DriverTable, ModuleOptionRows) {
    int rows = 0;
    for (const ModuleOptionInfo *row = moduleOptionTable; row->module; row++)
        rows++;
    EXPECT_EQ(rows, 21);

    const ModuleOptionInfo *ne = findModuleOptions("ne");
    ASSERT_NE(ne, nullptr);
    EXPECT_EQ(ne->canProbe, 0);
    EXPECT_EQ(ne->count, 2);
    EXPECT_STREQ(ne->defaultArgument, "io=0x300");
    EXPECT_STREQ(ne->parameters[0].prefix, "io=");
    EXPECT_STREQ(ne->parameters[0].values, "0x300:0x280:0x320:0x340:0x360");
    EXPECT_STREQ(ne->parameters[1].prefix, "irq=");
    EXPECT_EQ(ne->parameters[1].values, nullptr);
    // The parameters end with a null prefix one past count, here at index 2.
    EXPECT_EQ(ne->parameters[2].prefix, nullptr);

    const ModuleOptionInfo *fdomain = findModuleOptions("fdomain");
    ASSERT_NE(fdomain, nullptr);
    EXPECT_EQ(fdomain->canProbe, 1);
    EXPECT_STREQ(fdomain->parameters[2].prompt, "Interrupt level (IRQ):");
    EXPECT_STREQ(findModuleOptions("parport_pc")->defaultArgument, "irq=7");
    EXPECT_STREQ(findModuleOptions("de4x5")->defaultArgument, "io=0");
    EXPECT_EQ(findModuleOptions("de4x5")->count, 1);
    // A module can have a row but no parameters, as vfat does; that differs from 3c59x, which has
    // no row and gives null. "parport_p" shows that the beginning of a name is not enough to
    // match.
    EXPECT_EQ(findModuleOptions("vfat")->parameters, nullptr);
    EXPECT_EQ(findModuleOptions("3c59x"), nullptr);
    EXPECT_EQ(findModuleOptions("parport_p"), nullptr);
}

}  // namespace
