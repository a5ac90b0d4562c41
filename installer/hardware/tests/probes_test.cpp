// The disk probes on fixture "/proc" trees: tables of trees and the device
// rows they must give.
#include "core/paths.h"
#include "core/runflags.h"
#include "hardware/probes.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Gives the path of a tree in the source directory. The probes read these trees in place, so a
// test that needs extra files builds its own root in a TempDir instead.
std::string fixture(const std::string &name) {
    return qntest::sourcePath("installer/hardware/tests/fixtures/" + name);
}

// The fields of a device that a test compares. The tables fill them by position, so the order
// name, model, id, channel, kind must hold.
struct Row {
    std::string name, model;
    int id, channel;
    DeviceKind kind;
};

std::vector<Row> rowsOf(const HardwareDeviceList &list) {
    std::vector<Row> rows;
    for (const HardwareDevice &d : list)
        rows.push_back({d.name, d.model, d.id, d.channel, d.kind});
    return rows;
}

// Compares position by position, so the order in which a probe lists its devices is part of what
// is tested.
void expectRows(const HardwareDeviceList &list, const std::vector<Row> &expected,
                const std::string &what) {
    std::vector<Row> rows = rowsOf(list);
    // A failed ASSERT returns from this helper, which keeps the loop from indexing past the end of
    // the shorter list. The calling test carries on.
    ASSERT_EQ(rows.size(), expected.size()) << what;
    for (size_t i = 0; i < rows.size(); i++) {
        EXPECT_EQ(rows[i].name, expected[i].name) << what << " row " << i;
        EXPECT_EQ(rows[i].model, expected[i].model) << what << " row " << i;
        EXPECT_EQ(rows[i].id, expected[i].id) << what << " row " << i;
        EXPECT_EQ(rows[i].channel, expected[i].channel) << what << " row " << i;
        EXPECT_EQ(rows[i].kind, expected[i].kind) << what << " row " << i;
    }
}

// Points the probes at a tree for the length of a test.
class ProbeTree : public ::testing::Test {
protected:
    // Each call sets both globals, so leaving out testMode switches test mode off again. A test
    // may call it several times to move from tree to tree.
    void use(const std::string &root, bool testMode = false) {
        probeRoot = root;
        setInstallerTestMode(testMode);
    }
    // The root and the mode are globals that outlive a test. Clearing them here, which also
    // happens after a failed ASSERT, keeps one test's tree from leaking into the next.
    void TearDown() override {
        probeRoot.clear();
        setInstallerTestMode(0);
    }
};

// Names count within a kind: the CD-ROM between the two disks does not use up a letter, so the
// second disk is sdb. The rows are not sorted by id (0, 4, 6, 2), and the vendor is written with
// one capital.
const std::vector<Row> mixedScsi = {
    {"sda", "Ibm DDRS-34560D", 0, 0, DEVICE_DISK},
    {"scd0", "Toshiba CD-ROM XM-6201TA", 4, 0, DEVICE_CDROM},
    {"sdb", "Iomega ZIP 100", 6, 0, DEVICE_DISK},
    {"st0", "Hp C1533A", 2, 0, DEVICE_TAPE},
};

TEST_F(ProbeTree, ScsiDevicesByType) {
    use(fixture("scsi-mixed"));
    EXPECT_TRUE(scsiDevicesAvailable());
    HardwareDeviceList list;
    ASSERT_EQ(probeScsiDevices(&list), 0);
    expectRows(list, mixedScsi, "scsi-mixed");

    use(fixture("scsi-none"));
    EXPECT_FALSE(scsiDevicesAvailable());
    // A tree with IDE drives alone makes the SCSI probe return 1, so a caller has to ask
    // scsiDevicesAvailable() first if missing SCSI is not an error.
    use(fixture("ide"));
    EXPECT_FALSE(scsiDevicesAvailable());
    EXPECT_EQ(probeScsiDevices(&list), 1);
}

TEST_F(ProbeTree, ScsiTextsOutOfPlaceFailTheProbe) {
    use(fixture("scsi-bad"));
    // The list starts with an entry of its own, so that both clearing it and adding to it would
    // show after the failure.
    HardwareDeviceList list = {{"keep", "me", 0, 0, DEVICE_DISK}};
    EXPECT_EQ(probeScsiDevices(&list), 1);
    ASSERT_EQ(list.size(), 1u);  // a failed probe leaves the list alone
    EXPECT_EQ(list[0].name, "keep");

    // The blank before the newline matters: the third case below has the same heading without it
    // and is refused.
    const char *head = "Attached devices: \n";
    const char *host = "Host: scsi0 Channel: 00 Id: 03 Lun: 00\n";
    // Here `ok` means that the parser returns 0, and `devices` is how many entries it must leave
    // in the list. An empty text is valid and gives none, while a line that lacks an expected
    // field is an error.
    struct Case {
        std::string text;
        bool ok;
        size_t devices;
    } cases[] = {
        {"", true, 0},
        {head, true, 0},
        {"Attached devices:\n", false, 0},
        {std::string(head) + "Host: scsi0 Channel: 00 Lun: 00\n", false, 0},
        {std::string(head) + host + "  Vendor: X Rev: 1\n", false, 0},
        {std::string(head) + host + "  Vendor: X Model: Y\n", false, 0},
        {std::string(head) + host + "  Vendor: X Model: Y Rev: 1\n  Type:   Direct-Access\n\n",
         false, 0},
        // A device cut short at the end of the text is not listed.
        {std::string(head) + host + "  Vendor: X Model: Y Rev: 1\n", true, 0},
        {std::string(head) + host + "  Vendor: X Model: Y Rev: 1\n  Type:   Direct-Access", true, 1},
    };
    for (const Case &c : cases) {
        // A fresh list for each text, so its size counts the devices of that text alone.
        HardwareDeviceList out;
        std::string bad;
        EXPECT_EQ(parseScsiDevices(c.text, &out, &bad) == 0, c.ok) << c.text;
        EXPECT_EQ(out.size(), c.devices) << c.text;
    }
}

TEST_F(ProbeTree, ScsiNamesGoOnPastTheAlphabet) {
    std::string text = "Attached devices: \n";
    // Thirty disks with ids that repeat after 15. Repeated ids still give separate devices, since
    // names follow the order of the text and not the id.
    for (int i = 0; i < 30; i++)
        text += "Host: scsi0 Channel: 00 Id: " + std::to_string(i % 16) +
                " Lun: 00\n  Vendor: SEAGATE  Model: ST39173N         Rev: 6244\n"
                "  Type:   Direct-Access                    ANSI SCSI revision: 02\n";
    for (int i = 0; i < 12; i++)
        text += "Host: scsi1 Channel: 00 Id: 01 Lun: 0" + std::to_string(i % 8) +
                "\n  Vendor: SONY     Model: CD-ROM CDU-76S   Rev: 1.1c\n"
                "  Type:   CD-ROM                           ANSI SCSI revision: 02\n";
    HardwareDeviceList list;
    std::string bad;
    ASSERT_EQ(parseScsiDevices(text, &list, &bad), 0) << bad;
    ASSERT_EQ(list.size(), 42u);
    // Index 25 is the last single letter, z. Index 26 starts again with two letters, aa, and index
    // 29 is three further, ad. CD-ROMs count in decimal from their own zero: list index 30 is
    // scd0, so 39 is scd9 and 41 is scd11.
    EXPECT_EQ(list[25].name, "sdz");
    EXPECT_EQ(list[26].name, "sdaa");
    EXPECT_EQ(list[29].name, "sdad");
    EXPECT_EQ(list[29].model, "Seagate ST39173N");
    EXPECT_EQ(list[39].name, "scd9");
    EXPECT_EQ(list[41].name, "scd11");
}

TEST_F(ProbeTree, IdeDrivesFromProcIde) {
    use(fixture("ide"));
    HardwareDeviceList list;
    ASSERT_EQ(probeIdeDevices(&list), 0);
    // Channel and id follow from the letter, two drives to a channel: hdc is the third drive, so
    // channel 1, id 0, and hdf is the sixth, so channel 2, id 1.
    expectRows(list,
               {{"hda", "QUANTUM FIREBALL ST3.2A", 0, 0, DEVICE_DISK},
                {"hdb", "WDC AC2850F", 1, 0, DEVICE_DISK},
                {"hdc", "CD-540E", 0, 1, DEVICE_CDROM},
                {"hde", "(none)", 0, 2, DEVICE_FLOPPY},
                {"hdf", "Seagate STT8000A", 1, 2, DEVICE_TAPE}},
               "ide");
}

TEST_F(ProbeTree, IdeDrivesAToMAllFitTheList) {
    qntest::TempDir root;
    // Sixteen drives are made, a to p, but 13 are expected: the probe stops after hdm, and n, o
    // and p are passed over.
    for (char letter = 'a'; letter <= 'p'; letter++) {
        std::string drive = root / (std::string("proc/ide/hd") + letter);
        ASSERT_EQ(qntest::runCommand("mkdir -p " + qntest::shellQuote(drive)).status, 0);
        qntest::writeFile(drive + "/media", "disk\n");
        qntest::writeFile(drive + "/model", std::string("Disk ") + letter + "\n");
    }
    use(root.path());
    HardwareDeviceList list;
    ASSERT_EQ(probeIdeDevices(&list), 0);
    ASSERT_EQ(list.size(), 13u);  // hda to hdm
    EXPECT_EQ(list[12].name, "hdm");
    EXPECT_EQ(list[12].model, "Disk m");
    // hdm has index 12, and 12 / 2 gives channel 6 with remainder 0 as the id.
    EXPECT_EQ(list[12].channel, 6);
    EXPECT_EQ(list[12].id, 0);
}

// Drives found in boot messages carry id 0 and channel 0 whatever their letter, unlike those from
// "/proc/ide", where hdc has channel 1.
TEST_F(ProbeTree, IdeDrivesFromBootMessages) {
    struct Case {
        const char *tree;
        bool testMode;
        std::vector<Row> rows;
    } cases[] = {
        {"dmesg",
         false,
         {{"hdc", "CD-540E", 0, 0, DEVICE_CDROM},
          {"hdd", "HP COLORADO 5GB", 0, 0, DEVICE_TAPE},
          {"hda", "QUANTUM FIREBALL ST3.2A", 0, 0, DEVICE_DISK},
          {"hdb", "IOMEGA ZIP 100 ATAPI FLOPPY", 0, 0, DEVICE_FLOPPY}}},
        // Test mode reads the lines without a priority prefix.
        {"dmesg", true, {{"hde", "NO PREFIX DISK", 0, 0, DEVICE_DISK}}},
        // Without "/var/log/dmesg" the messages come from "/tmp/syslog".
        {"syslog", false, {{"hda", "ST31276A", 0, 0, DEVICE_DISK}}},
        {"syslog", true, {{"hdc", "MITSUMI CD-ROM FX400", 0, 0, DEVICE_CDROM}}},
    };
    for (const Case &c : cases) {
        // The same tree is read once in each mode, so the mode alone decides which lines count.
        use(fixture(c.tree), c.testMode);
        HardwareDeviceList list;
        ASSERT_EQ(probeIdeDevices(&list), 0) << c.tree;
        expectRows(list, c.rows, std::string(c.tree) + (c.testMode ? " test" : ""));
    }
}

TEST_F(ProbeTree, IdeProbeFailsWithoutAnySource) {
    qntest::TempDir empty;
    use(empty.path());
    HardwareDeviceList list;
    // Capturing has to start before the probe runs and is ended by GetCapturedStderr(). The
    // message names the path without the temporary root in front.
    testing::internal::CaptureStderr();
    EXPECT_EQ(probeIdeDevices(&list), 1);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Failed to stat /tmp/syslog: No such file or directory"), std::string::npos)
        << said;
    EXPECT_EQ(probeDac960Devices(&list), 1);
}

// Compaq disks share one fixed model text, while DAC960 disks show their RAID level. A disk
// without a level, rd/c0d2, is still listed with an empty model.
TEST_F(ProbeTree, RaidLogicalDisks) {
    use(fixture("raid"));
    EXPECT_TRUE(compaqArrayPresent());
    HardwareDeviceList compaq, dac960;
    ASSERT_EQ(probeCompaqArrays(&compaq), 0);
    expectRows(compaq,
               {{"ida/c0d0", "Compaq RAID logical disk", 0, 0, DEVICE_DISK},
                {"ida/c0d1", "Compaq RAID logical disk", 0, 0, DEVICE_DISK},
                {"ida/c1d0", "Compaq RAID logical disk", 0, 0, DEVICE_DISK}},
               "compaq");
    ASSERT_EQ(probeDac960Devices(&dac960), 0);
    expectRows(dac960,
               {{"rd/c0d0", "RAID-5", 0, 0, DEVICE_DISK},
                {"rd/c0d1", "RAID-1", 0, 0, DEVICE_DISK},
                {"rd/c0d2", "", 0, 0, DEVICE_DISK}},
               "dac960");

    use(fixture("ide"));
    EXPECT_FALSE(compaqArrayPresent());
}

// A tree made of several fixtures.
std::string machine(const qntest::TempDir &root, const std::vector<std::string> &parts) {
    // The "/." copies what is in a fixture, not its directory, so all parts merge into one "proc".
    // EXPECT is used because ASSERT cannot return from a function that gives back a string.
    for (const std::string &part : parts)
        EXPECT_EQ(qntest::runCommand("cp -r " + qntest::shellQuote(fixture(part)) + "/. " +
                                     qntest::shellQuote(root.path()))
                      .status,
                  0);
    return root.path();
}

// The search keeps disks alone: the CD-ROM, tape and floppy drives of the same trees must not
// appear. DAC960 disks come before the Compaq ones.
TEST_F(ProbeTree, HardDrivesIdeThenScsiThenRaid) {
    struct Case {
        std::vector<std::string> parts;
        std::vector<std::string> names;
    } cases[] = {
        {{"ide", "scsi-mixed", "raid"},
         {"hda", "hdb", "sda", "sdb", "rd/c0d0", "rd/c0d1", "rd/c0d2", "ida/c0d0", "ida/c0d1",
          "ida/c1d0"}},
        {{"ide", "scsi-mixed", "syslog"}, {"hda", "hdb", "sda", "sdb"}},
        {{"ide", "scsi-none", "syslog"}, {"hda", "hdb"}},
    };
    for (const Case &c : cases) {
        qntest::TempDir root;
        use(machine(root, c.parts));
        // The stale entry must be gone afterwards: the search replaces the list and does not
        // append to it.
        HardwareDeviceList drives = {{"stale", "", 0, 0, DEVICE_DISK}};
        // The second part serves as the label of a failure, so each case needs at least two parts.
        ASSERT_EQ(findHardDrives(&drives), 0) << c.parts[1];
        std::vector<std::string> names;
        for (const HardwareDevice &d : drives)
            names.push_back(d.name);
        EXPECT_EQ(names, c.names) << c.parts[1];
    }

    // A failing probe fails the whole search.
    qntest::TempDir root;
    // The IDE drives here are readable, yet the bad SCSI text makes the whole result 1 and not a
    // partial list.
    use(machine(root, {"ide", "scsi-bad", "raid"}));
    HardwareDeviceList drives;
    EXPECT_EQ(findHardDrives(&drives), 1);
}

TEST(ProbeText, FirstDeviceOfAKind) {
    HardwareDeviceList list = {{"hda", "", 0, 0, DEVICE_DISK},
                               {"hdc", "A", 0, 1, DEVICE_CDROM},
                               {"hdd", "B", 1, 1, DEVICE_CDROM}};
    // Stops the test before the next line would read through a null pointer. With two CD-ROMs in
    // the list the earlier one is returned, and a kind that is not there gives null.
    ASSERT_NE(firstDeviceOfKind(list, DEVICE_CDROM), nullptr);
    EXPECT_EQ(firstDeviceOfKind(list, DEVICE_CDROM)->name, "hdc");
    EXPECT_EQ(firstDeviceOfKind(list, DEVICE_TAPE), nullptr);
}

}  // namespace
