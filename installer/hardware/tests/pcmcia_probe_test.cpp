// The PC Card controller probe on simulated port spaces: the controller
// kinds as a table, the exact register conversation, the known bridges of
// "/proc/pci" (which need no port access) and refused port rights.
#include "core/paths.h"
#include "hardware/pcmciaprobe.h"

#include "pcic.h"
#include "setting.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using qnportio::PortAccess;
using qnportio::SimPortSpace;

// Builds the simulated ports from a short text. In "i82365:0x83:0xff" the numbers are what the
// identification registers of socket 0 and socket 1 return; ",refused" makes the requests for port
// rights fail. The caller owns the space, whose access log starts out empty.
std::unique_ptr<SimPortSpace> space(const std::string &setting) {
    std::string error;
    auto made = qnportio::portio_space_from_setting(setting, &error);
    EXPECT_TRUE(made) << setting << ": " << error;
    return made;
}

// Turns a null answer into text, since a std::string must not be built from a null pointer. This
// way "no controller" can be compared and printed like the other answers.
std::string answerText(const char *answer) { return answer ? answer : "(none)"; }

// The accesses of one kind to one port.
int count(const SimPortSpace &ports, PortAccess::Kind kind, uint16_t port) {
    int n = 0;
    for (const PortAccess &a : ports.accesses())
        n += a.kind == kind && a.port == port;
    return n;
}

// Keeps a temporary root for tests that supply their own "/proc/pci" and clears probeRoot
// afterwards, so that it does not point into a deleted directory.
class PcmciaProbe : public ::testing::Test {
protected:
    void TearDown() override { probeRoot.clear(); }
    // A probe root whose "/proc/pci" holds `text`.
    void pciText(const std::string &text) {
        qntest::runCommand("mkdir -p " + qntest::shellQuote(root / "proc"));
        qntest::writeFile(root / "proc/pci", text);
        // Set once the file is in place. A test may call pciText again in a loop; the file is then
        // written again under the same root.
        probeRoot = root.path();
    }
    qntest::TempDir root;
};

// The i82365 test comes first, and the TCIC test runs only when it finds nothing. A recognised
// value at socket 0 is enough, whatever socket 1 returns, while 0xff at socket 0 ends the search
// even if socket 1 would answer 0x83.
TEST_F(PcmciaProbe, ControllerKindsOnTheirPorts) {
    struct Case {
        const char *setting, *answer;
        bool tcicAsked;  // the TCIC test ran
    } cases[] = {
        {"i82365:0x83:0x82", "i82365", false},
        {"i82365:0x83:0xff", "i82365", false},  // one socket
        {"i82365:0x8b", "i82365", false},       // a value without a name of its own
        {"i82365:0xff:0x83", "(none)", true},   // socket 0 ends the search
        {"i82365:0x85", "(none)", true},
        {"i82365:0x85,tcic", "TCIC", true},
        {"tcic", "TCIC", true},
        {"nothing", "(none)", true},
        {"garbage", "(none)", true},
    };
    for (const Case &c : cases) {
        // A new space for every case, because the log grows with each access and the counts below
        // must cover one probe.
        auto ports = space(c.setting);
        EXPECT_EQ(answerText(probePcmciaController(*ports)), c.answer) << c.setting;
        // The request for rights to port 0x240 marks the start of the TCIC test, so seeing it
        // exactly once means that the test ran.
        EXPECT_EQ(count(*ports, PortAccess::Ioperm, 0x240) == 1, c.tcicAsked) << c.setting;
        // No access may touch a port for which rights were not granted first; on real hardware
        // that would end the program.
        for (const PortAccess &a : ports->accesses())
            EXPECT_TRUE(a.permitted) << c.setting << ": " << qnportio::portio_describe(a);
    }
}

// The register number goes to 0x3e0 and its value is read from 0x3e1. Socket 0 is at register 0x00
// and socket 1 at 0x40. The write to port 0x80 is the delay, so that port needs rights of its own
// before the first access.
TEST_F(PcmciaProbe, I82365RegistersAreReadThroughTheIndexWithADelayAfterEachAccess) {
    auto ports = space("i82365:0x83:0xff");
    EXPECT_EQ(answerText(probeI82365(*ports)), "i82365");
    EXPECT_EQ(ports->text(),
              "ioperm 0x3e0 4 on = 0\n"
              "ioperm 0x80 1 on = 0\n"
              "outb 0x3e0 0x0\noutb 0x80 0x0\ninb 0x3e1 = 0x83\noutb 0x80 0x0\n"
              "outb 0x3e0 0x40\noutb 0x80 0x0\ninb 0x3e1 = 0xff\noutb 0x80 0x0\n");
}

// The steps in order: read the eight words from 0x240 to 0x24e, reset by writing 0x80 and then 0
// to 0x246, and note what 0x242 holds. That register must then read back 0 and after it 0xc3a5.
// Two different values are needed, since a port stuck at one value could pass a single check.
TEST_F(PcmciaProbe, TcicIsResetAndItsAddressRegisterMustHoldWhatIsWritten) {
    auto ports = space("tcic");
    EXPECT_EQ(answerText(probeTcic(*ports, 0x240)), "TCIC");
    EXPECT_EQ(ports->text(),
              "ioperm 0x240 16 on = 0\n"
              "ioperm 0x80 1 on = 0\n"
              "inw 0x240 = 0x0\ninw 0x242 = 0x0\ninw 0x244 = 0x0\ninw 0x246 = 0x800\n"
              "inw 0x248 = 0x0\ninw 0x24a = 0x0\ninw 0x24c = 0x0\ninw 0x24e = 0x0\n"
              "outw 0x246 0x80\noutw 0x246 0x0\n"
              "inw 0x242 = 0x0\noutw 0x242 0x0\ninw 0x242 = 0x0\n"
              "outw 0x242 0xc3a5\ninw 0x242 = 0xc3a5\n");
}

// A chip whose address register keeps a bit set: not a TCIC, and what the
// register held is put back.
class StickyAddress : public qnportio::SimTcic {
public:
    uint16_t read16(SimPortSpace &space, uint16_t offset) override {
        uint16_t v = SimTcic::read16(space, offset);
        // Offset 2 is port 0x242 when the chip sits at 0x240. Only reading is changed, so a
        // written 0 reads back as 0x100.
        return offset == 2 ? static_cast<uint16_t>(v | 0x0100) : v;
    }
};

TEST_F(PcmciaProbe, AnAddressRegisterThatDoesNotClearIsRestoredAndNoTcic) {
    SimPortSpace ports;
    StickyAddress chip;
    ports.attach(chip, 0x240, 16);
    EXPECT_EQ(probeTcic(ports, 0x240), nullptr);
    std::string text = ports.text();
    // The sequence is: read 0x100, write 0, read 0x100 again, so the register did not clear, and
    // write the first value back. Restoring matters because the ports may belong to some other
    // device.
    EXPECT_NE(text.find("inw 0x242 = 0x100\noutw 0x242 0x0\ninw 0x242 = 0x100\noutw 0x242 0x100\n"),
              std::string::npos)
        << text;
    // The second test value must not be written once the first check has failed.
    EXPECT_EQ(text.find("0xc3a5"), std::string::npos) << text;
}

// A bridge is recognised by its name or by its vendor and device ids as "/proc/pci" prints them.
TEST_F(PcmciaProbe, KnownBridgesAnswerWithoutAnyPortAccess) {
    const char *bridges[] = {"Cirrus Logic CL 6729",
                             "Vendor id=119b. Device id=1221.",
                             "Vendor id=1180. Device id=466.",
                             "Vendor id=10b3. Device id=b106.",
                             "Vendor id=1013. Device id=1110.",
                             "Vendor id=104c. Device id=ac12."};
    for (const char *bridge : bridges) {
        pciText(std::string("PCI devices found:\n  Bus  0, device  10, function  0:\n      ") +
                bridge + "\n");
        // With a TCIC on the ports, a probe that went on to them would answer "TCIC". The answer
        // "i82365" can therefore come only from the text, and the empty log confirms it.
        auto ports = space("tcic");
        EXPECT_EQ(answerText(probePcmciaController(*ports)), "i82365") << bridge;
        EXPECT_TRUE(ports->accesses().empty()) << bridge << "\n" << ports->text();
    }
    probeRoot = qntest::sourcePath("installer/hardware/tests/fixtures/pcmcia-bridge");
    auto ports = space("nothing");
    EXPECT_EQ(answerText(probePcmciaController(*ports)), "i82365");
    EXPECT_TRUE(ports->accesses().empty()) << ports->text();
}

// The near misses are a device id one higher than a known one and a name without its last digit.
// For the limit, the name has 20 characters: after 4076 blanks it ends exactly at byte 4096 and is
// found, after 4096 blanks it lies wholly outside.
TEST_F(PcmciaProbe, OtherPciTextsAndAMissingFileLeaveItToThePorts) {
    struct Case {
        std::string text;
        const char *answer;
    } cases[] = {
        {"", "TCIC"},
        {"Vendor id=1180. Device id=467.\nCirrus Logic CL 672\n", "TCIC"},
        // Only the first 4096 bytes are searched.
        {std::string(4096, ' ') + "Cirrus Logic CL 6729\n", "TCIC"},
        {std::string(4076, ' ') + "Cirrus Logic CL 6729\n", "i82365"},
    };
    for (const Case &c : cases) {
        pciText(c.text);
        auto ports = space("tcic");
        EXPECT_EQ(answerText(probePcmciaController(*ports)), c.answer) << c.text.size();
    }
    // A missing file is treated like a text without a known bridge: the port tests decide.
    probeRoot = (root / "nowhere");
    auto ports = space("tcic");
    EXPECT_EQ(answerText(probePcmciaController(*ports)), "TCIC");
}

// A refusal for the first controller does not stop the search, so rights for the TCIC ports are
// still requested. Comparing the whole log shows that nothing follows the two failed requests, not
// even the one for the delay port 0x80.
TEST_F(PcmciaProbe, RefusedPortRightsMeanNoControllerAndNoPortIsTouched) {
    for (const char *setting : {"i82365,refused", "tcic,refused", "garbage,refused"}) {
        auto ports = space(setting);
        EXPECT_EQ(probePcmciaController(*ports), nullptr) << setting;
        EXPECT_EQ(ports->text(), "ioperm 0x3e0 4 on = -1\nioperm 0x240 16 on = -1\n") << setting;
    }
}

}  // namespace
