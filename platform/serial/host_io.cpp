// SerialLineIo on the machine's real ports: termios, TIOCMGET/TIOCMSET and
// poll, timed by the monotonic clock.
#include "serial_line.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Hands each operation to the matching system call and returns its result with errno untouched.
// Only the waits add logic, resuming after a signal so that callers get the full time they asked
// for. The class holds no state, so a single shared instance serves every caller.
class HostIo : public SerialLineIo {
public:
    int open(const char *path, int flags) override { return ::open(path, flags); }
    int close(int fd) override { return ::close(fd); }
    int set_status_flags(int fd, int flags) override { return ::fcntl(fd, F_SETFL, flags); }
    int get_settings(int fd, struct termios *settings) override { return ::tcgetattr(fd, settings); }
    int set_settings(int fd, const struct termios *settings) override {
        return ::tcsetattr(fd, TCSANOW, settings);
    }
    int flush_input(int fd) override { return ::tcflush(fd, TCIFLUSH); }
    int get_modem_lines(int fd, int *lines) override { return ::ioctl(fd, TIOCMGET, lines); }
    int set_modem_lines(int fd, int lines) override { return ::ioctl(fd, TIOCMSET, &lines); }

    int wait_readable(int fd, int timeout_ms) override {
        // The deadline is fixed once: a 500 ms wait interrupted after 200 ms polls again for 300
        // ms, not 500.
        long long deadline = now_ms() + timeout_ms;
        for (;;) {
            struct pollfd p = {fd, POLLIN | POLLPRI, 0};
            long long left = deadline - now_ms();
            // A passed deadline must become 0, as poll takes a negative time-out to mean forever.
            int n = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
            if (n >= 0)
                return n > 0 ? 1 : 0;
            if (errno != EINTR)
                return -1;
        }
    }

    ssize_t read(int fd, void *buf, size_t count) override { return ::read(fd, buf, count); }
    ssize_t write(int fd, const void *buf, size_t count) override { return ::write(fd, buf, count); }

    long long now_ms() override {
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }

    void sleep_ms(int ms) override {
        // 1500 ms splits into 1 s and 500000000 ns, since nanosleep rejects a nanosecond part of a
        // full second or more. The unslept remainder is written back into left for the next round.
        struct timespec left = {ms / 1000, static_cast<long>(ms % 1000) * 1000000};
        while (nanosleep(&left, &left) == -1 && errno == EINTR) {
        }
    }
};

}  // namespace

SerialLineIo &serial_host_io() {
    static HostIo io;
    return io;
}
