// A small network for driver tests that must meet the host's own network
// stack: a network namespace of the test's own holding a TAP interface that
// a sim::TapBridge joins to a card model's wire, real programs (ip, ping)
// run there, and on the simulated side a responder that answers ARP and
// ICMP echo for the driver's interface, as a host's stack would.
#pragma once

#include "sim/net.hpp"
#include "sim/wire.hpp"

#include <array>
#include <deque>
#include <string>
#include <vector>

namespace netlab {

// Moves the calling process into a network namespace of its own, with the
// loopback interface up; false with the reason when that cannot be done
// here (no root, no namespaces).
bool enter_namespace(std::string *why);

using Ip = std::array<uint8_t, 4>;

// Answers ARP requests and ICMP echo requests for one address of a device
// on the simulated kernel. Frames come up in the driver's interrupt
// handler, where a driver cannot take a transmit; the answers wait for
// pump(), called from process context.
class Responder {
public:
    Responder(const std::string &dev, const Ip &ip);
    ~Responder();
    Responder(const Responder &) = delete;
    Responder &operator=(const Responder &) = delete;

    void pump();
    unsigned arp_answers() const { return arp_; }
    unsigned echo_answers() const { return echo_; }

private:
    std::string dev_;
    Ip ip_;
    std::vector<uint8_t> mac_;
    std::deque<sim::Frame> out_;
    unsigned arp_ = 0, echo_ = 0;

    void take(const sim::Frame &f);
};

struct PingRun {
    std::string why;     // set when the run could not be made
    int status = -1;     // ping's exit status
    std::string output;  // what ping printed
    unsigned arp_answers = 0, echo_answers = 0;
    size_t to_tap = 0, from_tap = 0;
};
// Bridges the wire to a TAP interface "qn0" holding 10.99.0.1/24, answers
// for 10.99.0.2 on the driver's interface dev, and pings that address
// count times from the namespace.
PingRun ping_across(sim::Wire &wire, const std::string &dev, int count);

}  // namespace netlab
