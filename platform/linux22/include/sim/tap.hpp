// A card model's Ethernet segment bridged to a TAP interface of the host's
// kernel, so that real programs (ping, the kernel's ARP) talk to a driver
// on the simulated kernel. The TAP device exists only in a network
// namespace that the test made: opening one in the machine's own namespace
// is refused. Virtual time is held back to real time while it is installed.
#pragma once

#include "sim/kernel.hpp"
#include "sim/netns.hpp"
#include "sim/realtime.hpp"
#include "sim/wire.hpp"

#include <string>

namespace sim {

class TapBridge : public Hardware {
public:
    explicit TapBridge(Wire &wire) : wire_(wire) {}
    ~TapBridge() override;
    TapBridge(const TapBridge &) = delete;
    TapBridge &operator=(const TapBridge &) = delete;

    // Creates the TAP interface; false with the reason when that is not
    // possible (no root, no /dev/net/tun, the machine's own namespace).
    bool open(const std::string &name, std::string *why);
    // Joins the segment and the simulated machine (after Machine exists).
    void install();

    // Frames carried each way.
    size_t to_tap() const { return to_tap_; }
    size_t from_tap() const { return from_tap_; }

    uint64_t next_event() override { return pacer_.next(); }
    void advance(uint64_t now) override;

private:
    Wire &wire_;
    int fd_ = -1;
    bool installed_ = false;
    RealTimePacer pacer_;
    size_t to_tap_ = 0, from_tap_ = 0;
};

}  // namespace sim
