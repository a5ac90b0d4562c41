// OHCI 1.0 host-controller model. Register semantics, the frame engine and
// the TD state machine follow OHCI 1.0; transfers complete
// within the frame in which the device answers them.
#include "sim/ohci.hpp"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

// Byte offsets into the register window. kRhPort starts a run of 4-byte port registers, so the
// port with index 2 sits at 0x54 + 4 * 2 = 0x5c.
enum : uint32_t {
    kRevision = 0x00, kControl = 0x04, kCommandStatus = 0x08, kIntStatus = 0x0c, kIntEnable = 0x10,
    kIntDisable = 0x14, kHcca = 0x18, kPeriodCur = 0x1c, kCtrlHead = 0x20, kCtrlCur = 0x24,
    kBulkHead = 0x28, kBulkCur = 0x2c, kDoneHead = 0x30, kFmInterval = 0x34, kFmRemaining = 0x38,
    kFmNumber = 0x3c, kPeriodicStart = 0x40, kLsThreshold = 0x44, kRhA = 0x48, kRhB = 0x4c,
    kRhStatus = 0x50, kRhPort = 0x54,
};

// Cause bits shared by the interrupt status and enable registers. kMIE is not a cause: it gates
// the whole line, and update_irq masks it out of the pending set.
enum : uint32_t { kSO = 1, kWDH = 2, kSF = 4, kRD = 8, kUE = 0x10, kFNO = 0x20, kRHSC = 0x40, kMIE = 0x80000000u };

// The low half of a port register holds state. Bits from 16 up are change bits, which stay set
// until the driver writes a one to them in port_write.
constexpr uint32_t kPortCCS = 1, kPortPES = 2, kPortPSS = 4, kPortPRS = 0x10, kPortPPS = 0x100,
                   kPortLSDA = 0x200, kPortCSC = 0x10000, kPortPESC = 0x20000, kPortPSSC = 0x40000,
                   kPortPRSC = 0x100000;

// Endpoint descriptor exactly as it lies in guest memory, copied by load. The low bits of head
// carry state: bit 0 is halted, bit 1 is the data toggle for the next TD.
struct Ed {
    uint32_t ctrl, tail, head, next;
};
// Transfer descriptor as it lies in guest memory. cbp is the address of the next byte to move,
// with 0 for no data. be is the address of the last byte, inclusive.
struct Td {
    uint32_t ctrl, cbp, next, be;
};

// Descriptors must be 16-byte aligned; plain words need not be.
template <class T> bool load(uint32_t bus, T *out) {
    void *p = dma_ptr(bus, sizeof(T));
    // The size separates descriptors from plain words: Ed and Td are both 16 bytes, while an HCCA
    // list head is 4 bytes and skips the alignment test.
    if (!p || (sizeof(T) == 16 && (bus & 0xf)))
        return false;
    std::memcpy(out, p, sizeof(T));
    return true;
}

// Writes one object back to guest memory. False means the bus address did not resolve, which the
// callers turn into an unrecoverable error.
template <class T> bool store(uint32_t bus, const T &v) {
    void *p = dma_ptr(bus, sizeof(T));
    if (!p)
        return false;
    std::memcpy(p, &v, sizeof(T));
    return true;
}

// The condition code of a handshake other than NAK: none, stall, or device
// not responding.
uint32_t handshake_cc(Handshake h) { return h == Handshake::Ack ? 0 : h == Handshake::Stall ? 4 : 5; }

}  // namespace

OhciController::OhciController(const OhciConfig &cfg) : cfg_(cfg), ports_(size_t(cfg.ports)) {
    power_on_defaults();
}

// Undoes install in the same order, and only if it ran. The interrupt line is dropped last so that
// it does not stay raised with nobody left to acknowledge it.
OhciController::~OhciController() {
    if (installed_) {
        detach_hardware(this);
        unmap_mmio(this);
        set_irq_line(int(cfg_.irq), false);
    }
}

void OhciController::install() {
    PciFunction f;
    f.vendor = 0x1045;
    f.device = 0xc861;
    f.class_code = 0x0c0310;
    f.irq = cfg_.irq;
    // With io_bar set, BAR 0 reads 0xe001, where bit 0 marks a PCI I/O range, so a driver
    // expecting memory registers finds none there. The registers stay mapped at cfg_.phys either
    // way.
    f.bars[0] = cfg_.io_bar ? (0xe000 | 1) : cfg_.phys;
    add_pci(f);
    map_mmio(cfg_.phys, 4096, this);
    attach_hardware(this);
    installed_ = true;
}

// Full reset, port status included. The device pointers stay, so a plugged device is reported
// again once set_port_connect sees its port powered.
void OhciController::power_on_defaults() {
    // Bit 8 routes interrupts to system management firmware. Starting with it set makes the driver
    // ask for ownership before it can have the controller.
    control_ = cfg_.smm_owned ? 0x100 : 0;
    command_ = int_status_ = int_enable_ = 0;
    hcca_ = period_cur_ = ctrl_head_ = ctrl_cur_ = bulk_head_ = bulk_cur_ = done_head_ = 0;
    fm_interval_ = cfg_.fm_interval;
    periodic_start_ = 0;
    rh_a_ = uint32_t(cfg_.ports) | (1u << 24);  // global power switching, 2 ms power-on
    rh_b_ = cfg_.removable;
    rh_status_ = 0;
    frame_ = 0;
    resetting_ = smm_pending_ = false;
    for (auto &p : ports_)
        p.status = 0;
}

void OhciController::lose_power() {
    power_on_defaults();
    update_irq();
}

// Second half of a reset requested through kCommandStatus, run by advance when the delay is over.
// Unlike power_on_defaults it leaves the ports and root hub registers alone and keeps the
// interrupt routing bit.
void OhciController::software_reset() {
    bool ir = control_ & 0x100;
    control_ = 0xc0 | (ir ? 0x100 : 0);  // USBSUSPEND after a software reset
    // Dropping bit 0 tells a polling driver that the reset has ended. An ownership request still
    // pending in bit 3 survives.
    command_ &= 8;
    int_status_ = int_enable_ = 0;
    hcca_ = period_cur_ = ctrl_head_ = ctrl_cur_ = bulk_head_ = bulk_cur_ = done_head_ = 0;
    // 0x2edf is 11999, one less than the 12000 bit times in a 1 ms full-speed frame. Whatever the
    // register held before is lost, so a driver that wants it back must save it first.
    fm_interval_ = 0x2edf;
    periodic_start_ = 0;
}

// Entering UsbReset resets the root hub: its ports lose power and every
// function below them sees a bus reset, so whatever is still plugged in
// is reported anew (a connect change) once the ports are powered again.
void OhciController::reset_root_hub() {
    for (auto &p : ports_) {
        p.status = 0;
        if (p.dev)
            p.dev->bus_reset();
    }
}

// The cast is harmless because mmio_read changes no member.
uint32_t OhciController::reg(uint32_t offset) const {
    return const_cast<OhciController *>(this)->mmio_read(offset, 4);
}

// Recomputes the line as a level from the present state, so it must follow each change of status
// or enable bits. With status 6 and enable 0x80000002 the pending set is 2 and the line is up;
// clearing kWDH lowers it.
void OhciController::update_irq() {
    bool up = (int_enable_ & kMIE) && (int_status_ & int_enable_ & ~kMIE);
    set_irq_line(int(cfg_.irq), up);
}

// Ports are numbered from 1 here, and at() throws for a number out of range. The controller keeps
// the pointer without owning it, so the device must outlive its attachment. On an unpowered port
// nothing is reported yet.
void OhciController::attach(int port, UsbDevice *dev) {
    Port &p = ports_.at(size_t(port - 1));
    p.dev = dev;
    dev->bus_reset();
    set_port_connect(p);
    update_irq();
}

// Reports a connection once: the port must be powered, hold a device and not show it already.
// Repeated power-on writes therefore raise no second change.
void OhciController::set_port_connect(Port &p) {
    if (!(p.status & kPortPPS) || !p.dev || (p.status & kPortCCS))
        return;
    p.status |= kPortCCS | kPortCSC;
    if (p.dev->low_speed)
        p.status |= kPortLSDA;
    int_status_ |= kRHSC;
}

void OhciController::detach(int port) {
    Port &p = ports_.at(size_t(port - 1));
    p.dev = nullptr;
    // The change bits are derived from the old state, so they must be set before the state bits
    // are cleared below.
    if (p.status & kPortCCS)
        p.status |= kPortCSC;
    if (p.status & kPortPES)
        p.status |= kPortPESC;
    p.status &= ~(kPortCCS | kPortPES | kPortPSS | kPortPRS | kPortLSDA);
    int_status_ |= kRHSC;
    update_irq();
}

void OhciController::detach_all() {
    for (size_t i = 0; i < ports_.size(); i++)
        if (ports_[i].dev)
            detach(int(i + 1));
}

// Raises a connect change while the connection itself stays as it was, which looks to a driver
// like a device that dropped out and came back between two looks.
void OhciController::bounce(int port) {
    ports_.at(size_t(port - 1)).status |= kPortCSC;
    int_status_ |= kRHSC;
    update_irq();
}

// Reads have no side effects, and size is ignored: the full register value comes back. Offsets
// that match no register read as 0.
uint32_t OhciController::mmio_read(uint32_t off, int size) {
    switch (off) {
    case kRevision: return 0x10;
    case kControl: return control_;
    case kCommandStatus: return command_;
    case kIntStatus: return int_status_;
    case kIntEnable:
    case kIntDisable: return int_enable_;
    case kHcca: return hcca_;
    case kPeriodCur: return period_cur_;
    case kCtrlHead: return ctrl_head_;
    case kCtrlCur: return ctrl_cur_;
    case kBulkHead: return bulk_head_;
    case kBulkCur: return bulk_cur_;
    case kDoneHead: return done_head_;
    case kFmInterval: return fm_interval_;
    // run_frame handles a whole frame at one instant, so there is no position inside a frame to
    // report.
    case kFmRemaining: return 0;
    case kFmNumber: return frame_ & 0xffff;
    case kPeriodicStart: return periodic_start_;
    case kLsThreshold: return ls_threshold_;
    case kRhA: return rh_a_;
    case kRhB: return rh_b_;
    case kRhStatus: return rh_status_;
    }
    // With two ports the accepted offsets are 0x54 to 0x5b, and dividing by 4 gives index 0 or 1.
    if (off >= kRhPort && off < kRhPort + 4 * ports_.size())
        return ports_[(off - kRhPort) / 4].status;
    return 0;
}

// Records the write before decoding it, so writes to unknown offsets are logged too. The interrupt
// line is recomputed once at the end, since many of these registers can change it.
void OhciController::mmio_write(uint32_t off, uint32_t v, int size) {
    writes_.push_back(Write{off, v});
    switch (off) {
    case kControl: {
        uint32_t old = control_;
        control_ = v & 0x7ff;
        // Only the step into the operational state (bits 7 and 6 equal to 10) schedules a first
        // frame, 1 ms ahead. Rewriting the register while already operational must not shift the
        // frame timing.
        if ((control_ & 0xc0) == 0x80 && (old & 0xc0) != 0x80)
            next_frame_ = now_us() + 1000;
        if ((control_ & 0xc0) == 0 && (old & 0xc0) != 0)
            reset_root_hub();
        break;
    }
    case kCommandStatus:
        // Writing ones sets bits here and zeros change nothing. The reset only starts now and ends
        // in advance, so the driver can observe bit 0 set meanwhile.
        if (v & 1) {
            resetting_ = true;
            command_ |= 1;
            // A negative delay models a controller that never finishes its reset: the deadline is
            // never reached.
            reset_done_ = cfg_.reset_us < 0 ? UINT64_MAX : now_us() + uint64_t(cfg_.reset_us);
        }
        command_ |= v & 6;
        // An ownership request counts only while firmware holds the controller. advance grants it
        // after the configured delay, or never if that delay is negative.
        if ((v & 8) && (control_ & 0x100)) {
            command_ |= 8;
            smm_pending_ = true;
            smm_release_ = cfg_.smm_release_us < 0 ? UINT64_MAX : now_us() + uint64_t(cfg_.smm_release_us);
        }
        break;
    // Ones clear. Clearing kWDH also permits run_frame to hand over the next done queue.
    case kIntStatus: int_status_ &= ~v; break;
    case kIntEnable: int_enable_ |= v; break;
    case kIntDisable: int_enable_ &= ~v; break;
    // The HCCA is 256-byte aligned, so the low eight bits are dropped.
    case kHcca: hcca_ = v & ~0xffu; break;
    case kCtrlHead: ctrl_head_ = v & ~0xfu; break;
    case kCtrlCur: ctrl_cur_ = v & ~0xfu; break;
    case kBulkHead: bulk_head_ = v & ~0xfu; break;
    case kBulkCur: bulk_cur_ = v & ~0xfu; break;
    case kFmInterval: fm_interval_ = v & 0xffff3fff; break;
    case kPeriodicStart: periodic_start_ = v & 0x3fff; break;
    case kLsThreshold: ls_threshold_ = v & 0xfff; break;
    // The low byte is the number of ports and cannot be changed by the driver.
    case kRhA: rh_a_ = (rh_a_ & 0xff) | (v & ~0xffu); break;
    case kRhB: rh_b_ = v; break;
    case kRhStatus:
        if (v & 0x10000) {  // SetGlobalPower
            for (auto &p : ports_) {
                p.status |= kPortPPS;
                set_port_connect(p);
            }
        }
        if (v & 1)  // ClearGlobalPower
            for (auto &p : ports_)
                p.status &= ~(kPortPPS | kPortCCS | kPortPES);
        if (v & 0x20000)
            rh_status_ &= ~0x20000u;
        // Bit 15 is set by writing itself and cleared by writing bit 31, so a write with both bits
        // zero leaves it alone.
        if (v & 0x8000)
            rh_status_ |= 0x8000;
        if (v & 0x80000000u)
            rh_status_ &= ~0x8000u;
        break;
    default:
        if (off >= kRhPort && off < kRhPort + 4 * ports_.size())
            port_write(int((off - kRhPort) / 4), v);
        break;
    }
    update_irq();
}

// Each written bit is a command and differs from what the same bit means when read: bit 0 reads as
// connected, yet writing it disables the port.
void OhciController::port_write(int n, uint32_t v) {
    Port &p = ports_[size_t(n)];
    if (v & 1)
        p.status &= ~kPortPES;
    if (v & 2) {
        // Enabling an empty port raises a connect change instead, which tells the driver that the
        // device has gone. The reset command below does the same.
        if (p.status & kPortCCS)
            p.status |= kPortPES;
        else
            p.status |= kPortCSC;
    }
    if ((v & 4) && (p.status & kPortCCS))
        p.status |= kPortPSS;
    // Resume finishes at once, and its change bit appears only if the port was suspended.
    if ((v & 8) && (p.status & kPortPSS)) {
        p.status &= ~kPortPSS;
        p.status |= kPortPSSC;
    }
    if (v & 0x10) {
        if (p.status & kPortCCS) {
            p.status |= kPortPRS;
            // The reset lasts 10 ms of simulated time. advance then ends it and enables the port.
            p.reset_done = now_us() + 10000;
        } else {
            p.status |= kPortCSC;
        }
    }
    if (v & 0x100) {
        p.status |= kPortPPS;
        set_port_connect(p);
    }
    // The five change bits clear on a written one. This runs after the commands, so writing
    // 0x10002 to an empty port raises the connect change and clears it again.
    p.status &= ~(v & 0x1f0000);
    // Changes still left over raise the root hub interrupt again, so a driver that clears only
    // some of them is told once more.
    if (p.status & 0x1f0000)
        int_status_ |= kRHSC;
}

// Earliest deadline among reset, ownership handover, port resets and the next frame, or UINT64_MAX
// if nothing is due. The conditions must match those in advance, or time would stop at moments
// with nothing to do.
uint64_t OhciController::next_event() {
    uint64_t t = UINT64_MAX;
    if (resetting_)
        t = std::min(t, reset_done_);
    if (smm_pending_)
        t = std::min(t, smm_release_);
    for (auto &p : ports_)
        if (p.status & kPortPRS)
            t = std::min(t, p.reset_done);
    if (operational() && !unrecoverable())
        t = std::min(t, next_frame_);
    return t;
}

// Runs what has fallen due, with now in microseconds. The software reset comes first because it
// moves the controller out of the operational state before the frame loop tests for it.
void OhciController::advance(uint64_t now) {
    now_ = now;
    if (resetting_ && now >= reset_done_) {
        resetting_ = false;
        software_reset();
    }
    // Routing and request bits fall together, so a driver may poll either one to see that it owns
    // the controller.
    if (smm_pending_ && now >= smm_release_) {
        smm_pending_ = false;
        control_ &= ~0x100u;
        command_ &= ~8u;
    }
    for (auto &p : ports_)
        if ((p.status & kPortPRS) && now >= p.reset_done) {
            p.status &= ~kPortPRS;
            p.status |= kPortPES | kPortPRSC;
            int_status_ |= kRHSC;
            if (p.dev)
                p.dev->bus_reset();
        }
    // The schedule moves by whole frames and not to the current time, so a late call catches up:
    // with next_frame_ at 5000 and now at 7200, frames run for 5000, 6000 and 7000, leaving 8000.
    while (operational() && !unrecoverable() && now >= next_frame_) {
        next_frame_ += 1000;
        run_frame();
    }
    update_irq();
}

// Finds the function at a USB address behind an enabled, unsuspended port. The first port whose
// device routes the address decides; a speed mismatch there counts as no device, which process_ed
// reports as code 5.
UsbDevice *OhciController::find_function(uint8_t addr, bool low_speed) {
    for (auto &p : ports_) {
        if (!p.dev || (p.status & (kPortPES | kPortPSS)) != kPortPES)
            continue;
        if (UsbDevice *d = p.dev->route(addr))
            return d->low_speed == low_speed ? d : nullptr;
    }
    return nullptr;
}

void OhciController::unrecoverable_error() {
    int_status_ |= kUE;
    update_irq();
}

// One 1 ms frame: the frame number goes out first, then the periodic, control and bulk lists run,
// and the done queue is delivered last so that it includes TDs retired in this frame.
void OhciController::run_frame() {
    frame_ = (frame_ + 1) & 0xffff;
    for (auto &p : ports_)
        if (p.dev && (p.status & kPortPES))
            p.dev->tick(now_);
    if (!hcca_) {
        unrecoverable_error();
        return;
    }
    uint16_t fn = uint16_t(frame_);
    // The HCCA holds 32 periodic list heads, then the 16-bit frame number at 0x80 and the done
    // queue head at 0x84.
    if (!store(hcca_ + 0x80, fn)) {
        unrecoverable_error();
        return;
    }
    int_status_ |= kSF;
    bool work = false;
    if (control_ & 4) {  // periodic list
        uint32_t head;
        // Frame 35 uses entry 3, at offset 12. An ED linked from every eighth entry is thus
        // visited every 8 ms.
        if (!load(hcca_ + 4 * (frame_ % 32), &head)) {
            unrecoverable_error();
            return;
        }
        walk_list(head, true, &work);
    }
    // The control and bulk lists run while enabled and marked filled; a
    // walk that finds no work clears the filled bit.
    auto run_list = [&](uint32_t enable, uint32_t filled, uint32_t head, uint32_t &cur) {
        if (!(control_ & enable) || !(command_ & filled))
            return;
        bool found = false;
        // Each walk starts at the head and runs through the list, so the current-ED register never
        // holds a place to resume from and is zeroed.
        walk_list(head, false, &found);
        cur = 0;
        if (!found)
            command_ &= ~filled;
    };
    run_list(0x10, 2, ctrl_head_, ctrl_cur_);
    run_list(0x20, 4, bulk_head_, bulk_cur_);
    // Write the done queue back when the driver has taken the last one.
    if (done_head_ && !(int_status_ & kWDH) && !unrecoverable()) {
        // Bit 0 of the written head tells the driver that another enabled cause is pending too.
        // With head 0x1230 and an enabled kSF it reads 0x1231, and the driver must mask the bit
        // off.
        uint32_t others = int_status_ & int_enable_ & ~kWDH & ~kMIE;
        if (!store(hcca_ + 0x84, done_head_ | (others ? 1u : 0u))) {
            unrecoverable_error();
            return;
        }
        // The driver now owns the chain, so the next retired TD must start a new one that ends in
        // 0.
        done_head_ = 0;
        int_status_ |= kWDH;
    }
}

void OhciController::walk_list(uint32_t ed, bool periodic, bool *found_work) {
    // The limit ends the walk when the guest has linked its list into a ring.
    for (int guard = 0; ed && guard < 4096; guard++) {
        uint32_t next;
        if (!process_ed(ed, periodic, found_work, &next)) {
            unrecoverable_error();
            return;
        }
        ed = next;
    }
}

// Runs the TDs of one endpoint until the queue is empty, the endpoint halts, a device answers NAK
// before any data moved, or the limit is reached. False means a guest address did not resolve.
// next_ed is set before any TD runs.
bool OhciController::process_ed(uint32_t ed_bus, bool periodic, bool *found_work, uint32_t *next_ed) {
    Ed ed;
    if (!load(ed_bus, &ed))
        return false;
    *next_ed = ed.next & ~0xfu;
    bool skip = ed.ctrl & (1u << 14), iso = ed.ctrl & (1u << 15);
    for (int guard = 0; guard < 64; guard++) {
        uint32_t td_bus = ed.head & ~0xfu;
        // Equal head and tail mean an empty queue, so the TD at the tail is never run and the
        // driver can fill it before moving the tail. Isochronous endpoints are passed over and do
        // not count as work.
        if (skip || iso || (ed.head & 1) || td_bus == (ed.tail & ~0xfu))
            return true;
        *found_work = true;
        Td td;
        if (!load(td_bus, &td))
            return false;
        uint8_t fa = ed.ctrl & 0x7f, en = (ed.ctrl >> 7) & 0xf;
        uint32_t dir = (ed.ctrl >> 11) & 3;
        bool ls = ed.ctrl & (1u << 13);
        size_t mps = (ed.ctrl >> 16) & 0x7ff;
        // A direction of 1 (OUT) or 2 (IN) in the endpoint wins. Otherwise the TD decides, as
        // control endpoints need for their SETUP, data and status stages.
        uint32_t pid = (dir == 1 || dir == 2) ? dir : (td.ctrl >> 19) & 3;
        // Bit 25 says that the TD brings its own toggle in bit 24. Without it the toggle carried
        // in the endpoint's head continues.
        int toggle = (td.ctrl & (1u << 25)) ? int((td.ctrl >> 24) & 1) : int((ed.head >> 1) & 1);
        bool rounding = td.ctrl & (1u << 18);

        // The buffer may cross one 4 KB page; the second part starts at BE's page.
        size_t len = 0, first = 0;
        uint8_t *p1 = nullptr, *p2 = nullptr;
        if (td.cbp) {
            if ((td.cbp & ~0xfffu) == (td.be & ~0xfffu)) {
                // The end address is inclusive: 0x1000 to 0x103f is 64 bytes.
                len = td.be >= td.cbp ? td.be - td.cbp + 1 : 0;
                first = len;
            } else {
                // Example: cbp 0x1ff0 and be 0x500f give 16 bytes on the first page and 16 at
                // 0x5000, so len is 32. The pages need not be adjacent, hence the two lookups.
                first = 0x1000 - (td.cbp & 0xfff);
                len = first + (td.be & 0xfff) + 1;
            }
            p1 = static_cast<uint8_t *>(dma_ptr(td.cbp, first));
            if (len > first)
                p2 = static_cast<uint8_t *>(dma_ptr(td.be & ~0xfffu, len - first));
            if (!p1 || (len > first && !p2))
                return false;
        }
        auto at = [&](size_t i) -> uint8_t & { return i < first ? p1[i] : p2[i - first]; };

        UsbDevice *dev = find_function(fa, ls);
        uint32_t cc = 0;
        size_t done = 0;
        bool nak = false;
        if (!dev) {
            cc = 5;  // device not responding
        } else if (pid == 0) {  // SETUP
            uint8_t pkt[8] = {};
            for (size_t i = 0; i < 8 && i < len; i++)
                pkt[i] = at(i);
            Handshake h = len == 8 ? dev->setup(pkt) : Handshake::Stall;
            cc = handshake_cc(h);
            done = len;
            toggle = 0;
        } else if (pid == 1) {  // OUT
            // Testing at the end sends one packet even when len is 0, as a zero-length status
            // stage needs. A packet size of 0 is taken as 8.
            do {
                uint8_t pkt[1024];
                size_t n = std::min({mps ? mps : 8, len - done, sizeof pkt});
                for (size_t i = 0; i < n; i++)
                    pkt[i] = at(done + i);
                Handshake h = dev->out(en, pkt, n);
                if (h == Handshake::Nak) {
                    nak = true;
                    break;
                }
                if ((cc = handshake_cc(h)) != 0)
                    break;
                done += n;
                toggle ^= 1;
            } while (done < len);
        } else {  // IN
            do {
                uint8_t pkt[1024];
                size_t n = 0;
                int dtog = 0;
                // Asks for a full packet even if less room is left, so that a device sending too
                // much shows up as an overrun.
                size_t want = std::min(mps ? mps : 8, sizeof pkt);
                Handshake h = dev->in(en, pkt, want, &n, &dtog);
                if (h == Handshake::Nak) {
                    nak = true;
                    break;
                }
                if ((cc = handshake_cc(h)) != 0)
                    break;
                // A wrong toggle ends the TD with code 3 before any of this packet is copied.
                if (dtog != toggle) {
                    cc = 3;
                    break;
                }
                if (n > want || done + n > len) {
                    size_t room = len - done;
                    for (size_t i = 0; i < room && i < n; i++)
                        at(done + i) = pkt[i];
                    done = len;
                    cc = 8;  // data overrun
                    break;
                }
                for (size_t i = 0; i < n; i++)
                    at(done + i) = pkt[i];
                done += n;
                toggle ^= 1;
                // A short packet ends the transfer. With 8-byte packets and an 18-byte buffer,
                // answers of 8 and 4 stop at 12, which is an error unless the TD allows rounding.
                if (n < want) {
                    if (done < len && !rounding)
                        cc = 9;  // data underrun
                    break;
                }
            } while (done < len);
        }
        if (nak && done == 0) {
            return true;  // try again next frame
        }
        // Retire the TD to the done queue.
        td.ctrl = (td.ctrl & 0x00ffffffu & ~(3u << 24)) | (cc << 28) | (2u << 24) |
                  (uint32_t(toggle & 1) << 24) | ((cc ? 3u : 0u) << 26);
        // Zero tells the driver that the whole buffer was used; otherwise this is the next unmoved
        // byte. In the example with 16 bytes per page, 24 done bytes give 0x5000 + 8 = 0x5008.
        td.cbp = (done >= len || !td.cbp) ? 0 : (done < first ? td.cbp + uint32_t(done)
                                                              : (td.be & ~0xfffu) + uint32_t(done - first));
        // The link must be read before it is reused below to chain the TD into the done queue. TDs
        // are pushed at the front, so the driver sees the latest one first.
        uint32_t next_td = td.next & ~0xfu;
        td.next = done_head_;
        done_head_ = td_bus;
        if (!store(td_bus, td))
            return false;
        done_tds_++;
        if (cc)
            error_tds_++;
        // Advances the endpoint, carries the toggle and sets the halt bit on an error, which
        // blocks the remaining TDs until the driver clears it.
        ed.head = next_td | (uint32_t(toggle & 1) << 1) | (cc ? 1u : 0u);
        // Only the head word is written back, so the driver's own fields, the tail among them, are
        // not overwritten with the earlier copy.
        if (!store(ed_bus + 8, ed.head))
            return false;
        if (periodic)
            return true;  // one transaction per frame on periodic EDs
    }
    // After 64 TDs the rest of the queue waits for a later frame.
    return true;
}

}  // namespace sim
