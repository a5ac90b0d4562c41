// The built mouse tools on a real pseudo-terminal, the mouse played by the
// test on the far side: real opens, flushes, one-second waits and reads.
// The played mouse answers only the commands a tool waits on (0xF2 and
// 0xFF); acknowledgements of the others would race the tool's flushes.
#include "mousetools.h"
#include "probe_run.h"
#include "pty_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

std::string toolPath(const std::string &tool) {
    return std::string(QN_MOUSE_BIN) + "/" + tool;
}

// Answers a reset and the type query; after sample rates 200, 100, 80 it
// is a wheel mouse.
std::string playMouse(const std::string &heard) {
    unsigned char last = static_cast<unsigned char>(heard.back());
    if (last == 0xFF)
        return "\xFA\xAA" + std::string(1, '\0');
    if (last != 0xF2)
        return "";
    bool wheel = heard.find("\xF3\xC8\xF3\x64\xF3\x50") != std::string::npos;
    return std::string("\xFA") + (wheel ? '\x03' : '\x00');
}

struct Case {
    const char *tool;
    const char *printed;
    size_t sent;
};

class MouseProgram : public ::testing::TestWithParam<Case> {};

TEST_P(MouseProgram, OnAPseudoTerminal) {
    const Case &c = GetParam();
    PtyPeer mouse(playMouse);
    if (mouse.path().empty())
        GTEST_SKIP() << "no pseudo-terminals";
    probetest::Run r = probetest::runProgram(toolPath(c.tool), {mouse.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.printed);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(mouse.heard().size(), c.sent);
}

const char XOFF = 0x13;

// The same mouse on a line in the kernel's default settings (output flow
// control on, canonical input, echo), as a serial port or pseudo-terminal
// is before anyone sets it: an XOFF is on the line before the tool starts,
// and another follows the reset's answer. A tool that left the line as it
// found it would be stopped at its first write for ever, or hear no lone
// answer byte; each must end with its usual answers and put the line's
// settings back.
TEST_P(MouseProgram, OnATerminalInItsDefaultSettings) {
    const Case &c = GetParam();
    auto xoffAfterReset = [](const std::string &heard) {
        std::string answer = playMouse(heard);
        return static_cast<unsigned char>(heard.back()) == 0xFF ? answer + XOFF : answer;
    };
    PtyPeer mouse(xoffAfterReset, std::string(1, XOFF), nullptr, PtyPeer::Settings::KernelDefaults);
    if (mouse.path().empty())
        GTEST_SKIP() << "no pseudo-terminals";
    struct termios before, after;
    ASSERT_EQ(tcgetattr(mouse.held_fd(), &before), 0);
    ASSERT_TRUE(before.c_iflag & IXON);
    probetest::Run r = probetest::runProgram(toolPath(c.tool), {mouse.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.printed);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(mouse.heard().size(), c.sent);
    ASSERT_EQ(tcgetattr(mouse.held_fd(), &after), 0);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
}

// Answers that cannot be written (standard output on a full disk) are no
// success: the tool still takes the mouse through its whole sequence, then
// says so on standard error and ends with status 1.
TEST_P(MouseProgram, AnswersThatCannotBeWrittenAreAFailure) {
    const Case &c = GetParam();
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    PtyPeer mouse(playMouse);
    if (mouse.path().empty())
        GTEST_SKIP() << "no pseudo-terminals";
    probetest::Run r = probetest::runProgram(toolPath(c.tool), {mouse.path()}, {}, "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string(c.tool) + ": cannot write the answers: No space left on device\n");
    EXPECT_EQ(mouse.heard().size(), c.sent);
}

#define RESET_PRINTED "<FA>device type=00(   0)\n<FA><AA>reset response=00(   0)\n<FA>device type=00(   0)\n"

INSTANTIATE_TEST_SUITE_P(
    Tools, MouseProgram,
    ::testing::Values(Case{"mousident", "<FA>device type=00(   0)\n", 1},
                      Case{"mousreset", RESET_PRINTED, 4},
                      Case{"mouswhel", RESET_PRINTED "<FA>device type=03(   3)\n<FA>device type=03(   3)\n", 12},
                      Case{"mousarm", RESET_PRINTED "<FA>device type=00(   0)\n<FA>device type=00(   0)\n", 31}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.tool); });

// A mouse that, once it has heard a command, floods the line with
// acknowledgements as fast as the line takes them. It gives up after
// `limit` bytes, so that a tool that would read for ever fails the test
// instead of hanging it.
PtyPeer::Stream flood(size_t limit) {
    return [limit, sent = size_t(0)](const std::string &heard) mutable {
        size_t n = heard.empty() ? 0 : std::min<size_t>(256, limit - sent);
        sent += n;
        return std::string(n, '\xFA');
    };
}

TEST(MouseProgramFlood, EndsWithABoundedAnswer) {
    PtyPeer mouse([](const std::string &) { return std::string(); }, "", flood(200 * 1000));
    if (mouse.path().empty())
        GTEST_SKIP() << "no pseudo-terminals";
    probetest::Run r = probetest::runProgram(toolPath("mousident"), {mouse.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::string acks;
    for (int i = 0; i < MOUSE_ACKS_MAX; i++)
        acks += "<FA>";
    EXPECT_EQ(r.out.substr(0, 400), acks + "device type=FA(  -6)\n");
}

TEST(MouseProgramErrors, DeviceThatDoesNotExist) {
    probetest::Run r = probetest::runProgram(toolPath("mousreset"), {"/nonexistent/mouse"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "mousreset: cannot open /nonexistent/mouse: No such file or directory\n");
}

}  // namespace
