// Model of an Intel 82596 Ethernet controller on an ISA board with its port
// interface: the PORT command (two 16-bit writes), channel attention, the
// shared-memory structures the chip reads through DMA (SCP, ISCP, SCB, the
// command list and the receive frame ring), the command unit (IA set-up,
// CONFIGURE, multicast set-up, transmit in flexible mode, TDR), the receive
// unit, the event bits and their acknowledgement, the level interrupt, and
// faults on demand: a chip that ignores channel attention, a command unit
// that never completes, transmit error bits, TDR results, receive errors.
#pragma once

#include "sim/kernel.hpp"
#include "sim/wire.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

namespace sim {

struct I82596Config {
    uint32_t base = 0x300;
    unsigned irq = 10;
};

class I82596 : public Hardware, public PortDevice {
public:
    enum class Stuck { None, IgnoresAttention, CommandUnit };

    explicit I82596(const I82596Config &cfg = {});
    ~I82596() override;
    // Puts the board on the machine: ports base to base + 0x10, its clock.
    void install();
    Wire &wire() { return wire_; }

    void set_stuck(Stuck s) { stuck_ = s; }
    // The result word the next TDR commands report (bit 15: link ok).
    void set_tdr_result(uint16_t r) { tdr_result_ = r; }
    // The next transmit commands complete with these status bits (without
    // OK: a failed transmission) instead of OK.
    void fail_next_transmit(uint16_t status) { tx_faults_.push_back(status); }
    // A frame with receive error bits (0x0800 CRC ...), or with a receive
    // count the chip writes whatever the frame's length (a faulty chip).
    void receive_bad(const Wire::Frame &frame, uint16_t error_bits, int count = -1);

    // What the chip saw.
    unsigned attentions() const { return attentions_; }
    unsigned resets() const { return resets_; }
    const std::vector<uint16_t> &scb_commands() const { return scb_commands_; }  // at each attention
    const std::vector<uint8_t> &commands() const { return commands_; }  // completed command codes
    std::vector<uint8_t> configuration() const { return config_; }
    std::array<uint8_t, 6> station() const { return ia_; }
    const std::vector<std::array<uint8_t, 6>> &multicast() const { return mc_; }
    uint16_t status() const { return events_ | uint16_t(cus_ << 8) | uint16_t(rus_ << 4); }
    bool initialised() const { return initialised_; }
    bool receive_ready() const { return rus_ == 4; }
    unsigned dropped() const { return dropped_; }  // frames the receive unit had no room for

    uint64_t next_event() override;
    void advance(uint64_t now) override;
    uint32_t port_read(uint32_t port, int size) override;
    void port_write(uint32_t port, uint32_t value, int size) override;

private:
    I82596Config cfg_;
    Wire wire_;
    bool installed_ = false;
    Stuck stuck_ = Stuck::None;
    uint16_t tdr_result_ = 0x8000;
    std::deque<uint16_t> tx_faults_;
    // PORT halves and channel attention.
    bool have_low_ = false;
    uint16_t low_ = 0;
    bool ca_armed_ = false;
    uint32_t scp_ = 0x00fffff4;
    bool initialised_ = false;
    uint32_t scb_ = 0;
    uint16_t events_ = 0;
    unsigned cus_ = 0, rus_ = 0;  // 0 idle, 1 suspended, 2 active / no resources, 4 ready
    uint32_t cu_at_ = 0xffffffff, ru_at_ = 0xffffffff;
    bool busy_ = false;
    uint64_t done_at_ = UINT64_MAX;
    unsigned attentions_ = 0, resets_ = 0, dropped_ = 0;
    std::vector<uint16_t> scb_commands_;
    std::vector<uint8_t> commands_;
    std::vector<uint8_t> config_;
    std::array<uint8_t, 6> ia_{};
    std::vector<std::array<uint8_t, 6>> mc_;

    void reset();
    void attention();
    void start_command();
    void finish_command();
    void store(const Wire::Frame &frame, uint16_t error_bits, int count);
    bool accepts(const Wire::Frame &frame) const;
    void event(uint16_t bits);
    void write_status();
    void update_irq();
};

}  // namespace sim
