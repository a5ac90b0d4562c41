// The PCI probe on fixture kernel files and on this machine's own device
// list, and the id tables themselves.
#include "core/paths.h"
#include "hardware/drivertable.h"
#include "hardware/kerneltext.h"
#include "hardware/pci.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

// Has internal linkage, so it does not clash with the function of the same name in
// modules_test.cpp.
std::string fixture(const std::string &name) {
    return qntest::sourcePath("installer/hardware/tests/fixtures/" + name);
}

// One line per result: its candidates as "name/module", joined by "|".
std::vector<std::string> summary(const std::vector<PciProbeResult> &results, PciProbeKind kind) {
    // names and modules are parallel vectors, with entry i of both describing one candidate, so
    // their sizes are compared before they are read side by side. The results keep their order: a
    // device with two candidates gives one line such as "DC21040/tulip|DC21041/tulip", two devices
    // give two lines.
    std::vector<std::string> lines;
    for (const PciProbeResult &r : results) {
        EXPECT_EQ(r.kind, kind);
        EXPECT_EQ(r.names.size(), r.modules.size());
        std::string line;
        for (size_t i = 0; i < r.names.size(); i++)
            line += (i ? "|" : "") + r.names[i] + "/" + r.modules[i];
        lines.push_back(line);
    }
    return lines;
}

class PciTree : public ::testing::Test {
protected:
    // probeRoot is global. Clearing it sends later probes back to the real files, which
    // ThisMachineFindsOnlyCardsItKnows depends on.
    void TearDown() override { probeRoot.clear(); }
};

// expected has one entry per result in probe order, in the form summary() builds, and its size is
// also the return value expected from probePci.
struct KindCase {
    PciProbeKind kind;
    std::vector<std::string> expected;
};

// The device list is matched by id, and a result is made for each matching table row. Equal cards
// are not merged: the 3C905 appears twice, and it is left to the loader to load 3c59x once. The
// value 3 is not a kind with a table; it gives 0 results rather than the -1 used when no file can
// be read.
TEST_F(PciTree, DeviceListMatchesIdsOfTheKind) {
    probeRoot = fixture("pci");
    const std::string tgaName = "/Server:TGA";
    KindCase cases[] = {
        {PCI_NET,
         {"8139/rtl8139", "3C905 100bTX/3c59x", "3C905 100bTX/3c59x",
          "Happy Meal Ethernet/sunhme", "8129/rtl8139"}},
        {PCI_SCSI, {"AIC-7860/aic7xxx", "53c810/ncr53c8xx"}},
        // One id in four rows: four results.
        {PCI_VIDEO, {"DC21030" + tgaName, "DC21030" + tgaName, "DC21030 (TGA)" + tgaName,
                     "TGA" + tgaName}},
        {PCI_SOUND, {"AudioPCI/es1370"}},
        {PciProbeKind(3), {}},
    };
    for (const KindCase &c : cases) {
        std::vector<PciProbeResult> results;
        int n = probePci(c.kind, &results);
        EXPECT_EQ(n, int(c.expected.size())) << c.kind;
        EXPECT_EQ(summary(results, c.kind), c.expected) << c.kind;
    }
}

// Here a device is picked by the class in its description and its candidates by name. A device of
// the right class with no known name still gives a result, "UNKNOWN/UNKNOWN", which the id list
// does not do. The three equal candidates of the AIC-7860 stay separate, and that is what stops
// the loader from choosing by itself.
TEST_F(PciTree, TextListMatchesClassesAndNames) {
    probeRoot = fixture("pcitext");
    KindCase cases[] = {
        {PCI_NET, {"DC21140/tulip", "3C590 10bT/3c59x", "UNKNOWN/UNKNOWN"}},
        {PCI_SCSI,
         {"AIC-7860/aic7xxx|AIC-7860/aic7xxx|AIC-7860/aic7xxx", "53c815/ncr53c8xx",
          "UNKNOWN/UNKNOWN"}},
        {PCI_VIDEO, {"Millennium II/Server:SVGA"}},
        {PCI_SOUND, {"ES1371/es1371"}},
    };
    for (const KindCase &c : cases) {
        std::vector<PciProbeResult> results;
        // Without "/proc/bus/pci/devices" the probe falls back to "/proc/pci".
        int n = probePci(c.kind, &results);
        EXPECT_EQ(n, int(c.expected.size())) << c.kind;
        EXPECT_EQ(summary(results, c.kind), c.expected) << c.kind;
    }
}

// Among the table names that occur in the description, the longest win, and ties are all kept in
// one result. "DC21040" and "DC21041" both have seven characters, so that text gives two
// candidates for a single device.
TEST_F(PciTree, TextNamesTakeEveryLongestMatchingRow) {
    struct Case {
        const char *description;
        std::string expected;
    } cases[] = {
        // "3C905 100bTX" and "3C905 100bT4" are as long as each other; only
        // names that occur count.
        {"Ethernet controller: 3Com 3C905 100bTX (rev 0).", "3C905 100bTX/3c59x"},
        {"Ethernet controller: DEC DC21140 Fast (rev 34).", "DC21140/tulip"},
        {"Ethernet controller: Digital DC21040 and DC21041 (rev 1).",
         "DC21040/tulip|DC21041/tulip"},
        {"Ethernet controller: Realtek 8139 (rev 16).", "8139/rtl8139"},
        {"Ethernet controller: Intel 82557 (rev 2)", "82557/eepro100"},
        {"Network controller: Compaq Netelligent 10/100 Dual (rev 1).",
         "Netelligent 10/100 Dual/tlan"},
        {"Ethernet controller: Totally New NIC (rev 1).", "UNKNOWN/UNKNOWN"},
    };
    for (const Case &c : cases) {
        // The smallest text that gets through the parser: the heading, a line for the device and
        // its indented description.
        std::string text = std::string("PCI devices found:\n  Bus  0, device   9, function  0:\n    ") +
                           c.description + "\n";
        std::vector<PciProbeResult> results;
        parsePciText(text, PCI_NET, &results);
        // An ASSERT, because the next line reads element 0 and must not run on an empty vector.
        ASSERT_EQ(results.size(), 1u) << c.description;
        EXPECT_EQ(summary(results, PCI_NET)[0], c.expected) << c.description;
    }
}

TEST_F(PciTree, ShapesThatMatchNothing) {
    const char *texts[] = {
        "",
        "Bus 0, device 1\n    Ethernet controller: DEC DC21140\n",  // before "PCI devices found:"
        "PCI devices found:\n  Bus  0, device   9, function  0:\n",  // no description line
        "PCI devices found:\n  Bus  0, device   9, function  0:\n    no colon here\n",
        "PCI devices found:\n  Bus  0, device   9, function  0:\n"
        "    Ethernet controller: Unknown vendor Unknown device (rev 0).\n"
        "      Vendor id=10b7 Device id=5900.\n",  // unterminated id: no candidate
    };
    // Paired with texts by index, so a new text needs its count at the same place. The last text
    // gives 1 because its class is recognised as a network card even though its name and id are
    // not.
    std::vector<size_t> counts = {0, 0, 0, 0, 1};
    for (size_t i = 0; i < sizeof texts / sizeof texts[0]; i++) {
        std::vector<PciProbeResult> results;
        parsePciText(texts[i], PCI_NET, &results);
        EXPECT_EQ(results.size(), counts[i]) << texts[i];
        if (!results.empty()) {
            EXPECT_EQ(results[0].names[0], "UNKNOWN");
        }
    }
    std::vector<PciProbeResult> results;
    // Going through the lines: "0000" has no id field, "10ec813" has seven characters, and the
    // next two are empty or blank. In the last one a tab separates the fields and the "x" after
    // the eighth character is ignored, leaving vendor 10ec and device 8139.
    parsePciDevices("0000\n0008 10ec813\n\n \t \n0010\t10ec8139x\n", PCI_NET, &results);
    ASSERT_EQ(results.size(), 1u);  // only the last line has 8 id characters
    EXPECT_EQ(results[0].modules[0], "rtl8139");
}

// -1 means that there was nothing to read, as opposed to 0 for a list without matching cards. The
// results stay empty, and the text probe called by itself answers the same way.
TEST_F(PciTree, NeitherFileGivesMinusOne) {
    qntest::TempDir empty;
    probeRoot = empty.path();
    std::vector<PciProbeResult> results;
    EXPECT_EQ(probePci(PCI_NET, &results), -1);
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(probePciText(PCI_NET, &results), -1);
}

// This machine's own list: every result must be a table row whose id the
// list really holds, and every such device must be found.
TEST_F(PciTree, ThisMachineFindsOnlyCardsItKnows) {
    std::string text;
    // probeRoot is empty in this test, so probePci reads the same real file as this line. A
    // machine without it skips the test instead of failing.
    if (!readWholeFile("/proc/bus/pci/devices", &text))
        GTEST_SKIP() << "this machine has no /proc/bus/pci/devices";
    // A multiset, because two equal cards must count twice.
    std::multiset<std::string> present;
    for (const std::string &line : splitLines(text)) {
        unsigned bus, ids;
        // The second field holds the vendor in its upper 16 bits and the device in the lower 16.
        // For example, 10ec8139 becomes "4332:33081", in decimal like the keys built from the
        // table rows below. Lines that do not give both numbers are left out.
        if (std::sscanf(line.c_str(), "%x %8x", &bus, &ids) == 2)
            present.insert(std::to_string(ids >> 16) + ":" + std::to_string(ids & 0xffff));
    }
    ASSERT_FALSE(present.empty());
    for (PciProbeKind kind : {PCI_NET, PCI_SCSI, PCI_VIDEO, PCI_SOUND}) {
        int count;
        const PciDeviceId *table = pciTableFor(kind, &count);
        // Counted by row, in the way the probe makes its results: one card whose id is in four
        // rows adds 4, and two equal cards with a single row add 2.
        size_t expected = 0;
        for (int i = 0; i < count; i++)
            expected += present.count(std::to_string(table[i].vendor) + ":" +
                                      std::to_string(table[i].device));
        std::vector<PciProbeResult> results;
        ASSERT_EQ(probePci(kind, &results), int(expected)) << kind;
        for (const PciProbeResult &r : results) {
            ASSERT_EQ(r.names.size(), 1u);
            // A result counts as known only if one and the same row has its name, its module and
            // an id that is present. Checking these separately would accept a name paired with the
            // module of another row.
            bool known = false;
            for (int i = 0; i < count; i++)
                known = known || (r.names[0] == table[i].name && r.modules[0] == table[i].module &&
                                  present.count(std::to_string(table[i].vendor) + ":" +
                                                std::to_string(table[i].device)));
            EXPECT_TRUE(known) << r.names[0];
        }
    }
}

// The row counts are fixed here on purpose, so adding or removing a table row means changing the
// number too. A kind without a table must give a null pointer and set count to 0, so that a loop
// over the rows does nothing.
TEST(PciTables, RowCountsAndModulesTheLoaderCannotLoad) {
    int count;
    struct Case {
        PciProbeKind kind;
        int rows;
    } cases[] = {{PCI_SCSI, 80}, {PCI_NET, 42}, {PCI_VIDEO, 111}, {PCI_SOUND, 3}};
    for (const Case &c : cases) {
        ASSERT_NE(pciTableFor(c.kind, &count), nullptr);
        EXPECT_EQ(count, c.rows) << c.kind;
    }
    EXPECT_EQ(pciTableFor(PciProbeKind(3), &count), nullptr);
    EXPECT_EQ(count, 0);

    // Every SCSI and network module is a driver-table row, except these.
    std::set<std::string> missing;
    for (PciProbeKind kind : {PCI_SCSI, PCI_NET}) {
        const PciDeviceId *table = pciTableFor(kind, &count);
        // findDriverIndex returns driverTableCount, one past the last index, when no row has the
        // name.
        for (int i = 0; i < count; i++)
            if (findDriverIndex(table[i].module) == driverTableCount)
                missing.insert(table[i].module);
    }
    // The sets must be equal, so the test fails when a new id row names a module the driver table
    // lacks, and also when one of these five gets a driver row. In the second case the name has to
    // be taken out of this list.
    EXPECT_EQ(missing, (std::set<std::string>{"dpt", "UNKNOWN", "unknown", "tr", "sunhme"}));

    // The video table names X servers and cards.
    const PciDeviceId *video = pciTableFor(PCI_VIDEO, &count);
    for (int i = 0; i < count; i++) {
        std::string server = video[i].module;
        // rfind with start position 0 can match only at the beginning, which makes it a test for
        // the prefix.
        EXPECT_TRUE(server == "UNKNOWN" || server.rfind("Server:", 0) == 0 ||
                    server.rfind("Card:", 0) == 0)
            << server;
    }
}

}  // namespace
