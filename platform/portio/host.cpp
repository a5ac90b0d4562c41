// PortIo on the machine's own ports: ioperm, in and out instructions, and
// nanosleep for the pauses.
#include "portio.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#if defined(__i386__) || defined(__x86_64__)
#include <sys/io.h>
// Decides whether HostPorts is built on the port calls of sys/io.h or on stubs that grant nothing.
#define QN_HAVE_PORTS 1
#else
#define QN_HAVE_PORTS 0
#endif

namespace qnportio {

namespace {

class HostPorts : public PortIo {
public:
    int ioperm(unsigned long from, unsigned long count, int turn_on) override {
#if QN_HAVE_PORTS
        return ::ioperm(from, count, turn_on);
#else
        // Fails the way a system call does, so a caller's usual check of -1 and errno covers this
        // case too.
        errno = ENOSYS;
        return -1;
#endif
    }

#if QN_HAVE_PORTS
    // The leading :: reaches the library function; without it the method would call itself.
    uint8_t inb(uint16_t port) override { return ::inb(port); }
    uint16_t inw(uint16_t port) override { return ::inw(port); }
    void outb(uint8_t value, uint16_t port) override { ::outb(value, port); }
    void outw(uint16_t value, uint16_t port) override { ::outw(value, port); }
#else
    // Without port instructions nothing is ever granted, so nothing is read.
    uint8_t inb(uint16_t) override { return 0xFF; }
    uint16_t inw(uint16_t) override { return 0xFFFF; }
    void outb(uint8_t, uint16_t) override {}
    void outw(uint16_t, uint16_t) override {}
#endif

    int open(const char *path, int flags) override { return ::open(path, flags); }
    int close(int fd) override { return ::close(fd); }

    // Splits the time because nanosleep wants less than a second in the nanosecond field: 2500000
    // becomes 2 s and 500000000 ns.
    void usleep(unsigned long microseconds) override {
        struct timespec left = {static_cast<time_t>(microseconds / 1000000),
                                static_cast<long>(microseconds % 1000000) * 1000};
        // nanosleep stores the unslept time in `left`, so after a signal the loop sleeps only the
        // remainder.
        while (nanosleep(&left, &left) == -1 && errno == EINTR) {
        }
    }
};

}  // namespace

// Built on the first call and shared by all callers, who must not delete it.
PortIo &portio_host() {
    static HostPorts ports;
    return ports;
}

}  // namespace qnportio
