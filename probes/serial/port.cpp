// Port handling for serprobe: opening, the 1200-baud line settings, the
// modem-control lines and the byte-at-a-time reads every probe step makes.
#include "port.h"

#include <cerrno>
#include <fcntl.h>

int open_serial(SerialLineIo &io, const char *path) {
    // Without O_NONBLOCK the open would wait for carrier; reads must block.
    // O_NOCTTY keeps the port from becoming our controlling terminal.
    int fd = io.open(path, O_RDWR | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    if (io.set_status_flags(fd, 0) != 0) {
        io.close(fd);
        return -1;
    }
    return fd;
}

int set_serial_line(SerialPort &port, int data_bits) {
    struct termios t;
    if (port.io.get_settings(port.fd, &t) != 0)
        return -1;
    t.c_iflag = IGNBRK | IGNPAR;
    t.c_oflag = 0;
    t.c_cflag = CLOCAL | CREAD | (data_bits == 7 ? CS7 | CSTOPB : CS8);
    t.c_lflag = 0;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 5;
    cfsetispeed(&t, B1200);
    cfsetospeed(&t, B1200);
    if (port.io.set_settings(port.fd, &t) == 0)
        return 0;
    // Ports with no UART behind them (pseudo-terminals, emulators' virtual
    // ports) carry 8 bits only and may refuse a 7-bit change. A 7-bit device
    // still reads there, so the probe goes on in 8 bits rather than give up.
    if (data_bits != 7 || errno != EINVAL)
        return -1;
    t.c_cflag = (t.c_cflag & ~(CSIZE | CSTOPB)) | CS8;
    return port.io.set_settings(port.fd, &t) == 0 ? 0 : -1;
}

// Ports without modem-control lines (pseudo-terminals, some adapters) are
// still probed: they read as all lines off and ignore changes.
int get_modem_lines(SerialPort &port) {
    int lines = 0;
    if (port.io.get_modem_lines(port.fd, &lines) != 0)
        return 0;
    return lines;
}

void set_modem_lines(SerialPort &port, int lines) {
    port.io.set_modem_lines(port.fd, lines);
}

int wait_readable(SerialPort &port, int timeout_ms) {
    return port.io.wait_readable(port.fd, timeout_ms);
}

ByteRead read_port_byte(SerialPort &port, unsigned char &byte) {
    int ready = wait_readable(port, BYTE_WAIT_MS);
    if (ready < 0)
        return errno == EINTR ? BYTE_RETRY : BYTE_ERROR;
    if (ready == 0)
        return BYTE_NONE;
    ssize_t n = port.io.read(port.fd, &byte, 1);
    if (n == 1)
        return BYTE_READ;
    if (n == 0)
        return BYTE_NONE;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? BYTE_RETRY : BYTE_ERROR;
}

long read_port_bytes(SerialPort &port, char *buf, size_t capacity, long long limit_ms,
                     bool (*done)(const char *buf, size_t length)) {
    size_t length = 0;
    long long start = port.io.now_ms();
    while (length < capacity && port.io.now_ms() - start <= limit_ms) {
        unsigned char c;
        ByteRead r = read_port_byte(port, c);
        if (r == BYTE_ERROR)
            return -1;
        if (r == BYTE_NONE)
            break;
        if (r == BYTE_RETRY)
            continue;
        buf[length++] = static_cast<char>(c);
        if (done && done(buf, length))
            break;
    }
    return static_cast<long>(length);
}

void write_port_text(SerialPort &port, const char *text, size_t length) {
    while (length > 0) {
        ssize_t n = port.io.write(port.fd, text, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}
