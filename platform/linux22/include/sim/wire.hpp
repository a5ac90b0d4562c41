// An Ethernet segment between a simulated network card and the test: the
// frames the card sent, in order, and frames fed to the card as if another
// station had sent them. A bridge (a TAP device, a test's responder) may
// watch the frames the card sends.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

class Wire {
public:
    using Frame = std::vector<uint8_t>;

    // What the card put on the wire.
    const std::vector<Frame> &sent() const { return sent_; }
    void clear_sent() { sent_.clear(); }
    // Hands a frame to the card; false when no card listens.
    bool feed(const Frame &frame);

    // The card's side.
    void connect_card(std::function<void(const Frame &)> receive) { card_ = std::move(receive); }
    void disconnect_card() { card_ = nullptr; }
    void transmit(const Frame &frame);

    // Another listener for what the card sends (empty to remove).
    void on_sent(std::function<void(const Frame &)> watcher) { watcher_ = std::move(watcher); }

private:
    std::vector<Frame> sent_;
    std::function<void(const Frame &)> card_;
    std::function<void(const Frame &)> watcher_;
};

// Frame building for tests: destination, source, type and payload.
Wire::Frame ether_frame(const std::vector<uint8_t> &dst, const std::vector<uint8_t> &src,
                        uint16_t type, const std::vector<uint8_t> &payload);

}  // namespace sim
