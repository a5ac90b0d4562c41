// Model of the 82596 Ethernet controller behind an ISA board's ports.
#include "sim/i82596.hpp"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

constexpr uint32_t kNull = 0xffffffffu;

// Shared memory as the chip reaches it; unreachable memory reads as ones
// and swallows writes (a bus error the chip does not report).
uint32_t rd32(uint32_t bus, uint32_t off) {
    void *p = dma_ptr(bus + off, 4);
    uint32_t v = kNull;
    if (p)
        std::memcpy(&v, p, 4);
    return v;
}

uint16_t rd16(uint32_t bus, uint32_t off) {
    void *p = dma_ptr(bus + off, 2);
    uint16_t v = 0xffff;
    if (p)
        std::memcpy(&v, p, 2);
    return v;
}

void wr16(uint32_t bus, uint32_t off, uint16_t v) {
    if (void *p = dma_ptr(bus + off, 2))
        std::memcpy(p, &v, 2);
}

void wr32(uint32_t bus, uint32_t off, uint32_t v) {
    if (void *p = dma_ptr(bus + off, 4))
        std::memcpy(p, &v, 4);
}

// Microseconds a command keeps the command unit busy; a frame takes its
// time on a 10 Mbit/s wire.
uint64_t command_time(unsigned code, size_t frame_len) {
    // A 1000-byte frame takes 10 + 800 = 810 microseconds.
    switch (code) {
    case 4: return 10 + frame_len * 8 / 10;
    case 5: return 50;
    default: return 5;
    }
}

}  // namespace

I82596::I82596(const I82596Config &cfg) : cfg_(cfg) {
    // No error bits and a count of -1 mark an ordinary frame, which has to pass the address filter
    // in store().
    wire_.connect_card([this](const Wire::Frame &f) { store(f, 0, -1); });
}

I82596::~I82596() {
    if (installed_) {
        detach_hardware(this);
        unmap_ports(this);
        set_irq_line(int(cfg_.irq), false);
    }
}

void I82596::install() {
    // The range runs up to and including base + 0x10, the port whose read arms the channel
    // attention.
    map_ports(cfg_.base, 0x11, this);
    attach_hardware(this);
    installed_ = true;
}

void I82596::reset() {
    resets_++;
    // Until the next attention sets this again, write_status() leaves shared memory alone and
    // store() discards frames. The station address, configuration and multicast list survive a
    // reset.
    initialised_ = false;
    events_ = 0;
    cus_ = rus_ = 0;
    busy_ = false;
    done_at_ = UINT64_MAX;
    cu_at_ = ru_at_ = kNull;
    scp_ = 0x00fffff4;
    update_irq();
}

uint32_t I82596::port_read(uint32_t port, int size) {
    if (port == cfg_.base + 0x10)
        ca_armed_ = true;
    return size == 1 ? 0xff : 0xffff;
}

void I82596::port_write(uint32_t port, uint32_t value, int size) {
    uint32_t off = port - cfg_.base;
    if (off == 0 && size == 2) {
        // PORT: the low half, then the high half completes the command.
        if (!have_low_) {
            low_ = uint16_t(value);
            have_low_ = true;
            return;
        }
        have_low_ = false;
        // Writing 0x5672 and then 0x0012 gives 0x00125672: the low four bits select case 2 and
        // scp_ becomes 0x00125670.
        uint32_t word = uint32_t(value & 0xffff) << 16 | low_;
        switch (word & 0xf) {
        case 0: reset(); break;
        case 2: scp_ = word & ~0xfu; break;
        default: break;
        }
        return;
    }
    if (off == 0xf) {
        // The board turns a read of base + 0x10 and this write into the
        // chip's channel attention.
        if (ca_armed_ && (value & 0xff) == 4)
            attention();
        // A write here disarms whatever its value, so each attention needs a fresh read first.
        ca_armed_ = false;
    }
}

void I82596::attention() {
    attentions_++;
    if (stuck_ == Stuck::IgnoresAttention)
        return;
    // The first attention after a reset only follows the pointers from scp_ to the SCB; no command
    // word is read. initialised_ must be set before event(), or the status would not reach the
    // SCB.
    if (!initialised_) {
        uint32_t iscp = rd32(scp_, 8);
        scb_ = rd32(iscp, 4);
        wr32(iscp, 0, 0);  // busy word: the chip has read it
        initialised_ = true;
        cus_ = rus_ = 0;
        event(0xa000);
        return;
    }
    uint16_t cmd = rd16(scb_, 2);
    scb_commands_.push_back(cmd);
    // The top four command bits acknowledge the events of the same position. This comes before the
    // unit commands, since starting an empty list raises a new event that must not be cleared with
    // the old ones.
    events_ &= uint16_t(~(cmd & 0xf000));
    switch ((cmd >> 8) & 7) {
    case 1:
        cu_at_ = rd32(scb_, 4);
        cus_ = 2;
        if (!busy_)
            start_command();
        break;
    case 2:
        if (cus_ == 1) {
            cus_ = 2;
            if (!busy_)
                start_command();
        }
        break;
    case 4:
        // An abort drops the running command without a completion status or an event; its block
        // keeps the busy mark from start_command().
        cus_ = 0;
        busy_ = false;
        done_at_ = UINT64_MAX;
        break;
    default: break;
    }
    switch ((cmd >> 4) & 7) {
    case 1:
        // State 4 is ready to receive and 2 is out of descriptors, which a null list gives at
        // once.
        ru_at_ = rd32(scb_, 8);
        rus_ = ru_at_ == kNull ? 2 : 4;
        break;
    case 4: rus_ = 0; break;
    default: break;
    }
    wr16(scb_, 2, 0);  // taken: the driver may write the next command
    write_status();
    update_irq();
}

void I82596::start_command() {
    // An active unit that meets a null pointer goes idle and reports 0x2000; a unit that is not
    // active does nothing.
    if (cus_ != 2 || cu_at_ == kNull) {
        if (cus_ == 2) {
            cus_ = 0;
            event(0x2000);
        }
        return;
    }
    busy_ = true;
    // This marks the block as in progress until finish_command() overwrites it with the result.
    wr16(cu_at_, 0, 0x4000);
    uint16_t command = rd16(cu_at_, 2);
    size_t len = 0;
    // Only a transmit's duration depends on its length. The walk ends at a size word with 0x8000
    // set, at a null link or after 64 descriptors, so a circular list cannot hang the model. Sizes
    // 0x0064 and 0x8032 make 150 bytes, which take 130 microseconds.
    if ((command & 7) == 4)
        for (uint32_t tbd = rd32(cu_at_, 8), n = 0; tbd != kNull && n < 64; tbd = rd32(tbd, 4), n++) {
            uint16_t size = rd16(tbd, 0);
            len += size & 0x3fff;
            if (size & 0x8000)
                break;
        }
    // With a stuck command unit the completion time is never reached and busy_ stays set, so later
    // starts do not begin a command either.
    done_at_ = stuck_ == Stuck::CommandUnit ? UINT64_MAX : now_us() + command_time(command & 7, len);
}

// The effects of a command happen here, when its time is up. The block is read again, so changes
// the driver made since the start are seen.
void I82596::finish_command() {
    uint32_t at = cu_at_;
    uint16_t command = rd16(at, 2);
    uint16_t status = 0xa000;  // complete, OK
    unsigned code = command & 7;
    switch (code) {
    case 1:
        for (int i = 0; i < 6; i++)
            if (uint8_t *p = static_cast<uint8_t *>(dma_ptr(at + 8 + uint32_t(i), 1)))
                ia_[size_t(i)] = *p;
        break;
    case 2: {
        config_.assign(14, 0);
        if (uint8_t *p = static_cast<uint8_t *>(dma_ptr(at + 8, 14)))
            std::memcpy(config_.data(), p, 14);
        break;
    }
    case 3: {
        // The count is in bytes and only whole addresses are taken: 20 bytes give three, and the
        // last two bytes are ignored.
        uint16_t bytes = rd16(at, 8) & 0x3fff;
        mc_.clear();
        if (uint8_t *p = static_cast<uint8_t *>(dma_ptr(at + 10, bytes ? bytes : 1)))
            for (uint16_t i = 0; i + 6 <= bytes; i += 6) {
                std::array<uint8_t, 6> a;
                std::memcpy(a.data(), p + i, 6);
                mc_.push_back(a);
            }
        break;
    }
    case 4: {
        Wire::Frame frame;
        for (uint32_t tbd = rd32(at, 8), n = 0; tbd != kNull && n < 64; tbd = rd32(tbd, 4), n++) {
            uint16_t size = rd16(tbd, 0);
            uint32_t data = rd32(tbd, 8);
            size_t len = size & 0x3fff;
            if (uint8_t *p = static_cast<uint8_t *>(dma_ptr(data, len)))
                frame.insert(frame.end(), p, p + len);
            if (size & 0x8000)
                break;
        }
        // A queued fault replaces the success status. Its 0xa000 bits are masked out, so 0x0020
        // becomes 0x8020, and without the OK bit the frame never reaches the wire.
        if (!tx_faults_.empty()) {
            status = uint16_t(0x8000 | (tx_faults_.front() & ~0xa000));
            tx_faults_.pop_front();
        }
        if (status & 0x2000)
            wire_.transmit(frame);
        break;
    }
    case 5: wr32(at, 8, tdr_result_); break;
    default: break;
    }
    // The result must be in the block before event() can raise the interrupt that sends the driver
    // to look at it.
    wr16(at, 0, status);
    commands_.push_back(uint8_t(code));
    busy_ = false;
    done_at_ = UINT64_MAX;
    uint16_t ev = 0;
    if (command & 0x2000)
        ev |= 0x8000;
    uint32_t link = rd32(at, 4);
    // End of list takes precedence over suspend. Both report 0x2000; otherwise the unit moves on
    // to the linked block.
    if ((command & 0x8000) || link == kNull) {
        cus_ = 0;
        ev |= 0x2000;
    } else if (command & 0x4000) {
        cus_ = 1;
        ev |= 0x2000;
    } else {
        cu_at_ = link;
    }
    if (ev)
        event(ev);
    else
        write_status();
    // The next command's time counts from now, so a list runs one command after another.
    if (cus_ == 2)
        start_command();
}

bool I82596::accepts(const Wire::Frame &f) const {
    if (f.size() < 14)
        return false;
    // A configuration too short to hold these bytes leaves both modes off. Note the sense of the
    // second: a clear 0x20 bit accepts all multicast.
    bool promisc = config_.size() > 8 && (config_[8] & 1);
    bool allmulti = config_.size() > 11 && !(config_[11] & 0x20);
    if (promisc || std::memcmp(f.data(), ia_.data(), 6) == 0)
        return true;
    if (!(f[0] & 1))
        return false;
    if (std::all_of(f.begin(), f.begin() + 6, [](uint8_t b) { return b == 0xff; }) || allmulti)
        return true;
    for (auto &a : mc_)
        if (std::memcmp(f.data(), a.data(), 6) == 0)
            return true;
    return false;
}

void I82596::receive_bad(const Wire::Frame &frame, uint16_t error_bits, int count) {
    store(frame, error_bits, count);
}

void I82596::store(const Wire::Frame &in, uint16_t error_bits, int count) {
    // Frames with error bits or an explicit count skip the address filter.
    if (!initialised_ || (error_bits == 0 && count < 0 && !accepts(in)))
        return;
    if (rus_ != 4 || ru_at_ == kNull) {
        dropped_++;
        wr32(scb_, 20, rd32(scb_, 20) + 1);  // resource errors
        return;
    }
    Wire::Frame f = in;
    if (f.size() < 60)
        f.resize(60, 0);
    uint32_t rfd = ru_at_;
    uint16_t size = rd16(rfd, 14) & 0x3fff;
    // The data area follows the 16-byte descriptor header. A 150-byte frame in a 100-byte buffer
    // stores 100 bytes, with status 0x9000 and count 100.
    size_t n = std::min<size_t>(f.size(), size);
    if (uint8_t *p = static_cast<uint8_t *>(dma_ptr(rfd + 16, n ? n : 1)))
        std::memcpy(p, f.data(), n);
    uint16_t status = 0xa000;
    if (f.size() > size)
        status = 0x9000;  // too long for the buffer
    if (error_bits)
        status = uint16_t(0x8000 | (error_bits & ~0xa000));
    // A given count changes only the reported length, not how many bytes were copied.
    uint16_t actual = count >= 0 ? uint16_t(count) : uint16_t(n);
    wr16(rfd, 12, uint16_t((actual & 0x3fff) | 0xc000));
    wr16(rfd, 0, status);
    uint16_t ev = 0x4000;
    uint32_t link = rd32(rfd, 4);
    // After the last descriptor further frames are dropped and counted until the driver starts the
    // receive unit again.
    if ((rd16(rfd, 2) & 0x8000) || link == kNull) {
        rus_ = 2;
        ev |= 0x1000;
    } else {
        ru_at_ = link;
    }
    event(ev);
}

void I82596::event(uint16_t bits) {
    events_ |= bits;
    write_status();
    update_irq();
}

void I82596::write_status() {
    if (initialised_)
        wr16(scb_, 0, status());
}

void I82596::update_irq() {
    // The line is a level: it stays up until every one of the four event bits has been
    // acknowledged.
    if (installed_)
        set_irq_line(int(cfg_.irq), (events_ & 0xf000) != 0);
}

uint64_t I82596::next_event() { return done_at_; }

void I82596::advance(uint64_t now) {
    if (busy_ && now >= done_at_)
        finish_command();
}

}  // namespace sim
