// The built serprobe program on a real pseudo-terminal, through the host
// serial layer: a pseudo-terminal has no modem lines, so the device's answer
// is waiting on the line before the probe starts.
#include "pnp_fixtures.h"
#include "probe_run.h"
#include "pty_peer.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using Result = probetest::Run;

Result runProgram(std::vector<std::string> args) {
    return probetest::runProgram(SERPROBE_PATH, std::move(args));
}

// A pseudo-terminal in raw mode with the device's answer already queued.
struct WaitingLine : PtyPeer {
    explicit WaitingLine(const std::string &answer)
        : PtyPeer([](const std::string &) { return std::string(); }, answer) {}
};

TEST(SerprobeProgram, PortThatDoesNotExist) {
    Result r = runProgram({"/nonexistent/ttyS0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ERROR - could not probe port /nonexistent/ttyS0\n");
}

TEST(SerprobeProgram, DefaultPortIsDevModem) {
    struct stat st;
    if (lstat("/dev/modem", &st) == 0)
        GTEST_SKIP() << "/dev/modem exists here; the test will not probe a real port";
    Result r = runProgram({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ERROR - could not probe port /dev/modem\n");
}

TEST(SerprobeProgram, MouseOnAPseudoTerminal) {
    WaitingLine line("M");
    if (line.path().empty())
        GTEST_SKIP() << "no pseudo-terminals";
    Result r = runProgram({line.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, pnpfix::legacyText(line.path(), "MOUSE"));
}

TEST(SerprobeProgram, PnpModemOnAPseudoTerminal) {
    WaitingLine line(pnpfix::pnpId(pnpfix::MODEM_FIELDS, true, true));
    if (line.path().empty())
        GTEST_SKIP() << "no pseudo-terminals";
    Result r = runProgram({line.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, pnpfix::pnpText(line.path(), pnpfix::MODEM_RECORD));

    // The probe put the line settings back as it found them.
    struct termios t;
    ASSERT_EQ(tcgetattr(line.held_fd(), &t), 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    EXPECT_NE(cfgetospeed(&t), static_cast<speed_t>(B1200));
}

// The device played on the far side of a real pseudo-terminal while the
// built program probes it. A pseudo-terminal carries no DTR or RTS, and it
// refuses a second change to 7 data bits, so these runs also show that the
// probe goes on in 8 bits there and runs every later test.
using ScriptedDevice = PtyPeer;

// What the probe writes when every step runs and none finds a device: "AT"
// between the plug-and-play passes, the ATI9 query, the legacy modem test.
const char ALL_STEPS[] = "AT\rATI9\rAT\r";

// Nothing answers: every step runs, then the probe fails.
TEST(SerprobeProgram, SilentPseudoTerminal) {
    ScriptedDevice device([](const std::string &) { return std::string(); });
    if (device.path().empty())
        GTEST_SKIP() << "no pseudo-terminals";
    Result r = runProgram({device.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ERROR - could not probe port " + device.path() + "\n");
    EXPECT_EQ(device.heard(), ALL_STEPS);
}

// A Hayes modem without ATI9: it echoes what it hears, answers "AT" with OK
// and any other command with ERROR. The legacy modem test finds it.
TEST(SerprobeProgram, HayesModemWithoutAti9OnAPseudoTerminal) {
    size_t done = 0;
    std::string command;
    ScriptedDevice device([&done, &command](const std::string &heard) {
        std::string answer;
        for (; done < heard.size(); done++) {
            char c = heard[done];
            answer += c;
            if (c != '\r') {
                command += c;
                continue;
            }
            answer += command == "AT" ? "\r\nOK\r\n" : "\r\nERROR\r\n";
            command.clear();
        }
        return answer;
    });
    if (device.path().empty())
        GTEST_SKIP() << "no pseudo-terminals";
    Result r = runProgram({device.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, pnpfix::legacyText(device.path(), "MODEM"));
    EXPECT_EQ(device.heard(), ALL_STEPS);
}

// A plug-and-play mouse that wakes late: its identification comes only
// after the first pass has given up (the "AT" between the passes marks that
// moment here), so the second pass, run in 8 bits, reads it.
TEST(SerprobeProgram, LatePnpMouseOnAPseudoTerminal) {
    ScriptedDevice device([](const std::string &heard) {
        return heard == "AT\r" ? pnpfix::pnpId(pnpfix::MOUSE_FIELDS, false, false) : std::string();
    });
    if (device.path().empty())
        GTEST_SKIP() << "no pseudo-terminals";
    Result r = runProgram({device.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, pnpfix::pnpText(device.path(), {{"PNP REVISION", "1.0"},
                                                     {"MANUFACTURER", "PNP"},
                                                     {"MODEL", "0F0C"},
                                                     {"CLASS", "MOUSE"}}));
    EXPECT_EQ(device.heard(), "AT\r");
}

// A plug-and-play modem whose description (valid id and checksum) would move
// the cursor up, erase lines, recolour and retitle the administrator's
// terminal: each control character is printed as "\xHH".
TEST(SerprobeProgram, DeviceTextCannotSteerTheTerminal) {
    WaitingLine line(pnpfix::pnpId("USR3031\\\\MODEM\\\\\x1B[5A\x1B[2K\x1B[31m\x1B]0;t\x07", false, true));
    if (line.path().empty())
        GTEST_SKIP() << "no pseudo-terminals";
    Result r = runProgram({line.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, pnpfix::pnpText(line.path(), {{"PNP REVISION", "1.0"},
                                                   {"MANUFACTURER", "USR"},
                                                   {"MODEL", "3031"},
                                                   {"CLASS", "MODEM"},
                                                   {"DESCRIPTION", "\\x1B[5A\\x1B[2K\\x1B[31m\\x1B]0;t\\x07"}}));
    EXPECT_EQ(r.out.find('\x1B'), std::string::npos);
}

// A NUL byte in an identification's text is one more character of it: the
// text after it is kept, and the NUL printed as "\x00"; a field that begins
// with one is no empty field.
TEST(SerprobeProgram, NulBytesKeepTheRestOfTheText) {
    const std::string nul(1, '\0');
    struct Case {
        std::string fields;
        std::vector<std::pair<std::string, std::string>> printed;
    } cases[] = {
        {"USR3031\\\\MODEM\\\\Ac" + nul + "me 56K",
         {{"CLASS", "MODEM"}, {"DESCRIPTION", "Ac\\x00me 56K"}}},
        {"USR3031\\0000" + nul + "001\\" + nul + "MODEM\\PNPC107\\" + nul,
         {{"SERIAL NUMBER", "0000\\x00001"},
          {"CLASS", "\\x00MODEM"},
          {"PNP COMPATIBLE", "PNPC107"},
          {"DESCRIPTION", "\\x00"}}},
    };
    for (const Case &c : cases) {
        WaitingLine line(pnpfix::pnpId(c.fields, false, true));
        if (line.path().empty())
            GTEST_SKIP() << "no pseudo-terminals";
        Result r = runProgram({line.path()});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        std::vector<std::pair<std::string, std::string>> fields = {
            {"PNP REVISION", "1.0"}, {"MANUFACTURER", "USR"}, {"MODEL", "3031"}};
        fields.insert(fields.end(), c.printed.begin(), c.printed.end());
        EXPECT_EQ(r.out, pnpfix::pnpText(line.path(), fields));
    }
}

TEST(SerprobeProgram, ResultThatCannotBeWrittenIsAFailure) {
    WaitingLine line("M");
    if (line.path().empty())
        GTEST_SKIP() << "no pseudo-terminals";
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    Result r = probetest::runProgram(SERPROBE_PATH, {line.path()}, {}, "/dev/full");
    EXPECT_EQ(r.status, 1);
}

// Started without standard input, output or error (`serprobe /dev/ttyS0
// 2>&-`), the port must not take the free descriptor: neither the record
// nor the error line reaches the device, and a record that cannot be
// written is a failure.
TEST(SerprobeProgram, StartedWithStandardDescriptorsClosed) {
    struct Closed {
        std::vector<int> fds;
        const char *answer;  // what the device has waiting: a mouse, or nothing
        int status;
        const char *err;
        const char *heard;
    } table[] = {
        {{0}, "M", 0, "", ""},
        {{1}, "M", 1, "serprobe: cannot write the result: Bad file descriptor\n", ""},
        {{2}, "", 1, "", ALL_STEPS},
        {{0, 1, 2}, "M", 1, "", ""},
    };
    for (const Closed &closed : table) {
        SCOPED_TRACE(::testing::PrintToString(closed.fds));
        WaitingLine line(closed.answer);
        if (line.path().empty())
            GTEST_SKIP() << "no pseudo-terminals";
        probetest::Start start;
        start.closed = closed.fds;
        Result r = probetest::runProgram(SERPROBE_PATH, {line.path()}, start);
        EXPECT_EQ(r.status, closed.status);
        EXPECT_EQ(r.err, closed.err);
        if (closed.fds == std::vector<int>{0})
            EXPECT_EQ(r.out, pnpfix::legacyText(line.path(), "MOUSE"));
        EXPECT_EQ(line.heard(), closed.heard);
    }
}

}  // namespace
