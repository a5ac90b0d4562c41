// Model of an OHCI 1.0 USB host controller on the simulated PCI bus: the
// operational registers with their write-one-to-set/clear semantics, the
// hand-over from firmware, the frame engine that walks the HCCA interrupt
// table and the control and bulk lists, general TDs with condition codes and
// data toggles, the done queue written back to the HCCA, interrupts, and the
// root-hub ports with their status and change bits.
#pragma once

#include "sim/kernel.hpp"
#include "sim/usb.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct OhciConfig {
    uint64_t phys = 0xfebf0000;
    unsigned irq = 11;
    int ports = 2;
    bool io_bar = false;           // expose an I/O-space BAR instead of memory
    bool smm_owned = false;        // firmware owns the controller at boot
    long smm_release_us = 30000;   // firmware lets go this long after the request; <0 never
    long reset_us = 10;            // software reset time; <0 never finishes
    uint8_t removable = 0;         // HcRhDescriptorB DeviceRemovable bits
    uint32_t fm_interval = 0x2edf; // FI at power-on
};

class OhciController : public Hardware, public MmioDevice {
public:
    explicit OhciController(const OhciConfig &cfg = {});
    ~OhciController() override;

    // Plugs the controller into the machine (PCI function, register window,
    // time); the destructor takes it out again.
    void install();

    void attach(int port, UsbDevice *dev);  // root ports count from 1
    void detach(int port);
    // Unplugs whatever is plugged in (before the devices themselves go).
    void detach_all();
    // A connect-status change while the device stays plugged (a bounce).
    void bounce(int port);
    // Power goes away and comes back (a suspend): registers return to their
    // power-on values; attached devices stay plugged in.
    void lose_power();

    struct Write {
        uint32_t offset;
        uint32_t value;
    };
    const std::vector<Write> &writes() const { return writes_; }
    void clear_writes() { writes_.clear(); }
    uint32_t reg(uint32_t offset) const;
    uint32_t port_status(int port) const { return ports_.at(size_t(port - 1)).status; }
    uint32_t frame() const { return frame_; }
    bool operational() const { return (control_ & 0xc0) == 0x80; }
    bool unrecoverable() const { return (int_status_ & 0x10) != 0; }
    // TDs completed with a nonzero condition code, and all TDs completed.
    unsigned error_tds() const { return error_tds_; }
    unsigned done_tds() const { return done_tds_; }

    uint64_t next_event() override;
    void advance(uint64_t now) override;
    uint32_t mmio_read(uint32_t offset, int size) override;
    void mmio_write(uint32_t offset, uint32_t value, int size) override;

private:
    struct Port {
        UsbDevice *dev = nullptr;
        uint32_t status = 0;
        uint64_t reset_done = 0;
    };
    OhciConfig cfg_;
    bool installed_ = false;
    uint32_t control_ = 0, command_ = 0, int_status_ = 0, int_enable_ = 0;
    uint32_t hcca_ = 0, period_cur_ = 0, ctrl_head_ = 0, ctrl_cur_ = 0, bulk_head_ = 0, bulk_cur_ = 0;
    uint32_t done_head_ = 0, fm_interval_ = 0, periodic_start_ = 0, ls_threshold_ = 0x628;
    uint32_t rh_a_ = 0, rh_b_ = 0, rh_status_ = 0;
    uint32_t frame_ = 0;
    uint64_t now_ = 0, next_frame_ = 0, reset_done_ = 0, smm_release_ = 0;
    bool resetting_ = false, smm_pending_ = false;
    std::vector<Port> ports_;
    std::vector<Write> writes_;
    unsigned error_tds_ = 0, done_tds_ = 0;

    void power_on_defaults();
    void software_reset();
    void reset_root_hub();
    void update_irq();
    void port_write(int n, uint32_t value);
    void set_port_connect(Port &p);
    void run_frame();
    void walk_list(uint32_t head, bool periodic, bool *found_work);
    // Processes TDs of one ED; false when the ED memory is unreachable.
    bool process_ed(uint32_t ed_bus, bool periodic, bool *found_work, uint32_t *next);
    UsbDevice *find_function(uint8_t addr, bool low_speed);
    void unrecoverable_error();
};

}  // namespace sim
