// The simulated serial line: a real pseudo-terminal for the data, modem
// lines and time kept here.
#include "sim_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace {

// Real time allowed for bytes to cross the pseudo-terminal; they are known
// to be on their way, so this is only a guard against a stuck test.
constexpr int kCrossingMs = 10000;

// Waits in real time, so it is kept for bytes already written on the other side. Any reported
// state counts as true, a hang-up or an error included, so the caller's read has to cope with
// those. An interrupted poll starts again with the full time.
bool pollFor(int fd, short events) {
    struct pollfd p = {fd, events, 0};
    for (;;) {
        int n = ::poll(&p, 1, kCrossingMs);
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

SimLineEvent event(SimLineEvent::Kind kind) {
    SimLineEvent e;
    e.kind = kind;
    return e;
}

// Asks about the host's own settings, not the pseudo-terminal's, which are forced to CS8 in
// set_settings. CS8 falls into the default case.
int dataBits(const struct termios &t) {
    switch (t.c_cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
    }
}

}  // namespace

SimSerialLine::SimSerialLine(SimDevice &device) : device_(device) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        throw std::runtime_error("no pseudo-terminal");
    const char *name = ptsname(master_);
    if (!name)
        throw std::runtime_error("no pseudo-terminal name");
    slave_path_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0)
        throw std::runtime_error("cannot open the pseudo-terminal");
    // The device writes without blocking: bytes the host never reads are
    // dropped once the line's buffer is full, like an overrun UART.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    // The host's settings begin as the pseudo-terminal's own, made raw. That puts them at 8 data
    // bits, so host_data_bits gives an answer before the host has set anything, and no echo or
    // newline translation alters the data.
    tcgetattr(slave_, &settings_);
    cfmakeraw(&settings_);
    tcsetattr(slave_, TCSANOW, &settings_);
}

SimSerialLine::~SimSerialLine() {
    for (int fd : host_fds_)
        ::close(fd);
    if (slave_ >= 0)
        ::close(slave_);
    if (master_ >= 0)
        ::close(master_);
}

int SimSerialLine::host_data_bits() const {
    return dataBits(settings_);
}

// This only schedules; bytes reach the host side when deliver runs. With an empty queue at 200 ms,
// "<hi>" with delay 100 and 8 ms a byte falls due at 300, 308, 316 and 324. With a queue, a
// shorter delay cannot overtake: the first byte waits until byte_ms after the last one queued.
void SimSerialLine::send(const std::string &bytes, int delay_ms, int byte_ms) {
    long long due = now_ + delay_ms;
    if (!outgoing_.empty())
        due = std::max(due, outgoing_.back().due + byte_ms);
    for (unsigned char c : bytes) {
        outgoing_.push_back({due, c});
        due += byte_ms;
    }
}

bool SimSerialLine::known(int fd) const {
    return std::find(host_fds_.begin(), host_fds_.end(), fd) != host_fds_.end();
}

void SimSerialLine::log(SimLineEvent e) {
    e.at_ms = now_;
    events_.push_back(std::move(e));
}

// Moves all bytes due by `upto` into the pseudo-terminal with one write. The top bit is cut here
// and not in send, so the setting in force when a byte arrives decides: 0xC1 becomes 0x41 on a
// 7-bit line.
void SimSerialLine::deliver(long long upto) {
    std::string bytes;
    long long first = 0;
    bool seven = host_data_bits() == 7;
    while (!outgoing_.empty() && outgoing_.front().due <= upto) {
        if (bytes.empty())
            first = outgoing_.front().due;
        unsigned char c = outgoing_.front().byte;
        bytes.push_back(static_cast<char>(seven ? c & 0x7f : c));
        outgoing_.pop_front();
    }
    if (bytes.empty())
        return;
    ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n > 0)
        in_flight_ += static_cast<size_t>(n);
    // Logged at the time its first byte left the device.
    SimLineEvent e = event(SimLineEvent::DeviceSent);
    e.at_ms = first;
    // The event and in_flight_ count only what the pseudo-terminal accepted. Counting dropped
    // bytes too would make a later read or flush wait for data that never comes.
    e.bytes = bytes.substr(0, n > 0 ? static_cast<size_t>(n) : 0);
    events_.push_back(std::move(e));
}

// The order matters: the device first queues what it sends up to t, then everything due is
// delivered, and the clock moves last. During the hook now() is therefore still the old time,
// which send adds its delay to. The clock never runs backwards.
void SimSerialLine::advance_to(long long t) {
    device_.advance(*this, t);
    deliver(t);
    now_ = std::max(now_, t);
}

int SimSerialLine::await_host_readable(int fd) {
    if (pollFor(fd, POLLIN))
        return 1;
    errno = ETIMEDOUT;
    return -1;
}

// An alias leads to the same pseudo-terminal, while the event keeps the path the caller used. A
// null path is treated as an empty one. A refused path logs nothing.
int SimSerialLine::open(const char *path, int flags) {
    std::string p = path ? path : "";
    if (p != slave_path_ && std::find(aliases_.begin(), aliases_.end(), p) == aliases_.end()) {
        errno = ENOENT;
        return -1;
    }
    int fd = ::open(slave_path_.c_str(), flags | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    host_fds_.push_back(fd);
    SimLineEvent e = event(SimLineEvent::Open);
    e.bytes = p;
    log(e);
    return fd;
}

int SimSerialLine::close(int fd) {
    auto it = std::find(host_fds_.begin(), host_fds_.end(), fd);
    if (it == host_fds_.end()) {
        errno = EBADF;
        return -1;
    }
    host_fds_.erase(it);
    if (host_fds_.empty())
        in_flight_ = 0;
    log(event(SimLineEvent::Close));
    return ::close(fd);
}

int SimSerialLine::set_status_flags(int fd, int flags) {
    if (!known(fd)) {
        errno = EBADF;
        return -1;
    }
    return ::fcntl(fd, F_SETFL, flags);
}

// Answers from the stored copy, because the pseudo-terminal itself would report 8 bits without
// parity whatever the host asked for.
int SimSerialLine::get_settings(int fd, struct termios *settings) {
    if (!known(fd)) {
        errno = EBADF;
        return -1;
    }
    *settings = settings_;
    return 0;
}

int SimSerialLine::set_settings(int fd, const struct termios *settings) {
    if (!known(fd)) {
        errno = EBADF;
        return -1;
    }
    // Refused before anything is changed: the earlier settings stay in force, no event is logged
    // and the device is not told.
    if (eight_bits_only_ && dataBits(*settings) == 7) {
        errno = EINVAL;
        return -1;
    }
    // The pseudo-terminal gets the settings with 8 bits and no parity, while settings_ keeps what
    // was asked for, and only once the call has succeeded. A request for CS7 is thus still seen by
    // host_data_bits and deliver.
    struct termios applied = *settings;
    applied.c_cflag = (applied.c_cflag & ~(CSIZE | PARENB)) | CS8;
    if (::tcsetattr(fd, TCSANOW, &applied) != 0)
        return -1;
    settings_ = *settings;
    SimLineEvent e = event(SimLineEvent::Settings);
    e.data_bits = dataBits(*settings);
    e.stop_bits = (settings->c_cflag & CSTOPB) ? 2 : 1;
    e.speed = cfgetospeed(settings);
    log(e);
    device_.settings_changed(*this);
    return 0;
}

int SimSerialLine::flush_input(int fd) {
    if (!known(fd)) {
        errno = EBADF;
        return -1;
    }
    // What the device sent up to now has reached the host's side: let it
    // cross the pseudo-terminal, then drop it there.
    deliver(now_);
    std::string dropped;
    // Reads exactly the bytes known to be under way, so that the event can tell what was dropped.
    // Bytes queued for a later time stay in outgoing_ and arrive as usual.
    while (in_flight_ > 0 && await_host_readable(fd) == 1) {
        char chunk[256];
        ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, in_flight_));
        if (n <= 0)
            break;
        dropped.append(chunk, static_cast<size_t>(n));
        in_flight_ -= static_cast<size_t>(n);
    }
    SimLineEvent e = event(SimLineEvent::Flush);
    e.bytes = dropped;
    log(e);
    return 0;
}

int SimSerialLine::get_modem_lines(int fd, int *lines) {
    if (!known(fd)) {
        errno = EBADF;
        return -1;
    }
    *lines = host_lines_ | device_.status_lines();
    return 0;
}

int SimSerialLine::set_modem_lines(int fd, int lines) {
    if (!known(fd)) {
        errno = EBADF;
        return -1;
    }
    // The new state is stored and logged before the device hears of it, so anything it sends in
    // answer is logged after the change. The hook also runs when the lines are set to what they
    // already were.
    int before = host_lines_;
    // The host drives only DTR and RTS; other bits are dropped, and get_modem_lines takes those
    // from the device.
    host_lines_ = lines & (SERIAL_LINE_DTR | SERIAL_LINE_RTS);
    SimLineEvent e = event(SimLineEvent::Lines);
    e.lines = host_lines_;
    log(e);
    device_.lines_changed(*this, before, host_lines_);
    return 0;
}

// Jumps the virtual clock from one due byte to the next instead of waiting. At 250 ms with a
// timeout of 250 and a byte due at 300, it returns 1 with the clock at 300; with nothing due by
// 500 it returns 0 with the clock at 500. A negative timeout counts as 0, which still finds bytes
// due now.
int SimSerialLine::wait_readable(int fd, int timeout_ms) {
    if (!known(fd)) {
        errno = EBADF;
        return -1;
    }
    long long deadline = now_ + std::max(timeout_ms, 0);
    for (;;) {
        if (in_flight_ > 0)
            return await_host_readable(fd);
        // The device is asked first, since a device that sends on its own may have nothing queued
        // until it learns how far time may run.
        device_.advance(*this, deadline);
        if (outgoing_.empty() || outgoing_.front().due > deadline)
            break;
        advance_to(std::max(now_, outgoing_.front().due));
    }
    now_ = deadline;
    return 0;
}

ssize_t SimSerialLine::read(int fd, void *buf, size_t count) {
    if (!known(fd)) {
        errno = EBADF;
        return -1;
    }
    // A read with nothing under way would block forever on the real line;
    // here it waits for the device, and fails rather than hang the test.
    if (in_flight_ == 0 && wait_readable(fd, 3600 * 1000) != 1) {
        errno = EIO;
        return -1;
    }
    ssize_t n = ::read(fd, buf, count);
    if (n > 0)
        in_flight_ -= std::min(in_flight_, static_cast<size_t>(n));
    return n;
}

ssize_t SimSerialLine::write(int fd, const void *buf, size_t count) {
    if (!known(fd)) {
        errno = EBADF;
        return -1;
    }
    ssize_t n = ::write(fd, buf, count);
    if (n <= 0)
        return n;
    // Take the bytes off the far side at once, so the device sees them at
    // the moment they were written.
    std::string bytes;
    char chunk[256];
    // Exactly n bytes are collected, as they may cross in several pieces. The master does not
    // block, so EAGAIN only means polling again.
    while (bytes.size() < static_cast<size_t>(n) && pollFor(master_, POLLIN)) {
        ssize_t r = ::read(master_, chunk, std::min(sizeof chunk, static_cast<size_t>(n) - bytes.size()));
        if (r < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (r <= 0)
            break;
        bytes.append(chunk, static_cast<size_t>(r));
    }
    SimLineEvent e = event(SimLineEvent::HostSent);
    e.bytes = bytes;
    log(e);
    // The device reacts before write returns, but its answer is merely queued. The host can read
    // it once a wait, a read or a sleep delivers it.
    device_.received(*this, bytes);
    return n;
}

// Even a sleep of 0 delivers the bytes already due; a negative time counts as 0.
void SimSerialLine::sleep_ms(int ms) {
    advance_to(now_ + std::max(ms, 0));
}
