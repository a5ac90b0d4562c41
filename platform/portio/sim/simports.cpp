// The simulated port space: claims, rights, device files and the record.
#include "simports.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace qnportio {

namespace {

// The highest port number plus one; ioperm refuses ranges beyond it.
constexpr unsigned long kPortCount = 65536;

std::string hex(unsigned long value) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%lx", value);
    return buf;
}

}  // namespace

// The low byte is read in a statement of its own because the operands of | have no fixed order,
// and a device may change with each read. Bytes 0xa5 and then 0xc3 give 0xc3a5.
uint16_t SimPortDevice::read16(SimPortSpace &space, uint16_t offset) {
    uint16_t low = read8(space, offset);
    return static_cast<uint16_t>(low | read8(space, static_cast<uint16_t>(offset + 1)) << 8);
}

// Low byte first, which matters for an index and data pair: 0x5a45 written at offset 0 of a
// SimI82365 selects register 0x45 and then stores 0x5a in it.
void SimPortDevice::write16(SimPortSpace &space, uint16_t offset, uint16_t value) {
    write8(space, offset, static_cast<uint8_t>(value));
    write8(space, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

std::string portio_describe(const PortAccess &a) {
    std::string s;
    switch (a.kind) {
    case PortAccess::Ioperm:
        s = "ioperm " + hex(a.port) + " " + std::to_string(a.value) + (a.turn_on ? " on" : " off") + " = " +
            std::to_string(a.result);
        break;
    case PortAccess::In8: s = "inb " + hex(a.port) + " = " + hex(a.value); break;
    case PortAccess::In16: s = "inw " + hex(a.port) + " = " + hex(a.value); break;
    case PortAccess::Out8: s = "outb " + hex(a.port) + " " + hex(a.value); break;
    case PortAccess::Out16: s = "outw " + hex(a.port) + " " + hex(a.value); break;
    // Prints ok instead of the descriptor number, which can differ from run to run and would make
    // records hard to compare.
    case PortAccess::Open: s = "open " + a.path + (a.result >= 0 ? " = ok" : " = -1"); break;
    case PortAccess::Close: s = "close = " + std::to_string(a.result); break;
    case PortAccess::Sleep: s = "sleep " + std::to_string(a.value); break;
    }
    if (!a.permitted)
        s += " (not permitted)";
    return s;
}

SimPortSpace::~SimPortSpace() {
    for (int fd : open_fds_)
        ::close(fd);
    if (record_file_)
        std::fclose(record_file_);
}

bool SimPortSpace::record_to(const std::string &path) {
    // Appends to what the file already holds; the e flag closes it on exec, so a program started
    // from this one does not inherit it.
    std::FILE *f = std::fopen(path.c_str(), "ae");
    if (!f)
        return false;
    // The old file is closed only once the new one is open, so a failed call leaves the current
    // recording going.
    if (record_file_)
        std::fclose(record_file_);
    record_file_ = f;
    return true;
}

// p is wider than a port number, so base + count may pass 65535 without wrapping and the range is
// cut there. Ports claimed before go to the new device. Only a pointer is kept, so the device must
// stay alive for as long as its ports are accessed.
void SimPortSpace::attach(SimPortDevice &device, uint16_t base, uint16_t count) {
    for (unsigned p = base; p < static_cast<unsigned>(base) + count && p < kPortCount; p++)
        claims_[static_cast<uint16_t>(p)] = {&device, base};
}

// A second call for the same path replaces its error. Paths never added fail in open() with
// ENOENT.
void SimPortSpace::add_node(const std::string &path, int error) {
    nodes_[path] = error;
}

std::string SimPortSpace::text() const {
    std::string s;
    for (const PortAccess &a : accesses_)
        s += portio_describe(a) + "\n";
    return s;
}

bool SimPortSpace::permitted(uint16_t port) const {
    return rights_[port];
}

const SimPortSpace::Claim *SimPortSpace::claim(uint16_t port) const {
    auto it = claims_.find(port);
    return it == claims_.end() ? nullptr : &it->second;
}

// Every call of the PortIo interface ends up here before it moves the clock, so at_us is the time
// at which the call began. The access is taken by value because it is stamped and then moved into
// the list.
void SimPortSpace::record(PortAccess access) {
    access.at_us = now_us_;
    if (record_file_) {
        // Line by line: the program may end or replace itself at any time.
        std::fprintf(record_file_, "%s\n", portio_describe(access).c_str());
        std::fflush(record_file_);
    }
    accesses_.push_back(std::move(access));
}

int SimPortSpace::ioperm(unsigned long from, unsigned long count, int turn_on) {
    PortAccess a;
    a.kind = PortAccess::Ioperm;
    a.port = static_cast<uint16_t>(from);
    a.value = count;
    a.turn_on = turn_on != 0;
    // Compares by subtraction because from + count could overflow. Ports 0 to 65535 in one call
    // (0, 65536) pass, while (65535, 2) is refused.
    if (from >= kPortCount || count > kPortCount - from) {
        a.result = -1;
        a.error = EINVAL;
    } else if (turn_on && ioperm_error_ != 0) {
        // Only asking for rights is refused; giving them up still works, as turn_on is 0 then.
        a.result = -1;
        a.error = ioperm_error_;
    } else {
        std::fill(rights_.begin() + static_cast<long>(from), rights_.begin() + static_cast<long>(from + count),
                  turn_on != 0);
    }
    record(a);
    // Set after record(), whose file output may change errno.
    if (a.result < 0)
        errno = a.error;
    return a.result;
}

// One read or write of `wide` (16-bit) or 8-bit width: recorded, passed to
// the claiming device when the program holds the rights for every port it
// covers, one microsecond of the clock.
unsigned SimPortSpace::access(PortAccess::Kind kind, uint16_t port, unsigned value) {
    bool wide = kind == PortAccess::In16 || kind == PortAccess::Out16;
    bool reading = kind == PortAccess::In8 || kind == PortAccess::In16;
    PortAccess a;
    a.kind = kind;
    a.port = port;
    // A 16-bit access needs the rights for both of its ports.
    a.permitted = permitted(port) && (!wide || permitted(static_cast<uint16_t>(port + 1)));
    // Without rights there is no claim, so a read gives all ones and a write goes nowhere, but
    // both are still recorded. A 16-bit access goes whole to the device that claims its lower
    // port.
    const Claim *c = a.permitted ? claim(port) : nullptr;
    uint16_t offset = c ? static_cast<uint16_t>(port - c->base) : 0;
    if (reading) {
        value = wide ? 0xFFFF : 0xFF;
        if (c)
            value = wide ? c->device->read16(*this, offset) : c->device->read8(*this, offset);
    }
    a.value = value;
    // A read has to ask the device first to know the value it records; a write is recorded before
    // the device acts on it.
    record(a);
    if (!reading && c) {
        if (wide)
            c->device->write16(*this, offset, static_cast<uint16_t>(value));
        else
            c->device->write8(*this, offset, static_cast<uint8_t>(value));
    }
    // Moves after the device has been served, so a device that asks for now_us() sees the time the
    // access began.
    now_us_ += kAccessUs;
    return value;
}

uint8_t SimPortSpace::inb(uint16_t port) {
    return static_cast<uint8_t>(access(PortAccess::In8, port, 0));
}

uint16_t SimPortSpace::inw(uint16_t port) {
    return static_cast<uint16_t>(access(PortAccess::In16, port, 0));
}

void SimPortSpace::outb(uint8_t value, uint16_t port) {
    access(PortAccess::Out8, port, value);
}

void SimPortSpace::outw(uint16_t value, uint16_t port) {
    access(PortAccess::Out16, port, value);
}

int SimPortSpace::open(const char *path, int flags) {
    PortAccess a;
    a.kind = PortAccess::Open;
    a.path = path ? path : "";
    a.value = static_cast<unsigned long>(flags);
    // Looks only at the nodes added by the test; the real file at that path is never touched.
    auto it = nodes_.find(a.path);
    if (it == nodes_.end() || it->second != 0) {
        a.result = -1;
        a.error = it == nodes_.end() ? ENOENT : it->second;
    } else {
        // A real descriptor, so that what the caller does with it works.
        a.result = ::open("/dev/null", (flags & O_ACCMODE) | O_CLOEXEC);
        if (a.result < 0)
            a.error = errno;
        else
            open_fds_.push_back(a.result);
    }
    record(a);
    if (a.result < 0)
        errno = a.error;
    return a.result;
}

int SimPortSpace::close(int fd) {
    PortAccess a;
    a.kind = PortAccess::Close;
    // Only descriptors handed out by open() are closed. Any other number fails with EBADF, so a
    // wrong close cannot hit an unrelated file of the test process.
    auto it = std::find(open_fds_.begin(), open_fds_.end(), fd);
    if (it == open_fds_.end()) {
        a.result = -1;
        a.error = EBADF;
    } else {
        open_fds_.erase(it);
        a.result = ::close(fd);
    }
    record(a);
    if (a.result < 0)
        errno = a.error;
    return a.result;
}

// Returns at once. After usleep(1000) at time 5 the record shows the sleep at 5 and the next call
// at 1005.
void SimPortSpace::usleep(unsigned long microseconds) {
    PortAccess a;
    a.kind = PortAccess::Sleep;
    a.value = microseconds;
    record(a);
    now_us_ += static_cast<long long>(microseconds);
}

}  // namespace qnportio
