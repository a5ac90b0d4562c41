// The built mouse tools on a real pseudo-terminal, the mouse played by the
// test on the far side: real opens, flushes, one-second waits and reads.
// The played mouse answers only the commands a tool waits on (0xF2 and
// 0xFF); acknowledgements of the others would race the tool's flushes.
#include "mousetools.h"
#include "probe_run.h"
#include "pty_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <iterator>
#include <ostream>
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
    std::string commands;  // the bytes sent, in order
};

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.tool;
}

// A literal's bytes, NULs and all.
template <size_t N>
std::string bytes(const char (&literal)[N]) {
    return std::string(literal, N - 1);
}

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
    EXPECT_EQ(mouse.heard(), c.commands);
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
    EXPECT_EQ(mouse.heard(), c.commands);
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
    EXPECT_EQ(mouse.heard(), c.commands);
}

// Started without standard input, output or error (`mousident 1>&-`, as a
// script or daemon may start it), a tool's device must not take the free
// descriptor: the mouse hears its command bytes and nothing else, and
// answers or a message that cannot be written are a failure, as on a full
// disk. With standard error closed as well there is no one to tell.
TEST_P(MouseProgram, StartedWithStandardDescriptorsClosed) {
    const Case &c = GetParam();
    struct Closed {
        std::vector<int> fds;
        const char *output;
        int status;
        const char *err;
    } table[] = {
        {{0}, "", 0, ""},
        {{1}, "", 1, ": cannot write the answers: Bad file descriptor\n"},
        {{2}, "/dev/full", 1, ""},
        {{0, 1, 2}, "", 1, ""},
    };
    for (const Closed &closed : table) {
        SCOPED_TRACE(::testing::PrintToString(closed.fds));
        PtyPeer mouse(playMouse);
        if (mouse.path().empty())
            GTEST_SKIP() << "no pseudo-terminals";
        probetest::Start start;
        start.closed = closed.fds;
        start.output = closed.output;
        probetest::Run r = probetest::runProgram(toolPath(c.tool), {mouse.path()}, start);
        EXPECT_EQ(r.status, closed.status);
        EXPECT_EQ(r.err, *closed.err ? c.tool + std::string(closed.err) : "");
        if (closed.fds == std::vector<int>{0})
            EXPECT_EQ(r.out, c.printed);
        EXPECT_EQ(mouse.heard(), c.commands);
    }
}

// Settings of the far side's line, as the tool found them.
struct LineSettings {
    explicit LineSettings(int fd) { ok = tcgetattr(fd, &t) == 0; }
    bool operator==(const LineSettings &o) const {
        return ok && o.ok && t.c_iflag == o.t.c_iflag && t.c_oflag == o.t.c_oflag && t.c_cflag == o.t.c_cflag &&
               t.c_lflag == o.t.c_lflag;
    }
    bool ok;
    struct termios t;
};

// Standard output a pipe whose reader has gone (as after `| grep -q FA`
// has matched): the tool still takes the mouse through its whole sequence
// and puts the line back as it found it, then says that the answers could
// not be written.
TEST_P(MouseProgram, ReaderThatGoesAway) {
    const Case &c = GetParam();
    PtyPeer mouse(playMouse, "", nullptr, PtyPeer::Settings::KernelDefaults);
    if (mouse.path().empty())
        GTEST_SKIP() << "no pseudo-terminals";
    LineSettings before(mouse.held_fd());
    probetest::Start start;
    start.readerGone = true;
    probetest::Run r = probetest::runProgram(toolPath(c.tool), {mouse.path()}, start);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string(c.tool) + ": cannot write the answers: Broken pipe\n");
    EXPECT_EQ(mouse.heard(), c.commands);
    EXPECT_TRUE(LineSettings(mouse.held_fd()) == before);
}

#define RESET_PRINTED "<FA>device type=00(   0)\n<FA><AA>reset response=00(   0)\n<FA>device type=00(   0)\n"
#define RESET_SENT "\xF5\xF2\xFF\xF2"

const Case TOOLS[] = {
    {"mousident", "<FA>device type=00(   0)\n", bytes("\xF2")},
    {"mousreset", RESET_PRINTED, bytes(RESET_SENT)},
    {"mouswhel", RESET_PRINTED "<FA>device type=03(   3)\n<FA>device type=03(   3)\n",
     bytes(RESET_SENT "\xF3\xC8\xF3\x64\xF3\x50\xF2\xF2")},
    {"mousarm", RESET_PRINTED "<FA>device type=00(   0)\n<FA>device type=00(   0)\n",
     bytes(RESET_SENT "\xE6\xE8" "\0" "\xE8\x03\xE8\x02\xE8\x01\xE6\xE8\x03\xE8\x01\xE8\x02\xE8\x03"
                      "\xF6\xE6\xF4\xF3\x64\xE8\x03\xF2\xF2")},
};

INSTANTIATE_TEST_SUITE_P(Tools, MouseProgram, ::testing::ValuesIn(TOOLS),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.tool); });

// An interrupt, termination or hang-up once the tool has begun talking to
// the mouse: the sequence is completed (a mouse left after its reset or
// half-way through a protocol switch is in no known state), the line is
// put back, and then the signal ends the tool as it would have at once.
struct Stop {
    const char *tool;
    int signal;
};

void PrintTo(const Stop &stop, std::ostream *os) {
    *os << stop.tool << " " << sigabbrev_np(stop.signal);
}

class MouseProgramStopped : public ::testing::TestWithParam<Stop> {};

TEST_P(MouseProgramStopped, AfterItsFirstQuery) {
    const Stop &stop = GetParam();
    const Case &c = *std::find_if(std::begin(TOOLS), std::end(TOOLS),
                                  [&stop](const Case &t) { return std::string(t.tool) == stop.tool; });
    PtyPeer mouse(playMouse, "", nullptr, PtyPeer::Settings::KernelDefaults);
    if (mouse.path().empty())
        GTEST_SKIP() << "no pseudo-terminals";
    LineSettings before(mouse.held_fd());
    probetest::Start start;
    start.whileRunning = [&mouse, &stop](pid_t pid) {
        // Far beyond what any run needs; the program's own bound follows.
        for (int i = 0; i < 60 * 100 && mouse.heard().find('\xF2') == std::string::npos; i++)
            usleep(10 * 1000);
        kill(pid, stop.signal);
    };
    probetest::Run r = probetest::runProgram(toolPath(c.tool), {mouse.path()}, start);
    EXPECT_EQ(r.status, 128 + stop.signal);
    EXPECT_EQ(r.out, c.printed);
    EXPECT_EQ(mouse.heard(), c.commands);
    EXPECT_TRUE(LineSettings(mouse.held_fd()) == before);
}

// An interrupt as the tool starts: whether it comes before the tool holds
// signals or before its first command, the mouse hears nothing and the line
// is as it was; should it come later, the whole sequence is sent. Never
// anything in between.
TEST(MouseProgramStoppedAtOnce, NothingOrTheWholeSequence) {
    const Case &c = TOOLS[3];
    PtyPeer mouse(playMouse, "", nullptr, PtyPeer::Settings::KernelDefaults);
    if (mouse.path().empty())
        GTEST_SKIP() << "no pseudo-terminals";
    LineSettings before(mouse.held_fd());
    probetest::Start start;
    start.whileRunning = [](pid_t pid) { kill(pid, SIGINT); };
    probetest::Run r = probetest::runProgram(toolPath(c.tool), {mouse.path()}, start);
    EXPECT_EQ(r.status, 128 + SIGINT);
    std::string heard = mouse.heard();
    EXPECT_TRUE(heard.empty() || heard == c.commands) << ::testing::PrintToString(heard);
    EXPECT_TRUE(LineSettings(mouse.held_fd()) == before);
}

INSTANTIATE_TEST_SUITE_P(Signals, MouseProgramStopped,
                         ::testing::Values(Stop{"mousident", SIGINT}, Stop{"mousarm", SIGINT},
                                           Stop{"mousarm", SIGTERM}, Stop{"mousarm", SIGHUP}),
                         [](const ::testing::TestParamInfo<Stop> &info) {
                             return std::string(info.param.tool) + "_" + sigabbrev_np(info.param.signal);
                         });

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
