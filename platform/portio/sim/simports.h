// A simulated x86 port space for tests: device models claim port ranges,
// ports nobody claims read as all ones (a floating bus), and every call is
// recorded with its virtual time. Pauses only move the virtual clock, and
// each port access takes one microsecond of it, as an ISA cycle does.
//
// Device models plug in by deriving from SimPortDevice; a test attaches them
// at their base ports. The space also knows which device files open, and
// whether ioperm is granted; an access to a port without rights is recorded
// as not permitted and reaches no device (on the machine it would kill the
// program).
#pragma once

#include "portio.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace qnportio {

class SimPortSpace;

class SimPortDevice {
public:
    virtual ~SimPortDevice() = default;
    // `offset` counts from the base the device was attached at.
    virtual uint8_t read8(SimPortSpace &space, uint16_t offset) = 0;
    virtual void write8(SimPortSpace &space, uint16_t offset, uint8_t value) = 0;
    // 16-bit accesses: two 8-bit ones, low byte at the lower port, unless
    // the device has 16-bit registers of its own.
    virtual uint16_t read16(SimPortSpace &space, uint16_t offset);
    virtual void write16(SimPortSpace &space, uint16_t offset, uint16_t value);
};

struct PortAccess {
    enum Kind { Ioperm, In8, In16, Out8, Out16, Open, Close, Sleep };
    Kind kind = In8;
    long long at_us = 0;    // virtual time when the call was made
    uint16_t port = 0;      // In/Out; Ioperm: the first port
    unsigned long value = 0;  // In/Out: the value; Ioperm: the count; Open: the flags; Sleep: microseconds
    int result = 0;         // Ioperm, Open, Close: what the call returned
    int error = 0;          // its errno when it failed
    bool turn_on = false;   // Ioperm
    bool permitted = true;  // In/Out: the program held ioperm rights for the port
    std::string path;       // Open
};

// One access as a line of text: "inb 0x379 = 0xb8", "outb 0x37a 0x06",
// "sleep 1000", "ioperm 0x378 8 on = 0", "open /dev/lp1 = ok".
std::string portio_describe(const PortAccess &access);

class SimPortSpace : public PortIo {
public:
    static constexpr int kAccessUs = 1;

    SimPortSpace() = default;
    ~SimPortSpace() override;
    SimPortSpace(const SimPortSpace &) = delete;
    SimPortSpace &operator=(const SimPortSpace &) = delete;

    void attach(SimPortDevice &device, uint16_t base, uint16_t count);
    // A device file that opens (error 0) or fails with `error`.
    void add_node(const std::string &path, int error = 0);
    // Makes ioperm fail with `error` (EPERM for a user without the right);
    // 0 grants again.
    void refuse_ioperm(int error) { ioperm_error_ = error; }
    // Also appends every access, described, to the file at `path` as it
    // happens (for a program whose space is its own: the test reads the
    // file). False with errno set when the file cannot be opened.
    bool record_to(const std::string &path);

    long long now_us() const { return now_us_; }
    const std::vector<PortAccess> &accesses() const { return accesses_; }
    // Every access described, one a line.
    std::string text() const;
    bool permitted(uint16_t port) const;

    // PortIo
    int ioperm(unsigned long from, unsigned long count, int turn_on) override;
    uint8_t inb(uint16_t port) override;
    uint16_t inw(uint16_t port) override;
    void outb(uint8_t value, uint16_t port) override;
    void outw(uint16_t value, uint16_t port) override;
    int open(const char *path, int flags) override;
    int close(int fd) override;
    void usleep(unsigned long microseconds) override;

private:
    struct Claim {
        SimPortDevice *device;
        uint16_t base;
    };
    const Claim *claim(uint16_t port) const;
    unsigned access(PortAccess::Kind kind, uint16_t port, unsigned value);
    void record(PortAccess access);

    std::map<uint16_t, Claim> claims_;  // by port
    std::map<std::string, int> nodes_;  // path -> error to fail with, 0 opens
    std::vector<int> open_fds_;
    std::vector<bool> rights_ = std::vector<bool>(65536, false);
    int ioperm_error_ = 0;
    long long now_us_ = 0;
    std::vector<PortAccess> accesses_;
    std::FILE *record_file_ = nullptr;
};

}  // namespace qnportio
