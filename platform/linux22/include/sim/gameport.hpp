// Model of a PC gameport with a digital game pad that sends its state as a
// serial packet of 3-bit symbols (FP-Gaming Assasin 3D, MadCatz Panther,
// OEM Assasin 3D, MadCatz Panther XL), with an analog joystick or rudder
// behind it. Writing the port triggers the pad: the axis bits (0-3) rise,
// and the pad clocks its packet out on bit 4 (a symbol on bits 5-7 at each
// falling edge). Faults on demand: silence, a bad checksum, a raw packet.
#pragma once

#include "sim/kernel.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace sim {

struct GamePad {
    int id = 1;  // 1-3 the pads of the Assasin family, 4 the Panther XL
    // Ids 1-3.
    int x = 0, y = 0;    // -256..255
    int buttons = 0;     // 5 buttons
    std::array<int, 4> analog = {-1, -1, -1, -1};  // 0..253, -1 nothing plugged
    int analog_buttons = 0;                         // 4 bits
    // The Panther XL.
    std::array<int, 3> stick = {128, 128, 128};  // axes 0, 1, 2 (0..255)
    std::array<int, 4> hats = {0, 0, 0, 0};      // axes 3-6: -1, 0, 1
    int xl_x = 0, xl_y = 0;                      // axes 7, 8 (-256..255)
    int xl_buttons = 0;                          // 11 bits
    int rudder = -1;                             // 0..253, -1 none
};

class Gameport : public PortDevice {
public:
    explicit Gameport(uint32_t address = 0x201) : address_(address) {}
    ~Gameport() override;
    void install();

    void plug(const GamePad &pad);
    void unplug() { plugged_ = false; }
    // The pad answers a trigger on its axis bits but sends nothing.
    void set_silent(bool on) { silent_ = on; }
    // The pad sends these symbols instead of its state (empty: its state).
    void set_raw_packet(const std::vector<uint8_t> &symbols) { raw_ = symbols; }
    // The symbols the pad sends now, checksum included.
    std::vector<uint8_t> packet() const;
    unsigned triggers() const { return triggers_; }

    uint32_t port_read(uint32_t port, int size) override;
    void port_write(uint32_t port, uint32_t value, int size) override;

    // Symbol timing (microseconds): first clock after the trigger, then one
    // symbol each period, half of it with the clock bit high.
    static constexpr uint64_t kLead = 30, kPeriod = 20, kAxisHigh = 100;

private:
    uint32_t address_;
    bool installed_ = false, plugged_ = false, silent_ = false;
    GamePad pad_;
    std::vector<uint8_t> raw_;
    std::vector<uint8_t> sending_;
    uint64_t trigger_at_ = 0;
    bool triggered_ = false;
    unsigned triggers_ = 0;
};

}  // namespace sim
