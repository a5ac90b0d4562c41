// The PC Card controller models and the noisy bus.
#include "pcic.h"

namespace qnportio {

namespace {

// Power-on values of the TCIC's registers: data, address low and high,
// control/status (a card detected), mode, EDC, interrupt and auxiliary.
constexpr std::array<uint16_t, 8> kTcicPowerOn = {0x0000, 0x0000, 0x0000, 0x0800,
                                                  0x0000, 0x0000, 0x0000, 0x0000};
// A byte offset, so it selects word 3 of the table above.
constexpr uint16_t kTcicControl = 6;
constexpr uint16_t kTcicReset = 0x80;

}  // namespace

// Identifications beyond kSockets are dropped. Sockets without one read 0xff in all registers,
// while the others start at zero with their identification in register 0.
SimI82365::SimI82365(std::vector<uint8_t> identifications)
    : present_(static_cast<unsigned>(identifications.size() < kSockets ? identifications.size()
                                                                       : kSockets)) {
    for (auto &socket : regs_)
        socket.fill(0xff);
    for (unsigned s = 0; s < present_; s++) {
        regs_[s].fill(0);
        regs_[s][0] = identifications[s];
    }
}

uint8_t SimI82365::read8(SimPortSpace &, uint16_t offset) {
    if (offset == 0)
        return index_;
    if (offset != 1)
        return 0xff;
    // The index holds the socket in its top two bits and the register in the low six: 0x41 is
    // register 1 of socket 1.
    return regs_[index_ >> 6][index_ & 0x3f];
}

void SimI82365::write8(SimPortSpace &, uint16_t offset, uint8_t value) {
    if (offset == 0) {
        index_ = value;
        return;
    }
    unsigned socket = index_ >> 6, r = index_ & 0x3f;
    // Register 0 keeps its identification, and absent sockets go on reading 0xff whatever is
    // written.
    if (offset == 1 && socket < present_ && r != 0)
        regs_[socket][r] = value;
}

SimTcic::SimTcic() { words_ = kTcicPowerOn; }

// The constructor loads the same values without calling this, so power-on is not counted as a
// reset.
void SimTcic::reset() {
    words_ = kTcicPowerOn;
    resets_++;
}

// The mask folds any offset onto the eight even ones from 0 to 14. A control value with the reset
// bit is not stored, so that bit never reads back as set.
void SimTcic::store(uint16_t offset, uint16_t value) {
    offset &= 0xe;
    if (offset == kTcicControl && (value & kTcicReset)) {
        reset();
        return;
    }
    words_[offset / 2] = value;
}

uint16_t SimTcic::read16(SimPortSpace &, uint16_t offset) { return word(offset); }

void SimTcic::write16(SimPortSpace &, uint16_t offset, uint16_t value) { store(offset, value); }

uint8_t SimTcic::read8(SimPortSpace &, uint16_t offset) {
    uint16_t w = word(offset);
    return static_cast<uint8_t>(offset & 1 ? w >> 8 : w);
}

// Merges the byte into its current word and goes through store(), so writing 0x80 at offset 6
// resets, while at offset 7 it only sets bit 15.
void SimTcic::write8(SimPortSpace &, uint16_t offset, uint8_t value) {
    uint16_t w = word(offset);
    w = offset & 1 ? static_cast<uint16_t>((w & 0x00ff) | value << 8)
                   : static_cast<uint16_t>((w & 0xff00) | value);
    store(offset, w);
}

// A xorshift generator: the noise repeats exactly for the same starting state, which must not be
// zero, since zero would stay zero.
uint8_t SimNoiseBus::read8(SimPortSpace &, uint16_t) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    uint8_t b = static_cast<uint8_t>(state_ >> 11);
    // Values a probe could take for a chip, an empty slot or a floating bus.
    if (b == 0x00 || b == 0xff || (b & 0xf0) == 0x80)
        b ^= 0x55;
    // The change maps 0x00 to 0x55, 0xff to 0xaa and 0x83 to 0xd6, so none of the excluded values
    // gets out.
    return b;
}

}  // namespace qnportio
