// Model of an NE-style card built on the NS8390.
#include "sim/ns8390.hpp"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

// Packet RAM runs from 0x4000 to 0x7fff; data_write() drops writes below it.
constexpr uint32_t kRamStart = 0x4000;
constexpr uint32_t kMemSize = 0x8000;

}  // namespace

int ns8390_hash_bit(const uint8_t addr[6]) {
    // The chip runs the frame's destination through its CRC generator, bit
    // by bit as the bits arrive (least significant first), and looks at
    // the register's top six bits.
    uint32_t reg = 0xffffffffu;
    for (int i = 0; i < 6; i++)
        for (int b = 0; b < 8; b++) {
            uint32_t in = (addr[i] >> b) & 1u;
            uint32_t top = reg >> 31;
            reg <<= 1;
            if (top ^ in)
                reg ^= 0x04c11db7u;
        }
    return int(reg >> 26);
}

Ns8390Card::Ns8390Card(const Ns8390Config &cfg) : cfg_(cfg), mem_(kMemSize, 0) {
    // The PROM: each station-address byte twice (the card's word-wide
    // read-out), then the NE2000 signature.
    for (int i = 0; i < 6; i++)
        mem_[size_t(2 * i)] = mem_[size_t(2 * i + 1)] = cfg_.station[size_t(i)];
    // With every byte doubled, offsets 28 to 31 are bytes 14 and 15 of the PROM.
    mem_[28] = mem_[29] = mem_[30] = mem_[31] = 0x57;
    wire_.connect_card([this](const Wire::Frame &f) { receive(f); });
}

Ns8390Card::~Ns8390Card() {
    if (installed_) {
        detach_hardware(this);
        unmap_ports(this);
    }
}

void Ns8390Card::install() {
    // Offsets 0 to 0x0f are registers, 0x10 to 0x17 the data port, and a read of 0x1f resets the
    // card.
    map_ports(cfg_.base, 0x20, this);
    attach_hardware(this);
    installed_ = true;
}

void Ns8390Card::reset() {
    resets_++;
    // Stopped, page 0, no remote DMA. The ring, address and filter registers keep their values.
    cr_ = 0x21;
    isr_ = 0x80;
    imr_ = 0;
    tx_busy_ = false;
    tx_done_ = UINT64_MAX;
    update_irq();
}

void Ns8390Card::set_tx_silent(bool on) {
    tx_silent_ = on;
    // A transmission that silence was holding back now completes a microsecond later; without one
    // there is nothing to do.
    if (!on && tx_busy_ && tx_done_ == UINT64_MAX)
        tx_done_ = now_us() + 1;
}

void Ns8390Card::set_stuck_isr(uint8_t bits) {
    stuck_isr_ = bits;
    update_irq();
}

void Ns8390Card::count_errors(int alignment, int crc, int missed) {
    int add[3] = {alignment, crc, missed};
    bool overflow = false;
    for (int i = 0; i < 3; i++) {
        // The counters stop at 255 instead of wrapping. The event comes once one has reached 128:
        // 120 plus 10 more raises it.
        cntr_[i] = uint8_t(std::min(255, cntr_[i] + add[i]));
        overflow |= (cntr_[i] & 0x80) != 0;
    }
    if (overflow)
        raise(0x20);
}

// Shows what the driver wrote, without side effects. It differs from a port read: register 4 gives
// the transmit page here, while read_reg() returns the transmit status.
uint8_t Ns8390Card::page0(int reg) const {
    switch (reg) {
    case 0: return cr_;
    case 1: return pstart_;
    case 2: return pstop_;
    case 3: return bnry_;
    case 4: return tpsr_;
    case 5: return uint8_t(tbcr_);
    case 6: return uint8_t(tbcr_ >> 8);
    case 7: return isr();
    case 8: return uint8_t(rsar_);
    case 9: return uint8_t(rsar_ >> 8);
    case 10: return uint8_t(rbcr_);
    case 11: return uint8_t(rbcr_ >> 8);
    case 12: return rcr_;
    case 13: return tcr_;
    case 14: return dcr_;
    case 15: return imr_;
    default: return 0;
    }
}

void Ns8390Card::write_cr(uint8_t v) {
    // Logged before anything changes, so the entry carries the page that was selected when the
    // write came.
    writes_.push_back({cr_ >> 6, 0, v});
    // Stop wins when both bits are set, and with neither the running state stays as it was. Bit
    // 0x80 of the interrupt status follows: set by stop, cleared by start.
    if (v & 0x01) {
        cr_ = uint8_t((cr_ & 0x04) | 0x01);
        isr_ |= 0x80;
    } else if (v & 0x02) {
        cr_ = uint8_t((cr_ & 0x04) | 0x02);
        isr_ &= uint8_t(~0x80);
    } else {
        cr_ &= 0x07;
    }
    cr_ = uint8_t(cr_ | (v & 0xf8));
    // A transmit request is ignored while the card is stopped or a frame is still going out. 1500
    // bytes take 10 + 1200 = 1210 microseconds; in silent mode the end never comes due.
    if ((v & 0x04) && !(cr_ & 0x01) && !tx_busy_) {
        tx_busy_ = true;
        cr_ |= 0x04;
        tx_done_ = tx_silent_ ? UINT64_MAX : now_us() + 10 + uint64_t(tbcr_) * 8 / 10;
    }
    if ((v & 0x38) == 0x20 || (v & 0x38) == 0x28 || (v & 0x38) == 0x30 || (v & 0x38) == 0x38)
        cr_ = uint8_t((cr_ & ~0x38) | 0x20);  // remote DMA aborted or done
    update_irq();
}

uint8_t Ns8390Card::read_reg(int reg) {
    int page = cr_ >> 6;
    if (reg == 0)
        return uint8_t(cr_ | (tx_busy_ ? 0x04 : 0));
    if (page == 1) {
        if (reg <= 6) {
            // The fault flips a bit only in what the driver reads back; accepts() still compares
            // with the stored address.
            uint8_t v = par_[size_t(reg - 1)];
            return reg - 1 == par_fault_ ? uint8_t(v ^ 0x01) : v;
        }
        if (reg == 7)
            return curr_;
        return mar_[size_t(reg - 8)];
    }
    // Page 2 reads back settings whose page 0 offsets return something else, such as the receive
    // and transmit configuration.
    if (page == 2) {
        switch (reg) {
        case 1: return pstart_;
        case 2: return pstop_;
        case 4: return tpsr_;
        case 12: return rcr_;
        case 13: return tcr_;
        case 14: return dcr_;
        case 15: return imr_;
        default: return 0xff;
        }
    }
    switch (reg) {
    case 3: return bnry_;
    case 4: return tsr_;
    case 7: return isr();
    case 8: return uint8_t(rsar_);
    case 9: return uint8_t(rsar_ >> 8);
    case 12: return rsr_;
    case 13:
    case 14:
    case 15: {
        // Reading a tally counter clears it.
        uint8_t v = cntr_[reg - 13];
        cntr_[reg - 13] = 0;
        return v;
    }
    default: return 0;
    }
}

void Ns8390Card::write_reg(int reg, uint8_t v) {
    if (reg == 0) {
        write_cr(v);
        return;
    }
    int page = cr_ >> 6;
    writes_.push_back({page, reg, v});
    if (page == 1) {
        if (reg <= 6)
            par_[size_t(reg - 1)] = v;
        else if (reg == 7)
            curr_ = v;
        else
            mar_[size_t(reg - 8)] = v;
        return;
    }
    if (page != 0)
        return;
    switch (reg) {
    case 1: pstart_ = v; break;
    case 2: pstop_ = v; break;
    case 3: bnry_ = v; break;
    case 4: tpsr_ = v; break;
    case 5: tbcr_ = uint16_t((tbcr_ & 0xff00) | v); break;
    case 6: tbcr_ = uint16_t((tbcr_ & 0x00ff) | v << 8); break;
    // Writing a one clears that event: 0x42 written over 0x43 leaves 0x01. The reset bit 0x80 is
    // out of reach here and goes only with a start command.
    case 7: isr_ &= uint8_t(~(v & 0x7f)); break;
    case 8: rsar_ = uint16_t((rsar_ & 0xff00) | v); break;
    case 9: rsar_ = uint16_t((rsar_ & 0x00ff) | v << 8); break;
    case 10: rbcr_ = uint16_t((rbcr_ & 0xff00) | v); break;
    case 11: rbcr_ = uint16_t((rbcr_ & 0x00ff) | v << 8); break;
    case 12: rcr_ = v; break;
    case 13: tcr_ = v; break;
    case 14: dcr_ = v; break;
    case 15: imr_ = v; break;
    default: break;
    }
    // Unmasking an event that is already pending has to raise the interrupt at once.
    update_irq();
}

void Ns8390Card::dma_step(int bytes) {
    // With the ring at pages 0x46 to 0x80, a word read at 0x7ffe moves the address on to 0x8000,
    // which becomes 0x4600.
    rsar_ = uint16_t(rsar_ + bytes);
    // Remote reads wrap inside the receive ring, as the chip's own DMA does.
    if ((cr_ & 0x38) == 0x08 && rsar_ >= uint32_t(pstop_) << 8)
        rsar_ = uint16_t(pstart_ << 8 | (rsar_ & 0xff));
    // A word transfer with one byte left ends at zero rather than wrapping the count round.
    rbcr_ = uint16_t(rbcr_ > bytes ? rbcr_ - bytes : 0);
    if (rbcr_ == 0) {
        // Going back to idle makes the data port ignore further accesses until the driver sets up
        // a new transfer.
        cr_ = uint8_t((cr_ & ~0x38) | 0x20);
        raise(0x40);
    }
}

uint32_t Ns8390Card::data_read(int size) {
    if ((cr_ & 0x38) != 0x08 || rbcr_ == 0)
        return size == 1 ? 0xff : 0xffff;
    // Two bytes move only when the access is wider than a byte and the card is in word mode (dcr_
    // bit 0). The lower address supplies the low byte.
    int n = size == 1 || !(dcr_ & 1) ? 1 : 2;
    uint32_t v = 0;
    for (int i = 0; i < n; i++)
        v |= uint32_t(mem_[(rsar_ + i) % kMemSize]) << (8 * i);
    dma_step(n);
    return v;
}

void Ns8390Card::data_write(uint32_t v, int size) {
    if ((cr_ & 0x38) != 0x10 || rbcr_ == 0)
        return;
    int n = size == 1 || !(dcr_ & 1) ? 1 : 2;
    for (int i = 0; i < n; i++) {
        uint32_t a = uint32_t(rsar_ + i) % kMemSize;
        if (a >= kRamStart)  // the PROM stays as it is
            mem_[a] = uint8_t(v >> (8 * i));
    }
    // Dropped PROM writes still advance the address and use up the count.
    dma_step(n);
}

uint32_t Ns8390Card::port_read(uint32_t port, int size) {
    uint32_t off = port - cfg_.base;
    if (off < 0x10)
        return read_reg(int(off));
    if (off < 0x18)
        return data_read(size);
    if (off == 0x1f)
        reset();
    return 0xff;
}

void Ns8390Card::port_write(uint32_t port, uint32_t value, int size) {
    uint32_t off = port - cfg_.base;
    if (off < 0x10)
        write_reg(int(off), uint8_t(value));
    else if (off < 0x18)
        data_write(value, size);
}

// UINT64_MAX while nothing is being sent, and also for a silent transmission.
uint64_t Ns8390Card::next_event() { return tx_done_; }

void Ns8390Card::advance(uint64_t now) {
    if (tx_busy_ && now >= tx_done_)
        finish_tx();
}

void Ns8390Card::finish_tx() {
    tx_busy_ = false;
    tx_done_ = UINT64_MAX;
    cr_ &= uint8_t(~0x04);
    tsr_ = 0x01;
    // A queued outcome replaces the success status for one frame.
    if (!tx_outcomes_.empty()) {
        tsr_ = tx_outcomes_.front();
        tx_outcomes_.pop_front();
    }
    // In a loopback mode (tcr_ bits 0x06) the frame stays off the wire, yet the driver still gets
    // its completion event.
    if ((tsr_ & 0x01) && !(tcr_ & 0x06)) {
        uint32_t start = uint32_t(tpsr_) << 8;
        size_t len = std::min<size_t>(tbcr_, kMemSize - start);
        wire_.transmit(Wire::Frame(mem_.begin() + long(start), mem_.begin() + long(start + len)));
    }
    raise((tsr_ & 0x01) ? 0x02 : 0x08);
}

bool Ns8390Card::accepts(const Wire::Frame &f) const {
    if (rcr_ & 0x10)
        return true;
    // Individual addresses must match exactly. Broadcast depends on its own enable bit alone and
    // is never looked up in the hash filter.
    if (!(f[0] & 1))
        return std::equal(par_.begin(), par_.end(), f.begin());
    if (std::all_of(f.begin(), f.begin() + 6, [](uint8_t b) { return b == 0xff; }))
        return (rcr_ & 0x04) != 0;
    if (!(rcr_ & 0x08))
        return false;
    int bit = ns8390_hash_bit(f.data());
    // Hash bit 37 is bit 5 of mar_[4].
    return (mar_[size_t(bit >> 3)] >> (bit & 7)) & 1;
}

void Ns8390Card::receive(const Wire::Frame &in) {
    // The length test has to come before accepts(), which reads the six destination bytes
    // unchecked.
    if (!started() || in.size() < 14 || (rcr_ & 0x20) || !accepts(in))
        return;
    Wire::Frame f = in;
    if (f.size() < 60)
        f.resize(60, 0);
    if (f.size() > 1514)
        f.resize(1514);
    // The chip keeps the frame check sequence: the count covers it, and
    // the header comes on top.
    uint32_t fcs = 0xffffffffu;
    for (uint8_t b : f) {
        fcs ^= b;
        for (int k = 0; k < 8; k++)
            fcs = (fcs >> 1) ^ (0xedb88320u & (0u - (fcs & 1)));
    }
    fcs = ~fcs;
    for (int k = 0; k < 4; k++)
        f.push_back(uint8_t(fcs >> (8 * k)));
    size_t count = f.size();
    size_t total = count + 4;
    // The four header bytes count too. A 60-byte frame makes 64 + 4 = 68 bytes and takes one page;
    // 1514 bytes make 1522 and take six.
    unsigned pages = unsigned((total + 255) / 256);
    unsigned ring = unsigned(pstop_ - pstart_);
    // bnry_ is the page before the oldest unread one. With current 0x50 and boundary 0x4b, four
    // pages are in use. When the current page has wrapped below the boundary, the free pages are
    // subtracted from the ring instead.
    unsigned used = curr_ >= bnry_ + 1u ? unsigned(curr_ - bnry_ - 1) : ring - unsigned(bnry_ + 1 - curr_);
    // A frame that would fill the ring completely is refused too, because a full ring would look
    // the same as an empty one.
    if (pstop_ <= pstart_ || curr_ < pstart_ || curr_ >= pstop_ || used + pages >= ring) {
        overruns_++;
        cntr_[2] = uint8_t(std::min(255, cntr_[2] + 1));
        raise(0x10);
        return;
    }
    // In a ring from 0x46 to 0x80, six pages from 0x7e on lead to 0x84, which wraps to 0x4a.
    uint8_t next = uint8_t(curr_ + pages);
    if (next >= pstop_)
        next = uint8_t(pstart_ + (next - pstop_));
    rsr_ = uint8_t(0x01 | ((f[0] & 1) ? 0x20 : 0));
    // ring_write() starts at curr_, so the current page may move only afterwards.
    ring_write(rsr_, next, uint16_t(count), f);
    curr_ = next;
    raise(0x01);
}

void Ns8390Card::store_raw(uint8_t status, uint8_t next, uint16_t count, const std::vector<uint8_t> &data,
                           uint8_t next_current) {
    // Nothing is filtered, padded or checked for space here: the caller chooses the header, which
    // need not agree with the data, and the new current page.
    ring_write(status, next, count, data);
    curr_ = next_current;
    rsr_ = status;
    raise(0x01);
}

// A receive header and its data into the ring from the current page on,
// wrapping at the stop page. Pages the driver placed beyond the card's
// memory hold nothing: those bytes are lost.
void Ns8390Card::ring_write(uint8_t status, uint8_t next, uint16_t count, const std::vector<uint8_t> &data) {
    std::vector<uint8_t> bytes = {status, next, uint8_t(count), uint8_t(count >> 8)};
    bytes.insert(bytes.end(), data.begin(), data.end());
    uint32_t a = uint32_t(curr_) << 8;
    for (uint8_t b : bytes) {
        if (a < kMemSize)
            mem_[a] = b;
        // The wrap is per byte, so a frame may continue from the stop page at the start page.
        if (++a >= uint32_t(pstop_) << 8)
            a = uint32_t(pstart_) << 8;
    }
}

void Ns8390Card::raise(uint8_t bits) {
    isr_ |= bits;
    update_irq();
}

void Ns8390Card::update_irq() {
    // An ISA line: the card's output rising is what the interrupt
    // controller latches.
    bool level = (isr() & imr_ & 0x7f) != 0;
    // Only a change from low to high gives a pulse. Events that arrive while the line is up give
    // no new one until the driver has cleared or masked all pending events. The 0x7f mask keeps
    // the reset bit from interrupting.
    if (level && !line_ && installed_)
        pulse_irq_line(int(cfg_.irq));
    line_ = level;
}

}  // namespace sim
