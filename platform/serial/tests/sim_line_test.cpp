// The simulated serial line: virtual time, modem lines seen in order, data
// through the real pseudo-terminal.
#include "sim_devices.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <stdexcept>

namespace {

// Notes each line change with its virtual time and answers received bytes in angle brackets 100 ms
// later. It holds DSR on, so that the host has a device line to read.
class Recorder : public SimDevice {
public:
    int status_lines() const override { return SERIAL_LINE_DSR; }
    void lines_changed(SimSerialLine &line, int before, int after) override {
        seen.push_back({line.now(), after});
    }
    void received(SimSerialLine &line, const std::string &bytes) override {
        got += bytes;
        line.send("<" + bytes + ">", 100);
    }
    std::vector<std::pair<long long, int>> seen;
    std::string got;
};

// Turns the constructor's exception into a null pointer, which lets each test skip where there are
// no pseudo-terminals. The device must outlive the line, which keeps a reference to it.
std::unique_ptr<SimSerialLine> makeLine(SimDevice &device) {
    try {
        return std::make_unique<SimSerialLine>(device);
    } catch (const std::runtime_error &) {
        return nullptr;
    }
}

// Reads the settings, changes them and writes them back, as a host program would. This logs an
// Open and a Settings event before the test proper begins.
int openRaw(SimSerialLine &line, const std::string &path) {
    int fd = line.open(path.c_str(), O_RDWR | O_NOCTTY);
    struct termios t;
    line.get_settings(fd, &t);
    cfmakeraw(&t);
    line.set_settings(fd, &t);
    return fd;
}

TEST(SimSerialLine, LinesTimeAndData) {
    Recorder dev;
    auto line = makeLine(dev);
    if (!line)
        GTEST_SKIP() << "no pseudo-terminals";
    int fd = openRaw(*line, line->port_path());
    ASSERT_GE(fd, 0);

    int lines = -1;
    EXPECT_EQ(line->get_modem_lines(fd, &lines), 0);
    EXPECT_EQ(lines, SERIAL_LINE_DSR);
    // CD is not the host's to drive, so the device sees DTR alone. No time has passed yet, hence
    // the 0 in its record.
    line->set_modem_lines(fd, SERIAL_LINE_DTR | SERIAL_LINE_CD);
    line->sleep_ms(200);
    line->set_modem_lines(fd, SERIAL_LINE_DTR | SERIAL_LINE_RTS);
    ASSERT_EQ(dev.seen.size(), 2u);
    EXPECT_EQ(dev.seen[0], std::make_pair(0LL, static_cast<int>(SERIAL_LINE_DTR)));
    EXPECT_EQ(dev.seen[1], std::make_pair(200LL, static_cast<int>(SERIAL_LINE_DTR | SERIAL_LINE_RTS)));

    EXPECT_EQ(line->write(fd, "hi", 2), 2);
    EXPECT_EQ(dev.got, "hi");
    // The answer starts 100 ms later: a 50 ms wait times out, virtually.
    EXPECT_EQ(line->wait_readable(fd, 50), 0);
    EXPECT_EQ(line->now(), 250);
    // The write was at 200 ms, so the first byte is due at 300. The wait may last until 500 but
    // stops as soon as that byte arrives.
    EXPECT_EQ(line->wait_readable(fd, 250), 1);
    EXPECT_EQ(line->now(), 300);
    std::string answer;
    char c;
    while (line->wait_readable(fd, 250) == 1 && line->read(fd, &c, 1) == 1)
        answer += c;
    EXPECT_EQ(answer, "<hi>");
    // The four characters come at 300, 308, 316 and 324 ms. The last wait finds nothing and runs
    // its full 250 ms, ending at 574.
    EXPECT_EQ(line->now(), 300 + 3 * SimSerialLine::kByteMs + 250);
}

TEST(SimSerialLine, SevenBitLinesDropTheTopBit) {
    // The bytes are 0xC1, 0xC2 and so on, at 0 ms, 10 ms and onwards. Without their top bit they
    // read 0x41 and 0x42.
    SimStreamDevice dev([](uint64_t i) { return static_cast<unsigned char>(0xC1 + i); }, 10);
    auto line = makeLine(dev);
    if (!line)
        GTEST_SKIP() << "no pseudo-terminals";
    int fd = openRaw(*line, line->port_path());
    struct termios t;
    line->get_settings(fd, &t);
    t.c_cflag = (t.c_cflag & ~CSIZE) | CS7;
    line->set_settings(fd, &t);
    ASSERT_EQ(line->wait_readable(fd, 5), 1);
    unsigned char c[2];
    ASSERT_EQ(line->read(fd, c, 1), 1);
    EXPECT_EQ(c[0], 0x41);
    ASSERT_EQ(line->wait_readable(fd, 15), 1);
    ASSERT_EQ(line->read(fd, c, 1), 1);
    EXPECT_EQ(c[0], 0x42);
    // The first byte was ready at 0 ms and cost no time. The second wait could have run to 15 but
    // ended with the byte at 10.
    EXPECT_EQ(line->now(), 10);
}

// What the device sent up to now is dropped by an input flush; what it
// sends later is not.
TEST(SimSerialLine, InputFlushDropsWhatHasArrived) {
    Recorder dev;
    auto line = makeLine(dev);
    if (!line)
        GTEST_SKIP() << "no pseudo-terminals";
    int fd = openRaw(*line, line->port_path());
    line->send("ab", 0, 1);
    // "a" is due at 0 and "b" at 1. "c" would follow at 9 at the earliest, but its own delay puts
    // it at 10, so it is still queued when the flush runs at 1 ms.
    line->send("c", 10);
    line->sleep_ms(1);
    EXPECT_EQ(line->flush_input(fd), 0);
    ASSERT_EQ(line->events().back().kind, SimLineEvent::Flush);
    EXPECT_EQ(line->events().back().bytes, "ab");
    ASSERT_EQ(line->wait_readable(fd, 100), 1);
    char c = 0;
    ASSERT_EQ(line->read(fd, &c, 1), 1);
    EXPECT_EQ(c, 'c');
    // A descriptor the line never handed out is refused, not passed on to the system.
    EXPECT_EQ(line->flush_input(fd + 1000), -1);
}

// A port that carries 8 bits only refuses a 7-bit setting and keeps its own.
TEST(SimSerialLine, EightBitsOnlyRefusesSevenBits) {
    // The base class will do as a device here: its hooks do nothing and it drives no lines.
    SimDevice quiet;
    auto line = makeLine(quiet);
    if (!line)
        GTEST_SKIP() << "no pseudo-terminals";
    line->set_eight_bits_only(true);
    // Raw mode asks for 8 bits, so this first setting is accepted even on such a port.
    int fd = openRaw(*line, line->port_path());
    struct termios t;
    line->get_settings(fd, &t);
    t.c_cflag = (t.c_cflag & ~CSIZE) | CS7;
    EXPECT_EQ(line->set_settings(fd, &t), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(line->host_data_bits(), 8);
}

TEST(SimSerialLine, OpensOnlyItsOwnPath) {
    SimDevice quiet;
    auto line = makeLine(quiet);
    if (!line)
        GTEST_SKIP() << "no pseudo-terminals";
    // A path the line does not know fails at once and is never looked up on the machine, so the
    // result does not depend on its real ports.
    EXPECT_EQ(line->open("/dev/ttyS0", O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
    line->add_alias("/dev/modem");
    int fd = line->open("/dev/modem", O_RDWR | O_NOCTTY);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(line->set_modem_lines(fd + 1000, 0), -1);
    EXPECT_EQ(line->close(fd), 0);
    // The first close forgot the descriptor, so the second is refused from the line's own list.
    // Passing it on could close an unrelated file that had been given the same number.
    EXPECT_EQ(line->close(fd), -1);
    ASSERT_GE(line->events().size(), 2u);
    // The refused open left no event, so the first one is the successful open, under its alias and
    // not the pseudo-terminal's path.
    EXPECT_EQ(line->events().front().kind, SimLineEvent::Open);
    EXPECT_EQ(line->events().front().bytes, "/dev/modem");
}

}  // namespace
