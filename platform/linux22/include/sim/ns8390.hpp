// Model of an NE-style ISA Ethernet card built on the NS8390: the chip's
// sixteen registers in three pages behind the command register, remote DMA
// through the card's data port (8 or 16 bits wide as the data configuration
// says), the reset port, the station-address PROM, buffer memory with the
// receive ring (boundary, current page, wrap at the stop page, overrun),
// transmission with its status outcomes, the receive filter (station,
// broadcast, multicast hash, promiscuous), the tally counters, and an
// edge-triggered interrupt line. Faults on demand: transmit outcomes, a
// transmitter that never finishes, status bits that cannot be cleared, a
// station-address register that reads back wrong, raw ring contents.
#pragma once

#include "sim/kernel.hpp"
#include "sim/wire.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

namespace sim {

struct Ns8390Config {
    uint32_t base = 0x300;
    unsigned irq = 9;
    std::array<uint8_t, 6> station = {0x00, 0x00, 0xc0, 0x12, 0x34, 0x56};
};

class Ns8390Card : public Hardware, public PortDevice {
public:
    explicit Ns8390Card(const Ns8390Config &cfg = {});
    ~Ns8390Card() override;
    // Puts the card on the machine: 32 ports from base, its clock.
    void install();
    Wire &wire() { return wire_; }

    // The next transmissions end with these transmit status values (0x01
    // sent, 0x04 collided, 0x08 aborted, 0x10 carrier lost, 0x20 underrun...).
    void queue_tx_status(uint8_t tsr) { tx_outcomes_.push_back(tsr); }
    // Transmissions never finish (a lost interrupt); switched off, the one
    // in flight finishes at once.
    void set_tx_silent(bool on);
    // Interrupt status bits that stay set whatever the driver writes.
    void set_stuck_isr(uint8_t bits);
    // Station-address register i reads back other than written (-1: none).
    void set_par_fault(int index) { par_fault_ = index; }
    // Adds to the tally counters (frame alignment, CRC, missed).
    void count_errors(int alignment, int crc, int missed);
    // Stores a receive header and data as given at the current page, then
    // moves the current page to next_current and flags a received frame.
    void store_raw(uint8_t status, uint8_t next, uint16_t count, const std::vector<uint8_t> &data,
                   uint8_t next_current);

    // Register state and history.
    struct RegWrite {
        int page;
        int reg;
        uint8_t value;
    };
    const std::vector<RegWrite> &writes() const { return writes_; }
    void clear_writes() { writes_.clear(); }
    uint8_t page0(int reg) const;  // the value last written to a page-0 register
    uint8_t isr() const { return uint8_t(isr_ | stuck_isr_); }
    uint8_t curr() const { return curr_; }
    uint8_t bnry() const { return bnry_; }
    std::array<uint8_t, 8> mar() const { return mar_; }
    std::array<uint8_t, 6> par() const { return par_; }
    bool started() const { return !(cr_ & 0x01) && (cr_ & 0x02); }
    bool transmitting() const { return tx_busy_; }
    unsigned resets() const { return resets_; }
    unsigned overruns() const { return overruns_; }
    uint8_t *memory(uint32_t addr) { return addr < mem_.size() ? &mem_[addr] : nullptr; }

    uint64_t next_event() override;
    void advance(uint64_t now) override;
    uint32_t port_read(uint32_t port, int size) override;
    void port_write(uint32_t port, uint32_t value, int size) override;

private:
    Ns8390Config cfg_;
    Wire wire_;
    bool installed_ = false;
    std::vector<uint8_t> mem_;  // 32 KB: PROM at 0, buffer memory from 0x4000
    uint8_t cr_ = 0x21, isr_ = 0x80, imr_ = 0, dcr_ = 0, rcr_ = 0, tcr_ = 0;
    uint8_t pstart_ = 0x4c, pstop_ = 0x80, bnry_ = 0x4c, curr_ = 0x4d, tpsr_ = 0x40;
    uint16_t tbcr_ = 0, rsar_ = 0, rbcr_ = 0;
    uint8_t tsr_ = 0, rsr_ = 0;
    uint8_t cntr_[3] = {0, 0, 0};
    std::array<uint8_t, 6> par_{};
    std::array<uint8_t, 8> mar_{};
    uint8_t stuck_isr_ = 0;
    int par_fault_ = -1;
    bool tx_busy_ = false, tx_silent_ = false;
    uint64_t tx_done_ = UINT64_MAX;
    std::deque<uint8_t> tx_outcomes_;
    bool line_ = false;
    unsigned resets_ = 0, overruns_ = 0;
    std::vector<RegWrite> writes_;

    void reset();
    void write_cr(uint8_t v);
    uint8_t read_reg(int reg);
    void write_reg(int reg, uint8_t v);
    uint32_t data_read(int size);
    void data_write(uint32_t v, int size);
    void dma_step(int bytes);
    void finish_tx();
    void receive(const Wire::Frame &frame);
    void ring_write(uint8_t status, uint8_t next, uint16_t count, const std::vector<uint8_t> &data);
    bool accepts(const Wire::Frame &frame) const;
    void raise(uint8_t bits);
    void update_irq();
};

// The multicast filter bit of a station address: the top six bits of its
// Ethernet CRC, as the chip computes it.
int ns8390_hash_bit(const uint8_t addr[6]);

}  // namespace sim
