// The PC Card controller models, the noisy bus, the spaces a setting
// describes with their record file, and how a program chooses its ports.
#include "pcic.h"
#include "portio.h"
#include "setting.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using namespace qnportio;

// A file that cannot be opened gives an empty string, which then fails the comparison in the test.
std::string fileText(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Register r of a socket through the index and data ports.
uint8_t pcicRead(PortIo &ports, unsigned socket, unsigned r) {
    ports.outb(static_cast<uint8_t>(socket * 64 + r), 0x3e0);
    return ports.inb(0x3e1);
}

// Two values are given, so sockets 0 and 1 exist and 2 and 3 do not. Without the ioperm call every
// access would be dropped before it reached the chip.
TEST(SimI82365, SocketsRegistersAndTheIndex) {
    SimPortSpace space;
    SimI82365 chip({0x83, 0x88});
    space.attach(chip, 0x3e0, 2);
    ASSERT_EQ(space.ioperm(0x3e0, 2, 1), 0);

    EXPECT_EQ(pcicRead(space, 0, 0), 0x83);
    EXPECT_EQ(pcicRead(space, 1, 0), 0x88);
    EXPECT_EQ(pcicRead(space, 2, 0), 0xff);  // no third socket
    // The last pcicRead selected socket 2, register 0, so the index is 128.
    EXPECT_EQ(space.inb(0x3e0), 2 * 64);     // the index reads back

    // 0x45 is 69, that is 1 * 64 + 5.
    space.outb(0x45, 0x3e0);  // socket 1, register 5
    space.outb(0x5a, 0x3e1);
    EXPECT_EQ(chip.reg(1, 5), 0x5a);
    EXPECT_EQ(pcicRead(space, 1, 5), 0x5a);
    // 0x40 is 64, which is register 0 of socket 1.
    space.outb(0x40, 0x3e0);  // the identification is read only
    space.outb(0x11, 0x3e1);
    EXPECT_EQ(pcicRead(space, 1, 0), 0x88);
    // 0x85 is 133, that is 2 * 64 + 5.
    space.outb(0x85, 0x3e0);  // a missing socket keeps nothing
    space.outb(0x11, 0x3e1);
    EXPECT_EQ(pcicRead(space, 2, 5), 0xff);
}

TEST(SimTcic, WordsResetAndTheAddressRegister) {
    SimPortSpace space;
    SimTcic chip;
    space.attach(chip, 0x240, 16);
    ASSERT_EQ(space.ioperm(0x240, 16, 1), 0);

    // 0xffff is what an unclaimed port gives, so any other value shows that the chip answers at
    // all eight words.
    for (uint16_t offset = 0; offset < 16; offset += 2)
        EXPECT_NE(space.inw(static_cast<uint16_t>(0x240 + offset)), 0xffff) << offset;
    space.outw(0xc3a5, 0x242);
    EXPECT_EQ(space.inw(0x242), 0xc3a5);
    EXPECT_EQ(space.inb(0x242), 0xa5);  // bytes of the word
    EXPECT_EQ(space.inb(0x243), 0xc3);
    // The odd port is the high byte, so 0xc3a5 becomes 0x12a5 and the low byte stays.
    space.outb(0x12, 0x243);
    EXPECT_EQ(space.inw(0x242), 0x12a5);

    // Bit 0x80 resets the chip and the zero written next does not, so the count stops at 1 and the
    // address word loses its 0x12a5.
    space.outw(0x80, 0x246);
    space.outw(0, 0x246);
    EXPECT_EQ(chip.resets(), 1u);
    EXPECT_EQ(space.inw(0x242), 0);
    space.outb(0x80, 0x246);  // a byte write resets too
    EXPECT_EQ(chip.resets(), 2u);
}

// Reads a long run of bytes because a forbidden value might come up only late in the sequence.
TEST(SimNoiseBus, NeverAnswersLikeAChipAnEmptySlotOrAFloatingBus) {
    SimPortSpace space;
    SimNoiseBus bus;
    space.attach(bus, 0, 0xffff);
    ASSERT_EQ(space.ioperm(0, 0x10000, 1), 0);
    bool varied = false;
    uint8_t first = space.inb(0x3e1);
    for (int i = 0; i < 4000; i++) {
        uint8_t b = space.inb(static_cast<uint16_t>(i));
        EXPECT_NE(b, 0x00);
        EXPECT_NE(b, 0xff);
        // The mask catches the whole range 0x80 to 0x8f.
        EXPECT_NE(b & 0xf0, 0x80) << int(b);
        varied = varied || b != first;
        // This bus has no read16 of its own, so the word is made of two noise bytes; as neither is
        // 0xff, it cannot look like a floating port.
        EXPECT_NE(space.inw(0x240), 0xffff);
    }
    EXPECT_TRUE(varied);
}

// The floating values 0xff and 0xffff stand for a device that is absent, so each row also checks
// that nothing extra was attached. The value 138 in one row is decimal for 0x8a and shows that
// both notations are read.
TEST(PortSpaceSetting, DescriptionsBuildTheirDevices) {
    struct Case {
        const char *setting;
        uint8_t socket0, socket1;  // identification registers at 0x3e0
        uint16_t tcicWord;         // at 0x240
        int iopermResult;
    } cases[] = {
        {"nothing", 0xff, 0xff, 0xffff, 0},       {"i82365", 0x83, 0x83, 0xffff, 0},
        {"i82365:0x82", 0x82, 0xff, 0xffff, 0},   {"i82365:0x85:138", 0x85, 0x8a, 0xffff, 0},
        {"tcic", 0xff, 0xff, 0x0000, 0},          {"i82365:0x84,tcic", 0x84, 0xff, 0x0000, 0},
        {"tcic,refused", 0xff, 0xff, 0xffff, -1},
    };
    for (const Case &c : cases) {
        std::string error;
        std::unique_ptr<SimPortSpace> space = portio_space_from_setting(c.setting, &error);
        ASSERT_TRUE(space) << c.setting << ": " << error;
        // The range starts at 0x240 and 0x240 + 0x1a2 is 0x3e2, so it ends at 0x3e1 and covers
        // both controllers. With "refused" the call fails, and the reads below then give all ones
        // although the TCIC is attached.
        EXPECT_EQ(space->ioperm(0x240, 0x1a2, 1), c.iopermResult) << c.setting;
        EXPECT_EQ(pcicRead(*space, 0, 0), c.socket0) << c.setting;
        EXPECT_EQ(pcicRead(*space, 1, 0), c.socket1) << c.setting;
        EXPECT_EQ(space->inw(0x240), c.tcicWord) << c.setting;
    }

    std::string error;
    auto noisy = portio_space_from_setting("garbage", &error);
    ASSERT_TRUE(noisy);
    noisy->ioperm(0x3e0, 2, 1);
    uint8_t id = pcicRead(*noisy, 0, 0);
    EXPECT_TRUE(id != 0xff && (id & 0xf0) != 0x80) << int(id);
}

// Each row breaks one rule. An empty setting and a doubled comma both yield an empty word,
// "i82365:" has an empty value, and the last row gives five values for four sockets.
TEST(PortSpaceSetting, BadDescriptionsAreRefusedWithTheirReason) {
    struct Case {
        const char *setting, *reason;
    } cases[] = {
        {"", "unknown word \"\""},
        {"pcic", "unknown word \"pcic\""},
        {"i82365,,tcic", "unknown word \"\""},
        {"tcic:3", "\"tcic\" takes no values"},
        {"i82365:0x100", "bad identification value \"0x100\""},
        {"i82365:-1", "bad identification value \"-1\""},
        {"i82365:", "bad identification value \"\""},
        {"i82365:0x83x", "bad identification value \"0x83x\""},
        {"i82365:1:2:3:4:5", "i82365 has at most 4 sockets"},
    };
    for (const Case &c : cases) {
        std::string error;
        EXPECT_FALSE(portio_space_from_setting(c.setting, &error)) << c.setting;
        EXPECT_EQ(error, c.reason) << c.setting;
    }
}

TEST(PortSpaceSetting, TheRecordFileGetsEveryAccessAsItHappens) {
    // An array, not a pointer to a literal, because mkstemp writes the chosen name over the X
    // characters.
    char path[] = "/tmp/portio-record-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::string error;
        auto space = portio_space_from_setting("i82365:0x83", &error);
        ASSERT_TRUE(space);
        ASSERT_TRUE(space->record_to(path));
        space->ioperm(0x3e0, 4, 1);
        pcicRead(*space, 0, 0);
        // Compared while the space is still open, so it passes only if each line reaches the file
        // at once and not when the space is destroyed. Socket 0, register 0 makes the index
        // written 0x0.
        EXPECT_EQ(fileText(path), "ioperm 0x3e0 4 on = 0\noutb 0x3e0 0x0\ninb 0x3e1 = 0x83\n");
    }
    // The directory does not exist, and opening for append creates only the file, never its
    // directory.
    EXPECT_FALSE(SimPortSpace().record_to("/nonexistent/dir/record"));
    unlink(path);
}

// Each choice is made once per process, so each case runs in a child.
TEST(PortSelection, TheSettingChoosesAndTestRunsNeverGetTheMachinesPorts) {
    char path[] = "/tmp/portio-select-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The parent needs only the name: the child opens the file again through the record variable.
    close(fd);
    // Without the variable the simulated choice is an empty space.
    EXPECT_EXIT(
        {
            unsetenv(PORTIO_SIM_VARIABLE);
            setenv(PORTIO_RECORD_VARIABLE, path, 1);
            PortIo &ports = portio_simulated();
            std::exit(ports.ioperm(0x3e0, 4, 1) == 0 && ports.inb(0x3e1) == 0xff ? 3 : 1);
        },
        ::testing::ExitedWithCode(3), "");
    // Two lines show that the child's calls went to a simulated space, where port 0x3e1 floats
    // because nothing is attached.
    EXPECT_EQ(fileText(path), "ioperm 0x3e0 4 on = 0\ninb 0x3e1 = 0xff\n");

    // Exit code 3 means that all checks in the child held, and 1 that one failed. Changes to the
    // environment stay in the child, so each case sets the variables it needs. Comparing the
    // addresses shows that a second call gives the same object and does not build a new space.
    EXPECT_EXIT(
        {
            setenv(PORTIO_SIM_VARIABLE, "tcic", 1);
            unsetenv(PORTIO_RECORD_VARIABLE);
            PortIo &ports = portio_selected();
            ports.ioperm(0x240, 16, 1);
            std::exit(ports.inw(0x240) == 0 && &ports == &portio_selected() ? 3 : 1);
        },
        ::testing::ExitedWithCode(3), "");

    // A bad description: one line, and every call fails.
    EXPECT_EXIT(
        {
            setenv(PORTIO_SIM_VARIABLE, "tcic:1", 1);
            PortIo &ports = portio_simulated();
            bool failed = ports.ioperm(0x240, 16, 1) == -1 && errno == EIO &&
                          ports.inw(0x240) == 0xffff && ports.open("/dev/port", 0) == -1;
            std::exit(failed ? 3 : 1);
        },
        ::testing::ExitedWithCode(3),
        "portio: port space setting \"tcic:1\": \"tcic\" takes no values\n");

    // A path is a served space's socket: nobody serves it here.
    EXPECT_EXIT(
        {
            setenv(PORTIO_SIM_VARIABLE, "/nonexistent/ports.sock", 1);
            PortIo &ports = portio_selected();
            std::exit(ports.ioperm(0x240, 16, 1) == -1 && errno == EIO ? 3 : 1);
        },
        ::testing::ExitedWithCode(3), "simulated port space /nonexistent/ports.sock");
    unlink(path);
}

}  // namespace
