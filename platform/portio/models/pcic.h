// PC Card controllers on the ISA ports, and a bus that answers noise.
//
// SimI82365 sits behind an index and a data port (base, base + 1): the
// register socket * 64 + r is selected by writing that number to the index
// port and read or written at the data port. Register 0 of each socket holds
// its identification value (read only); the other 63 keep what is written.
// Sockets beyond the values it was given answer 0xff, as no chip does.
//
// SimTcic is a Databook TCIC at 16 ports: eight 16-bit registers at the even
// offsets, 8-bit accesses reaching their low or high byte. Offset 2 is the
// low word of the address register; writing a word with bit 0x80 to the
// control register at offset 6 resets the chip, which clears the address
// register.
//
// SimNoiseBus answers every read with a fixed pseudo-random sequence of
// bytes that are never 0x00, 0xff or 0x80-0x8f, so that no probe takes it
// for a controller, an empty slot or a floating bus; writes are lost.
#pragma once

#include "simports.h"

#include <array>
#include <cstdint>
#include <vector>

namespace qnportio {

class SimI82365 : public SimPortDevice {
public:
    static constexpr uint16_t kDefaultBase = 0x3e0;
    static constexpr unsigned kSockets = 4;

    explicit SimI82365(std::vector<uint8_t> identifications);

    uint8_t read8(SimPortSpace &space, uint16_t offset) override;
    void write8(SimPortSpace &space, uint16_t offset, uint8_t value) override;

    uint8_t index() const { return index_; }
    uint8_t reg(unsigned socket, unsigned r) const { return regs_[socket % kSockets][r % 64]; }

private:
    uint8_t index_ = 0;
    unsigned present_;
    std::array<std::array<uint8_t, 64>, kSockets> regs_{};
};

class SimTcic : public SimPortDevice {
public:
    static constexpr uint16_t kDefaultBase = 0x240;
    static constexpr uint16_t kPorts = 16;

    SimTcic();

    uint8_t read8(SimPortSpace &space, uint16_t offset) override;
    void write8(SimPortSpace &space, uint16_t offset, uint8_t value) override;
    uint16_t read16(SimPortSpace &space, uint16_t offset) override;
    void write16(SimPortSpace &space, uint16_t offset, uint16_t value) override;

    unsigned resets() const { return resets_; }
    uint16_t word(uint16_t offset) const { return words_[(offset / 2) % 8]; }

private:
    void reset();
    void store(uint16_t offset, uint16_t value);

    std::array<uint16_t, 8> words_{};
    unsigned resets_ = 0;
};

class SimNoiseBus : public SimPortDevice {
public:
    uint8_t read8(SimPortSpace &space, uint16_t offset) override;
    void write8(SimPortSpace &, uint16_t, uint8_t) override {}

private:
    uint32_t state_ = 0x2545f491u;
};

}  // namespace qnportio
