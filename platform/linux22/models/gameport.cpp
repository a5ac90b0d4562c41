// Model of a gameport with a serial digital game pad.
#include "sim/gameport.hpp"

#include <algorithm>

namespace sim {
namespace {

// Three symbols carrying a value's low nine bits, most significant first.
void put3(std::vector<uint8_t> &s, size_t at, int value) {
    // The mask takes negative values in two's complement. 0x1a5 travels as the symbols 6, 4, 5,
    // and -1 as 7, 7, 7.
    unsigned v = unsigned(value) & 0x1ff;
    s[at] = uint8_t(v >> 6);
    s[at + 1] = uint8_t((v >> 3) & 7);
    s[at + 2] = uint8_t(v & 7);
}

// An analog reading (0..255) travels as a signed byte around 128.
void put_analog(std::vector<uint8_t> &s, size_t at, int value) {
    // 255 becomes 0x7f (symbols 1, 7, 7), 128 becomes zero, and 0 becomes 0x80 (symbols 2, 0, 0).
    put3(s, at, (value - 128) & 0xff);
}

}  // namespace

Gameport::~Gameport() {
    if (installed_)
        unmap_ports(this);
}

void Gameport::install() {
    map_ports(address_, 1, this);
    installed_ = true;
}

void Gameport::plug(const GamePad &pad) {
    pad_ = pad;
    plugged_ = true;
}

std::vector<uint8_t> Gameport::packet() const {
    // A raw packet goes out exactly as given, with no id or sum filled in.
    if (!raw_.empty())
        return raw_;
    std::vector<uint8_t> s;
    if (pad_.id == 4) {
        s.assign(33, 0);
        s[2] = uint8_t((pad_.xl_buttons >> 8) & 7);
        s[3] = uint8_t(((pad_.xl_buttons >> 6) & 3) << 1);
        s[7] = uint8_t((pad_.xl_buttons >> 3) & 7);
        s[8] = uint8_t(pad_.xl_buttons & 7);
        // The four hats: each direction is one bit of its own.
        auto dir = [&](int axis, size_t plus_sym, int plus_bit, size_t minus_sym, int minus_bit) {
            if (pad_.hats[size_t(axis)] > 0)
                s[plus_sym] |= uint8_t(1 << plus_bit);
            if (pad_.hats[size_t(axis)] < 0)
                s[minus_sym] |= uint8_t(1 << minus_bit);
        };
        // A centred hat sets neither bit. Opposite directions may share a symbol, which is why dir
        // ORs its bits in.
        dir(0, 5, 0, 5, 2);
        dir(1, 5, 1, 6, 2);
        dir(2, 4, 1, 3, 0);
        dir(3, 4, 2, 4, 0);
        put3(s, 9, pad_.xl_x);
        put3(s, 12, pad_.xl_y);
        put_analog(s, 15, pad_.stick[0]);
        put_analog(s, 18, pad_.stick[1]);
        put_analog(s, 21, pad_.rudder < 0 ? 255 : pad_.rudder);
        put_analog(s, 24, pad_.stick[2]);
    } else {
        s.assign(29, 0);
        s[2] = uint8_t((pad_.buttons >> 2) & 7);
        // Buttons 0b10 with analog button bit 3 set give 0b101.
        s[3] = uint8_t((pad_.buttons & 3) << 1 | ((pad_.analog_buttons >> 3) & 1));
        s[4] = uint8_t(pad_.analog_buttons & 7);
        put3(s, 5, pad_.x);
        put3(s, 8, pad_.y);
        for (size_t i = 0; i < 4; i++)
            put_analog(s, 11 + 3 * i, pad_.analog[i] < 0 ? 255 : pad_.analog[i]);
    }
    // The id has to be in place before the sum is taken, because symbol 0 counts towards it.
    s[0] = uint8_t(pad_.id & 7);
    // The last two symbols carry the six-bit sum of the others.
    unsigned sum = 0;
    for (size_t i = 0; i + 2 < s.size(); i++)
        sum += s[i];
    // Only the sum modulo 64 survives: 77 is sent as 1, 5, which reads back as 13.
    s[s.size() - 2] = uint8_t((sum >> 3) & 7);
    s[s.size() - 1] = uint8_t(sum & 7);
    return s;
}

void Gameport::port_write(uint32_t, uint32_t, int) {
    if (!plugged_)
        return;
    triggers_++;
    triggered_ = true;
    trigger_at_ = now_us();
    // The packet is fixed at the trigger, so a pad plugged in later shows up only after the next
    // write. A silent pad still raises the axis lines but sends no symbols.
    sending_ = silent_ ? std::vector<uint8_t>{} : packet();
}

uint32_t Gameport::port_read(uint32_t, int) {
    if (!plugged_)
        return 0xff;  // nothing drives the lines
    if (!triggered_)
        return 0x00;
    uint64_t t = now_us() - trigger_at_;
    uint8_t v = t < kAxisHigh ? 0x0f : 0x00;
    if (t >= kLead) {
        // Each symbol holds bits 5 to 7 for a whole period while bit 4 is high for the first half.
        // With the axis bits low, symbol 5 reads 0xb0 and then 0xa0.
        uint64_t k = (t - kLead) / kPeriod;
        if (k < sending_.size()) {
            bool high = (t - kLead) % kPeriod < kPeriod / 2;
            v = uint8_t(v | (high ? 0x10 : 0) | (sending_[k] & 7) << 5);
        }
    }
    return v;
}

}  // namespace sim
