// The Ethernet segment between a card model and the test.
#include "sim/wire.hpp"

namespace sim {

// Passes Ethernet frames both ways: feed gives one to the card, or returns false without a card,
// and transmit records a sent frame before telling the watcher.
bool Wire::feed(const Frame &frame) {
    if (!card_)
        return false;
    card_(frame);
    return true;
}

void Wire::transmit(const Frame &frame) {
    sent_.push_back(frame);
    if (watcher_)
        watcher_(frame);
}

Wire::Frame ether_frame(const std::vector<uint8_t> &dst, const std::vector<uint8_t> &src, uint16_t type,
                        const std::vector<uint8_t> &payload) {
    Wire::Frame f(dst.begin(), dst.end());
    // Pads or cuts to 6 bytes, keeping later fields in place.
    f.resize(6);
    f.insert(f.end(), src.begin(), src.end());
    f.resize(12);
    f.push_back(uint8_t(type >> 8));
    f.push_back(uint8_t(type));
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

}  // namespace sim
