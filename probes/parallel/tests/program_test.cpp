// The built lptsniff, run as a user runs it, against a peripheral the test
// serves: QN_PORTIO_SIM points the program at this process's simulated port
// space, so no machine port is ever touched.
#include "ieee1284.h"
#include "lpt_fixtures.h"
#include "portserver.h"
#include "probe_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

using qnportio::PortAccess;
using qnportio::SimIeee1284Peripheral;
using qnportio::SimPortServer;
using qnportio::SimPortSpace;

using Result = probetest::Run;

class LptsniffProgram : public ::testing::Test {
protected:
    // Runs the built program with `args` and the variable set to `socket`.
    Result run(const std::vector<std::string> &args, const std::string &socket) {
        return probetest::runProgram(LPTSNIFF_PATH, args,
                                     {std::string(qnportio::PORTIO_SIM_VARIABLE) + "=" + socket});
    }

    // Serves a peripheral that behaves as `b` at /dev/lp1 and runs the
    // program on that port; `nibbles` gets the count the peripheral sent.
    Result probeLp1(const SimIeee1284Peripheral::Behaviour &b, long *nibbles = nullptr) {
        SimPortSpace space;
        space.add_node("/dev/lp1");
        SimIeee1284Peripheral printer(b);
        space.attach(printer, 0x378, 3);
        SimPortServer server(space, dir_ / "ports");
        Result r = run({"/dev/lp1"}, server.path());
        if (nibbles)
            *nibbles = printer.nibbles_sent();
        return r;
    }

    qntest::TempDir dir_;  // the served space's socket
};

TEST_F(LptsniffProgram, PrinterTheTestServes) {
    SimPortSpace space;
    space.add_node("/dev/lp1");
    SimIeee1284Peripheral::Behaviour b;
    b.device_id = lptfix::deviceId("MFG:Acme;MDL:X1;CLS:PRINTER;");
    b.answer_us = 300;
    SimIeee1284Peripheral printer(b);
    space.attach(printer, 0x378, 3);
    SimPortServer server(space, dir_ / "ports");

    Result r = run({"/dev/lp1x"}, server.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, lptfix::lptText("/dev/lp1", {{"MFG", "Acme"}, {"MDL", "X1"}, {"CLS", "PRINTER"}}));

    std::vector<PortAccess> seen = server.accesses();
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(qnportio::portio_describe(seen[0]), "open /dev/lp1 = ok");
    EXPECT_EQ(qnportio::portio_describe(seen[1]), "ioperm 0x378 8 on = 0");
    EXPECT_EQ(qnportio::portio_describe(seen.back()), "ioperm 0x378 8 off = 0");
    for (const PortAccess &a : seen)
        EXPECT_TRUE(a.permitted) << qnportio::portio_describe(a);
}

// A peripheral that answers every nibble handshake and never says it is
// done: the program stops at the length the ID announces (11: the two length
// bytes and "MFG:Acme;") and prints the record. The peripheral goes silent
// after 2,000 bytes, so that a program that does not stop fails here
// instead of running for ever.
TEST_F(LptsniffProgram, PeripheralThatNeverStopsSending) {
    SimIeee1284Peripheral::Behaviour b;
    b.device_id = lptfix::deviceId("MFG:Acme;");
    b.endless = true;
    b.answers = 2 + 4 * 2000;
    long nibbles = 0;
    Result r = probeLp1(b, &nibbles);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, lptfix::lptText("/dev/lp1", {{"MFG", "Acme"}}));
    EXPECT_EQ(nibbles, 2 * 11);
}

// A Device ID longer than lptsniff's 256-byte buffer is read to its end
// (450 bytes of text and the two length bytes: 904 nibbles); the bytes past
// the buffer are counted, not stored, and the record holds the pairs of the
// bytes stored.
TEST_F(LptsniffProgram, LongDeviceIdIsReadToItsEnd) {
    SimIeee1284Peripheral::Behaviour b;
    const std::string des(450 - 14, 'x');
    b.device_id = lptfix::deviceId("MFG:Acme;DES:" + des + ";");
    ASSERT_EQ(b.device_id.size(), 452u);
    long nibbles = 0;
    Result r = probeLp1(b, &nibbles);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, lptfix::lptText("/dev/lp1", {{"MFG", "Acme"}, {"DES", ""}}));
    EXPECT_EQ(nibbles, 2 * 452);
}

// Keys and values from the peripheral reach the terminal with every control
// character shown as "\xHH" and the record still one line per field.
TEST_F(LptsniffProgram, DeviceTextCannotSteerTheTerminal) {
    SimIeee1284Peripheral::Behaviour b;
    b.device_id = lptfix::deviceId("MFG:Ac \x1B[31m me;MDL:X1\r\n   BUS            :  \"FAKE\";\x1B]0;t\x07:\x9B" "2J;"
                                   "DES:abc\xE2\x80\xAEgpj.exe;");
    Result r = probeLp1(b);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, lptfix::lptText("/dev/lp1", {{"MFG", "Ac \\x1B[31m me"},
                                                  {"MDL", "X1\\x0D\\x0A   BUS            :  \"FAKE\""},
                                                  {"\\x1B]0;t\\x07", "\\x9B" "2J"},
                                                  {"DES", "abc\\xE2\\x80\\xAEgpj.exe"}}));
}

// A NUL byte in a key or a value is one more character of the ID: the
// text after it is kept, and the NUL printed as "\x00".
TEST_F(LptsniffProgram, NulBytesKeepTheRestOfTheText) {
    SimIeee1284Peripheral::Behaviour b;
    b.device_id = lptfix::deviceId(std::string("MFG:Ac\0me;M\0DL:\0X1;CMD:PCL\0", 27));
    Result r = probeLp1(b);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, lptfix::lptText("/dev/lp1", {{"MFG", "Ac\\x00me"}, {"M\\x00DL", "\\x00X1"}, {"CMD", ""}}));
}

TEST_F(LptsniffProgram, FailuresAsAUserSeesThem) {
    SimPortSpace space;
    space.add_node("/dev/lp0");
    space.refuse_ioperm(EPERM);  // not the superuser
    SimPortServer server(space, dir_ / "ports");

    Result refused = run({"/dev/lp0"}, server.path());
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "ERROR - could not probe port /dev/lp0\n");

    Result usage = run({}, server.path());
    EXPECT_EQ(usage.status, 1);
    EXPECT_EQ(usage.err, "Usage:   lptsniff <port dev>\n   where  <port dev> is /dev/lp[012]\n\n");

    Result missing = run({"/dev/lp2"}, server.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "ERROR - could not probe port /dev/lp2\n");
}

// Started without standard input, output or error (`lptsniff /dev/lp1
// 1>&-`), the program's connection to the port must not take the free
// descriptor: the record or the error line is then not sent to the port
// (a printer), and a record that cannot be written is a failure, as for
// serprobe. With standard error closed as well there is no one to tell.
TEST_F(LptsniffProgram, StartedWithStandardDescriptorsClosed) {
    struct Closed {
        std::vector<int> fds;
        bool refused;  // the port refuses the rights: the probe fails
        int status;
        const char *err;
    } table[] = {
        {{0}, false, 0, ""},
        {{1}, false, 1, "lptsniff: cannot write the result: Bad file descriptor\n"},
        {{1}, true, 1, "ERROR - could not probe port /dev/lp1\n"},
        {{2}, true, 1, ""},
        {{0, 1, 2}, false, 1, ""},
    };
    for (const Closed &closed : table) {
        SCOPED_TRACE(::testing::PrintToString(closed.fds) + (closed.refused ? " refused" : ""));
        SimPortSpace space;
        space.add_node("/dev/lp1");
        if (closed.refused)
            space.refuse_ioperm(EPERM);
        SimIeee1284Peripheral::Behaviour b;
        b.device_id = lptfix::deviceId("MFG:Acme;MDL:X1;");
        SimIeee1284Peripheral printer(b);
        space.attach(printer, 0x378, 3);
        SimPortServer server(space, dir_ / "ports");
        probetest::Start start;
        start.env = {std::string(qnportio::PORTIO_SIM_VARIABLE) + "=" + server.path()};
        start.closed = closed.fds;
        Result r = probetest::runProgram(LPTSNIFF_PATH, {"/dev/lp1"}, start);
        EXPECT_EQ(r.status, closed.status);
        EXPECT_EQ(r.err, closed.err);
        if (closed.fds == std::vector<int>{0})
            EXPECT_EQ(r.out, lptfix::lptText("/dev/lp1", {{"MFG", "Acme"}, {"MDL", "X1"}}));
        // The server takes one connection after another: once a call of
        // ours is answered, all the program sent has been heard.
        qnportio::portio_connect(server.path())->usleep(0);
        EXPECT_EQ(server.refused(), std::vector<std::string>());
    }
}

// A space that is not there: the program fails, it never falls back to the
// machine's ports.
TEST_F(LptsniffProgram, UnreachableSpaceNeverMeansRealPorts) {
    Result r = run({"/dev/lp1"}, dir_ / "nobody-serves-this");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "portio: simulated port space " + (dir_ / "nobody-serves-this") +
                         ": No such file or directory\n"
                         "ERROR - could not probe port /dev/lp1\n");
}

}  // namespace
