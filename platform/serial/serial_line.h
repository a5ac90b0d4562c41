// The serial-line operations the port probes make, behind one interface: the
// host implementation calls termios and the modem-control ioctls on a real
// port; tests substitute a pseudo-terminal with a simulated device and a
// virtual clock. Every call answers like the system call it stands for
// (-1 with errno set on failure).
#pragma once

#include <sys/types.h>
#include <termios.h>

// Modem-control line bits, as TIOCMGET and TIOCMSET carry them.
enum : int {
    SERIAL_LINE_DTR = 0x002,
    SERIAL_LINE_RTS = 0x004,
    SERIAL_LINE_CTS = 0x020,
    SERIAL_LINE_CD = 0x040,
    SERIAL_LINE_RI = 0x080,
    SERIAL_LINE_DSR = 0x100,
};

class SerialLineIo {
public:
    virtual ~SerialLineIo() = default;

    virtual int open(const char *path, int flags) = 0;
    virtual int close(int fd) = 0;
    virtual int set_status_flags(int fd, int flags) = 0;  // fcntl F_SETFL
    virtual int get_settings(int fd, struct termios *settings) = 0;
    virtual int set_settings(int fd, const struct termios *settings) = 0;  // at once
    virtual int flush_input(int fd) = 0;  // tcflush TCIFLUSH: drops what came in unread
    virtual int get_modem_lines(int fd, int *lines) = 0;
    virtual int set_modem_lines(int fd, int lines) = 0;
    // 1 when readable or exceptional, 0 after the time-out, -1 on error.
    virtual int wait_readable(int fd, int timeout_ms) = 0;
    virtual ssize_t read(int fd, void *buf, size_t count) = 0;
    virtual ssize_t write(int fd, const void *buf, size_t count) = 0;

    // The clock every wait of a probe is measured on.
    virtual long long now_ms() = 0;
    virtual void sleep_ms(int ms) = 0;
};

// The machine's own serial ports and monotonic clock.
SerialLineIo &serial_host_io();
