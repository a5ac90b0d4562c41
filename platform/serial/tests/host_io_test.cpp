// The host serial-line layer on a real pseudo-terminal.
#include "serial_line.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Owns the master side for one test. The path stays empty when the pseudo-terminal could not be
// set up, which the test takes as its sign to skip.
struct Pty {
    int master = -1;
    std::string path;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0)
            path = ptsname(master);
    }
    ~Pty() {
        if (master >= 0)
            close(master);
    }
};

TEST(HostSerialIo, SettingsAndDataOnAPseudoTerminal) {
    Pty pty;
    if (pty.path.empty())
        GTEST_SKIP() << "no pseudo-terminals";
    SerialLineIo &io = serial_host_io();
    int fd = io.open(pty.path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY);
    ASSERT_GE(fd, 0);
    // The port was opened with O_NONBLOCK; setting the flags to 0 clears it. The descriptor itself
    // is asked next, so a call that merely reports success would not pass.
    EXPECT_EQ(io.set_status_flags(fd, 0), 0);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);

    struct termios t;
    ASSERT_EQ(io.get_settings(fd, &t), 0);
    cfmakeraw(&t);
    // CS7 is a setting the pseudo-terminal does not keep, two stop bits and 1200 baud are ones it
    // does, so reading them back shows both outcomes.
    t.c_cflag = (t.c_cflag & ~CSIZE) | CS7 | CSTOPB;
    cfsetospeed(&t, B1200);
    ASSERT_EQ(io.set_settings(fd, &t), 0);
    struct termios back;
    ASSERT_EQ(io.get_settings(fd, &back), 0);
    // A pseudo-terminal keeps 8 data bits; the rest of the settings hold.
    EXPECT_EQ(back.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_NE(back.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(cfgetospeed(&back), static_cast<speed_t>(B1200));

    // Pseudo-terminals have no modem lines: the calls fail, cleanly.
    int lines = 0;
    EXPECT_EQ(io.get_modem_lines(fd, &lines), -1);
    EXPECT_EQ(io.set_modem_lines(fd, SERIAL_LINE_DTR), -1);

    long long before = io.now_ms();
    EXPECT_EQ(io.wait_readable(fd, 30), 0);
    // Only a lower bound is checked, since a busy machine may wake the test later.
    EXPECT_GE(io.now_ms() - before, 30);

    ASSERT_EQ(write(pty.master, "Q", 1), 1);
    EXPECT_EQ(io.wait_readable(fd, 5000), 1);
    char c = 0;
    EXPECT_EQ(io.read(fd, &c, 1), 1);
    EXPECT_EQ(c, 'Q');

    // An input flush drops what came in unread.
    ASSERT_EQ(write(pty.master, "junk", 4), 4);
    // Waiting first makes sure the bytes have arrived. A flush before that could find nothing and
    // leave them to turn up afterwards.
    EXPECT_EQ(io.wait_readable(fd, 5000), 1);
    EXPECT_EQ(io.flush_input(fd), 0);
    EXPECT_EQ(io.wait_readable(fd, 0), 0);

    EXPECT_EQ(io.write(fd, "AT\r", 3), 3);
    // The zeroed buffer ends the three bytes read as a string. Raw mode lets the carriage return
    // through unchanged.
    char buf[8] = {};
    ASSERT_EQ(read(pty.master, buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "AT\r");
    EXPECT_EQ(io.close(fd), 0);
}

TEST(HostSerialIo, ClockAndMissingPorts) {
    SerialLineIo &io = serial_host_io();
    long long before = io.now_ms();
    io.sleep_ms(20);
    EXPECT_GE(io.now_ms() - before, 20);
    EXPECT_EQ(io.open("/nonexistent/ttyS0", O_RDWR | O_NONBLOCK | O_NOCTTY), -1);
    // The reason for the failure has to reach the caller through errno, not just the -1.
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
