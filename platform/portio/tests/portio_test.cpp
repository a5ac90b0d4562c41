// The port layer: the simulated space and its record, a space served to a
// client over its socket, the IEEE 1284 peripheral's answers, and the host
// calls that can run without touching a port.
#include "ieee1284.h"
#include "portserver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

using namespace qnportio;

// Two 8-bit registers and one 16-bit register, remembering what was written.
class Registers : public SimPortDevice {
public:
    uint8_t regs[2] = {0x12, 0x34};
    uint16_t wide = 0xBEEF;
    uint8_t read8(SimPortSpace &, uint16_t offset) override { return offset < 2 ? regs[offset] : 0; }
    void write8(SimPortSpace &, uint16_t offset, uint8_t value) override {
        if (offset < 2)
            regs[offset] = value;
    }
    uint16_t read16(SimPortSpace &space, uint16_t offset) override {
        return offset == 4 ? wide : SimPortDevice::read16(space, offset);
    }
    void write16(SimPortSpace &space, uint16_t offset, uint16_t value) override {
        if (offset == 4)
            wide = value;
        else
            SimPortDevice::write16(space, offset, value);
    }
};

TEST(SimPortSpace, RightsDevicesAndTheRecord) {
    SimPortSpace space;
    Registers dev;
    space.attach(dev, 0x300, 6);

    // Without rights nothing reaches the device.
    EXPECT_EQ(space.inb(0x300), 0xFF);
    space.outb(0x55, 0x300);
    EXPECT_EQ(dev.regs[0], 0x12);

    EXPECT_EQ(space.ioperm(0x300, 8, 1), 0);
    EXPECT_EQ(space.inb(0x300), 0x12);
    EXPECT_EQ(space.inw(0x300), 0x3412);  // two 8-bit registers, low byte first
    space.outw(0xA1B2, 0x300);
    EXPECT_EQ(dev.regs[0], 0xB2);
    EXPECT_EQ(dev.regs[1], 0xA1);
    space.outw(0x1234, 0x304);
    EXPECT_EQ(space.inw(0x304), 0x1234);
    EXPECT_EQ(space.inb(0x307), 0xFF);  // nobody there: a floating bus
    space.usleep(1000);
    EXPECT_EQ(space.ioperm(0x300, 8, 0), 0);
    EXPECT_EQ(space.inb(0x301), 0xFF);

    EXPECT_EQ(space.text(),
              "inb 0x300 = 0xff (not permitted)\n"
              "outb 0x300 0x55 (not permitted)\n"
              "ioperm 0x300 8 on = 0\n"
              "inb 0x300 = 0x12\n"
              "inw 0x300 = 0x3412\n"
              "outw 0x300 0xa1b2\n"
              "outw 0x304 0x1234\n"
              "inw 0x304 = 0x1234\n"
              "inb 0x307 = 0xff\n"
              "sleep 1000\n"
              "ioperm 0x300 8 off = 0\n"
              "inb 0x301 = 0xff (not permitted)\n");
    // One microsecond an access, and the pause.
    EXPECT_EQ(space.accesses().back().at_us, 1008);
    EXPECT_EQ(space.now_us(), 1009);
}

TEST(SimPortSpace, RefusedRightsAndDeviceFiles) {
    SimPortSpace space;
    EXPECT_EQ(space.ioperm(0xFFFC, 8, 1), -1);
    EXPECT_EQ(errno, EINVAL);
    space.refuse_ioperm(EPERM);
    EXPECT_EQ(space.ioperm(0x378, 8, 1), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_FALSE(space.permitted(0x378));

    space.add_node("/dev/lp1");
    space.add_node("/dev/lp2", EACCES);
    EXPECT_EQ(space.open("/dev/lp0", O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(space.open("/dev/lp2", O_RDWR), -1);
    EXPECT_EQ(errno, EACCES);
    int fd = space.open("/dev/lp1", O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(space.close(fd), 0);
    EXPECT_EQ(space.close(fd), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST(ServedPortSpace, AClientSeesTheSpaceInItsOrder) {
    char dir[] = "/tmp/portio-test.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string socket = std::string(dir) + "/ports";
    {
        SimPortSpace space;
        Registers dev;
        space.attach(dev, 0x3E0, 6);
        space.add_node("/dev/port device");
        SimPortServer server(space, socket);

        std::unique_ptr<PortIo> ports = portio_connect(socket);
        EXPECT_EQ(ports->ioperm(0x3E0, 6, 1), 0);
        ports->outb(0x77, 0x3E1);
        EXPECT_EQ(ports->inb(0x3E1), 0x77);
        ports->outw(0xCAFE, 0x3E4);
        EXPECT_EQ(ports->inw(0x3E4), 0xCAFE);
        ports->usleep(50);
        EXPECT_EQ(ports->ioperm(0xFFFF, 2, 1), -1);
        EXPECT_EQ(errno, EINVAL);
        int fd = ports->open("/dev/port device", O_RDWR);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(fcntl(fd, F_GETFD), FD_CLOEXEC);  // a real descriptor of its own
        EXPECT_EQ(ports->close(fd), 0);
        EXPECT_EQ(ports->open("/dev/missing", O_RDWR), -1);
        EXPECT_EQ(errno, ENOENT);
        EXPECT_EQ(ports->open("/dev/two\nlines", O_RDWR), -1);

        EXPECT_EQ(server.text(),
                  "ioperm 0x3e0 6 on = 0\n"
                  "outb 0x3e1 0x77\n"
                  "inb 0x3e1 = 0x77\n"
                  "outw 0x3e4 0xcafe\n"
                  "inw 0x3e4 = 0xcafe\n"
                  "sleep 50\n"
                  "ioperm 0xffff 2 on = -1\n"
                  "open /dev/port device = ok\n"
                  "close = 0\n"
                  "open /dev/missing = -1\n");
        EXPECT_EQ(server.accesses().back().error, ENOENT);
    }
    rmdir(dir);
}

// No space at the socket: calls fail and read all ones, nothing reaches the
// machine's ports.
TEST(ServedPortSpace, AnUnreachableSpaceFailsEveryCall) {
    std::unique_ptr<PortIo> ports = portio_connect("/nonexistent/portio.socket");
    testing::internal::CaptureStderr();
    EXPECT_EQ(ports->ioperm(0x378, 8, 1), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(ports->inb(0x379), 0xFF);
    EXPECT_EQ(ports->inw(0x379), 0xFFFF);
    EXPECT_EQ(ports->open("/dev/lp1", O_RDWR), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "portio: simulated port space /nonexistent/portio.socket: No such file or directory\n");
}

// The negotiation as the peripheral answers it, step by step: event 1 to 6
// of IEEE 1284 for a Device ID request, the first nibble, termination.
TEST(Ieee1284Peripheral, AnswersTheHostEdges) {
    SimPortSpace space;
    SimIeee1284Peripheral::Behaviour b;
    b.device_id = std::string("\x00\x03", 2) + "\xA5";
    b.answer_us = 10;
    SimIeee1284Peripheral printer(b);
    space.attach(printer, 0x378, 3);
    ASSERT_EQ(space.ioperm(0x378, 8, 1), 0);

    EXPECT_EQ(space.inb(0x379), 0xD8);  // idle printer: not busy, selected, no fault
    space.outb(0x04, 0x378);
    space.outb(0x04, 0x37A);  // nSelectIn high
    space.outb(0x06, 0x37A);  // nAutoFd low
    EXPECT_EQ(space.inb(0x379), 0xD8);  // the answer takes 10 us
    space.usleep(10);
    EXPECT_EQ(space.inb(0x379) & 0x78, 0x38);
    space.outb(0x07, 0x37A);  // nStrobe low latches the request
    space.outb(0x06, 0x37A);
    space.outb(0x04, 0x37A);  // nAutoFd high
    space.usleep(10);
    EXPECT_EQ(printer.requested(), 0x04);
    EXPECT_EQ(space.inb(0x379) & 0x68, 0x40);  // PError and nFault low: data, nAck high

    space.outb(0x06, 0x37A);  // host ready for a nibble
    space.usleep(10);
    // Low nibble of 0x00 first.
    EXPECT_EQ(space.inb(0x379), 0x80);
    space.outb(0x04, 0x37A);
    space.usleep(10);
    EXPECT_EQ(space.inb(0x379) & 0x40, 0x40);
    EXPECT_EQ(printer.nibbles_sent(), 1);

    space.outb(0x0C, 0x37A);  // nSelectIn low: termination
    space.usleep(10);
    EXPECT_EQ(space.inb(0x379) & 0x80, 0);
    space.outb(0x0E, 0x37A);
    space.usleep(10);
    EXPECT_EQ(space.inb(0x379) & 0x80, 0x80);
    space.outb(0x0C, 0x37A);
    space.usleep(10);
    EXPECT_EQ(space.inb(0x379), 0xD8);
}

TEST(Ieee1284Peripheral, AnOldPrinterNeverAnswers) {
    SimPortSpace space;
    SimIeee1284Peripheral::Behaviour b;
    b.negotiates = false;
    SimIeee1284Peripheral printer(b);
    space.attach(printer, 0x278, 3);
    ASSERT_EQ(space.ioperm(0x278, 8, 1), 0);
    space.outb(0x04, 0x27A);
    space.outb(0x06, 0x27A);
    space.usleep(20000);
    EXPECT_EQ(space.inb(0x279), 0xD8);
}

// The host side makes the real calls; none of these reaches a port.
TEST(HostPorts, CallsThatTouchNoPort) {
    PortIo &host = portio_host();
    // Beyond the port space; a kernel built without port rights says ENOSYS.
    EXPECT_EQ(host.ioperm(0x10000, 8, 1), -1);
    EXPECT_TRUE(errno == EINVAL || errno == ENOSYS) << errno;
    EXPECT_EQ(host.open("/nonexistent/lp0", O_RDWR | O_NONBLOCK), -1);
    EXPECT_EQ(errno, ENOENT);
    int fd = host.open("/dev/null", O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(host.close(fd), 0);
    host.usleep(1);
}

// Without the variable a program gets the host's ports.
TEST(HostPorts, SelectedWithoutTheVariableIsTheHost) {
    if (std::getenv(PORTIO_SIM_VARIABLE))
        GTEST_SKIP() << "the test environment sets " << PORTIO_SIM_VARIABLE;
    EXPECT_EQ(&portio_selected(), &portio_host());
}

}  // namespace
