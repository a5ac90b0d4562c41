// Simulated USB functions: the standard device framework (control transfers
// in their SETUP, data and status stages, addresses, configurations, data
// toggles) and the concrete devices built on it.
#include "sim/usb.hpp"

#include "sim/kernel.hpp"

#include <algorithm>

namespace sim {

// Simulates USB devices at the level of single packets. The host side calls setup, in and out;
// control requests are collected there and carried out by finish_control, which passes what it
// does not know to the device's class_request, while other IN traffic goes to endpoint_in. The
// concrete devices only build descriptors and fill in those two hooks. A hub also passes
// addresses, resets and ticks down to the devices on its ports, so hubs can be nested. Transfers
// depend on state left by earlier packets: a SETUP opens the control request, and a nonzero
// configuration opens the other endpoints.
Bytes device_descriptor(uint8_t cls, uint16_t vendor, uint16_t product, uint8_t maxpacket0,
                        uint8_t nconfigs) {
    return Bytes{18, 1, 0x10, 0x01, cls, 0, 0, maxpacket0, uint8_t(vendor), uint8_t(vendor >> 8),
                 uint8_t(product), uint8_t(product >> 8), 0x00, 0x01, 0, 0, 0, nconfigs};
}

// Callers here pass 0 as total, because join_config fills in the real length once all the parts
// are known.
Bytes config_descriptor(uint8_t ninterfaces, uint8_t value, uint16_t total) {
    return Bytes{9, 2, uint8_t(total), uint8_t(total >> 8), ninterfaces, value, 0, 0xa0, 50};
}

Bytes interface_descriptor(uint8_t number, uint8_t alt, uint8_t nendpoints, uint8_t cls,
                           uint8_t subclass, uint8_t protocol) {
    return Bytes{9, 4, number, alt, nendpoints, cls, subclass, protocol, 0};
}

Bytes endpoint_descriptor(uint8_t address, uint8_t attributes, uint16_t maxpacket, uint8_t interval) {
    return Bytes{7, 5, address, attributes, uint8_t(maxpacket), uint8_t(maxpacket >> 8), interval};
}

// The configuration descriptor has to be the first part, since bytes 2 and 3 of the result are
// overwritten with the total length, low byte first. For the HID devices the parts are 9 + 9 + 9 +
// 7 = 34 bytes, so byte 2 becomes 0x22 and byte 3 becomes 0.
Bytes join_config(const std::vector<Bytes> &parts) {
    Bytes out;
    for (auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    if (out.size() >= 4) {
        out[2] = uint8_t(out.size());
        out[3] = uint8_t(out.size() >> 8);
    }
    return out;
}

// Consulted for endpoint 0 only, in the data and status stages; setup never asks, so a SETUP gets
// through even while the device is NAKing.
bool UsbDevice::nak_now() const { return nak_forever || now_us() < nak_until_us; }

// Back to the unconfigured state at address 0. The fault settings, such as dead and nak_forever,
// are left alone, so they outlast a reset.
void UsbDevice::bus_reset() {
    address_ = 0;
    address_pending_ = false;
    config_ = 0;
    ctl_active_ = false;
    std::fill(std::begin(toggle_), std::end(toggle_), 0);
}

Handshake UsbDevice::setup(const uint8_t packet[8]) {
    if (dead)
        return Handshake::Timeout;
    std::copy(packet, packet + 8, setup_);
    // One-shot: the delay is turned into a deadline and then zeroed, so a later SETUP does not
    // extend it. A value of 5000 makes the stages after this SETUP answer NAK for 5 ms.
    if (nak_after_first_setup_us) {
        nak_until_us = now_us() + nak_after_first_setup_us;
        nak_after_first_setup_us = 0;
    }
    // A new SETUP abandons whatever request was under way, including its stall.
    ctl_in_.clear();
    ctl_out_.clear();
    ctl_in_pos_ = 0;
    ctl_stalled_ = false;
    ctl_active_ = true;
    // The data stage starts with DATA1, whatever toggle the previous request ended on.
    toggle_[0] = 1;
    // Request type in the low byte, request code in the high byte: a SETUP starting 80 06 gives
    // 0x0680. Entries in stall_requests have to use the same form.
    uint16_t key = uint16_t(setup_[0] | setup_[1] << 8);
    requests_.push_back(key);
    if (stall_control || stall_requests.count(key)) {
        ctl_stalled_ = true;
        return Handshake::Ack;  // a SETUP is always taken; the stall comes later
    }
    // Requests without an OUT data stage are answered now.
    uint16_t wLength = uint16_t(setup_[6] | setup_[7] << 8);
    // A refused request only sets the stall flag; the host learns of it in the next stage. A
    // request with OUT data waits until out has gathered the data.
    if ((setup_[0] & 0x80) || wLength == 0)
        ctl_stalled_ = !finish_control(Bytes{});
    return Handshake::Ack;
}

// Carries out the current control request; false stalls it.
bool UsbDevice::finish_control(const Bytes &data) {
    uint8_t type = setup_[0], req = setup_[1];
    uint16_t wValue = uint16_t(setup_[2] | setup_[3] << 8);
    uint16_t wLength = uint16_t(setup_[6] | setup_[7] << 8);
    Bytes reply;
    bool ok = true;
    // Class and vendor requests skip the standard ones below, so a device can reuse the same
    // request codes.
    if ((type & 0x60) != 0) {
        ok = class_request(setup_, data, reply);
    } else {
        switch (req) {
        case 0:  // GET_STATUS
            reply = Bytes{uint8_t((type & 0x1f) == 0 ? 1 : 0), 0};
            break;
        case 1:  // CLEAR_FEATURE
        case 3:  // SET_FEATURE
            // For an endpoint recipient the toggle restarts at DATA0. The index is the endpoint
            // number without its direction bit, so IN and OUT of one number share a toggle.
            if ((type & 0x1f) == 2)
                toggle_[setup_[4] & 0x0f] = 0;
            break;
        case 5:  // SET_ADDRESS: takes effect after the status stage
            // Only noted here: the status stage still has to be answered at the old address, so in
            // applies the new one when that stage completes.
            pending_address_ = uint8_t(wValue & 0x7f);
            address_pending_ = true;
            break;
        case 6: {  // GET_DESCRIPTOR
            uint8_t dtype = uint8_t(wValue >> 8), index = uint8_t(wValue);
            if (dtype == 1)
                reply = device_desc_;
            else if (dtype == 2 && index < configs_.size())
                reply = configs_[index];
            else
                ok = class_request(setup_, data, reply);
            break;
        }
        case 8:
            reply = Bytes{config_};
            break;
        case 9:  // SET_CONFIGURATION
            config_ = uint8_t(wValue);
            // Endpoint 0 is spared because its toggle belongs to the request in progress. The hook
            // runs last, so it sees the new configuration value.
            std::fill(std::begin(toggle_) + 1, std::end(toggle_), 0);
            configured();
            break;
        case 10:
            reply = Bytes{0};
            break;
        case 11:
            break;
        default:
            ok = false;
        }
    }
    // The host never gets more than it asked for: with wLength 8, the 18-byte device descriptor is
    // cut to its first 8 bytes.
    if (reply.size() > wLength)
        reply.resize(wLength);
    ctl_in_ = reply;
    return ok;
}

Handshake UsbDevice::in(uint8_t ep, uint8_t *buf, size_t max, size_t *len, int *toggle) {
    *len = 0;
    if (dead)
        return Handshake::Timeout;
    ep &= 0x0f;
    if (ep == 0) {
        if (!ctl_active_)
            return Handshake::Stall;
        // The stall is tested before the NAK, so a refused request is reported even while the
        // device is NAKing.
        if (ctl_stalled_)
            return Handshake::Stall;
        if (nak_now())
            return Handshake::Nak;
        if (!(setup_[0] & 0x80)) {
            // Status stage of an OUT or no-data request.
            *toggle = 1;
            ctl_active_ = false;
            if (address_pending_) {
                address_ = pending_address_;
                address_pending_ = false;
            }
            return Handshake::Ack;
        }
        // Sends the next piece of the reply. An 18-byte descriptor read with max 8 goes out as 8,
        // 8 and 2 bytes with toggles 1, 0, 1; after that n is 0 and empty packets follow.
        size_t n = std::min(max, ctl_in_.size() - ctl_in_pos_);
        std::copy(ctl_in_.begin() + long(ctl_in_pos_), ctl_in_.begin() + long(ctl_in_pos_ + n), buf);
        ctl_in_pos_ += n;
        *len = n;
        *toggle = toggle_[0];
        toggle_[0] ^= 1;
        return Handshake::Ack;
    }
    if (config_ == 0)
        return Handshake::Stall;
    Bytes data;
    Handshake h = endpoint_in(ep, data);
    // A NAK or stall leaves the toggle as it is; it flips only when data is handed over.
    if (h != Handshake::Ack)
        return h;
    // The copy is limited to the host's buffer, while the length reported below is the full one.
    size_t n = std::min(max, data.size());
    std::copy(data.begin(), data.begin() + long(n), buf);
    *len = data.size();  // more than max means babble
    *toggle = toggle_[ep];
    toggle_[ep] ^= 1;
    return Handshake::Ack;
}

Handshake UsbDevice::out(uint8_t ep, const uint8_t *data, size_t len) {
    if (dead)
        return Handshake::Timeout;
    if ((ep & 0x0f) != 0)
        return Handshake::Stall;
    // Data without an open request is refused, and so is data for a request already marked as
    // stalled.
    if (!ctl_active_ || ctl_stalled_)
        return Handshake::Stall;
    if (nak_now())
        return Handshake::Nak;
    // The host may go to the status stage before it has read the whole reply; the rest is dropped
    // by the next SETUP.
    if (setup_[0] & 0x80) {
        // Status stage of an IN request.
        ctl_active_ = false;
        return Handshake::Ack;
    }
    uint16_t wLength = uint16_t(setup_[6] | setup_[7] << 8);
    ctl_out_.insert(ctl_out_.end(), data, data + len);
    // The request runs once wLength bytes are in or an empty packet ends the data early. With
    // wLength 10 and 8-byte packets, that is on the second packet. A failure is still acknowledged
    // here and shows up as a stall in the status stage.
    if (ctl_out_.size() >= wLength || len == 0) {
        if (!finish_control(ctl_out_))
            ctl_stalled_ = true;
    }
    return Handshake::Ack;
}

// Low speed matters to the hub, which copies it into the port status on connect. The single
// interrupt IN endpoint, 0x81, is the one endpoint_in serves as number 1.
BootHidDevice::BootHidDevice(uint16_t product, uint8_t protocol, uint16_t maxpacket,
                             uint8_t report_size)
    : report_size_(report_size) {
    low_speed = true;
    device_desc_ = device_descriptor(0, 0x046d, product, 8, 1);
    configs_.push_back(join_config({config_descriptor(1, 1, 0),
                                    interface_descriptor(0, 0, 1, 3, 1, protocol),
                                    Bytes{9, 0x21, 0x10, 0x01, 0, 1, 0x22, 63, 0},
                                    endpoint_descriptor(0x81, 3, maxpacket, 10)}));
}

// Looks at the request code alone. Standard descriptor requests passed on by finish_control carry
// code 6, match no case and are stalled.
bool BootHidDevice::class_request(const uint8_t *setup, const Bytes &, Bytes &reply) {
    switch (setup[1]) {
    case 10:  // SET_IDLE
        last_idle_duration = setup[3];
        return true;
    case 11:  // SET_PROTOCOL
        last_protocol = setup[2];
        return true;
    case 3:  // GET_PROTOCOL
        // A negative value means the host has not chosen a protocol yet, and 1 is reported then.
        reply = Bytes{uint8_t(last_protocol < 0 ? 1 : last_protocol)};
        return true;
    case 1:  // GET_REPORT
        reply = Bytes(report_size_, 0);
        return true;
    }
    return false;
}

// Each poll takes one report, oldest first. With none queued the answer is NAK, which tells the
// host to ask again later.
Handshake BootHidDevice::endpoint_in(uint8_t ep, Bytes &data) {
    if (ep != 1 || reports_.empty())
        return Handshake::Nak;
    data = reports_.front();
    reports_.pop_front();
    return Handshake::Ack;
}

// Queues one state of the whole keyboard, not a key event: releasing keys takes another call
// without them. Byte 1 stays 0 and usages past the sixth are dropped. Modifiers 2 with usage 4
// gives 02 00 04 00 00 00 00 00.
void BootKeyboard::keys(uint8_t modifiers, std::vector<uint8_t> usages) {
    Bytes r(8, 0);
    r[0] = modifiers;
    for (size_t i = 0; i < usages.size() && i < 6; i++)
        r[2 + i] = usages[i];
    report(r);
}

AudioDevice::AudioDevice() {
    device_desc_ = device_descriptor(0, 0x0d8c, 0x000c, 8, 1);
    // Some lengths inside depend on other entries. The 30 in the header is the size of the three
    // control descriptors, 9 + 12 + 9, and has to follow any change to them. Interface 1 has no
    // endpoint in setting 0 and one in setting 1. The rate bytes 0x44, 0xac, 0x00 are 44100, low
    // byte first.
    configs_.push_back(join_config({
        config_descriptor(2, 1, 0),
        interface_descriptor(0, 0, 0, 1, 1, 0),
        Bytes{9, 0x24, 1, 0x00, 0x01, 30, 0, 1, 1},       // header
        Bytes{12, 0x24, 2, 1, 0x01, 0x01, 0, 2, 3, 0, 0, 0},  // input terminal
        Bytes{9, 0x24, 3, 2, 0x01, 0x03, 0, 1, 0},        // output terminal
        interface_descriptor(1, 0, 0, 1, 2, 0),
        interface_descriptor(1, 1, 1, 1, 2, 0),
        Bytes{7, 0x24, 1, 1, 1, 1, 0},                    // AS general
        Bytes{11, 0x24, 2, 1, 2, 2, 16, 1, 0x44, 0xac, 0x00},  // format type
        Bytes{9, 5, 0x01, 0x09, 0xc4, 0x00, 1, 0, 0},     // iso OUT, audio style (9 bytes)
        Bytes{7, 0x25, 1, 0, 0, 0, 0},                    // class-specific endpoint
    }));
}

UsbHub::UsbHub(int ports, uint8_t characteristics, uint8_t removable)
    : ports_(size_t(ports)), characteristics_(characteristics), removable_(removable) {
    device_desc_ = device_descriptor(9, 0x0451, 0x1446, 8, 1);
    // The interrupt endpoint's packet size of 1 byte holds the change bitmap of up to 7 ports,
    // since bit 0 is not a port.
    configs_.push_back(join_config({config_descriptor(1, 1, 0), interface_descriptor(0, 0, 1, 9, 0, 0),
                                    endpoint_descriptor(0x81, 3, 1, 255)}));
}

// Reports a connection only when the port has both power and a device. Attaching and powering both
// call this, so either may come first; a port already connected is left alone and raises no second
// change.
void UsbHub::connect_if_powered(Port &p) {
    if ((p.status & 0x100) && p.dev && !(p.status & 1)) {
        p.status |= 1;
        p.change |= 1;
        if (p.dev->low_speed)
            p.status |= 0x200;
    }
}

// Ports count from 1, and at throws for a number out of range. The hub keeps a plain pointer and
// never frees the device, which has to stay alive until it is detached.
void UsbHub::attach(int port, UsbDevice *dev) {
    Port &p = ports_.at(size_t(port - 1));
    p.dev = dev;
    dev->bus_reset();
    connect_if_powered(p);
}

void UsbHub::detach(int port) {
    Port &p = ports_.at(size_t(port - 1));
    p.dev = nullptr;
    // Only a state that really ends raises its change bit. Status 0x103 becomes 0x100 with change
    // 3; power stays on, so the next attach connects at once.
    if (p.status & 1)
        p.change |= 1;
    if (p.status & 2)
        p.change |= 2;
    p.status &= uint16_t(~(1 | 2 | 4 | 0x10 | 0x200));
}

// Finds the device that answers to an address, searching nested hubs by recursion. A dead hub
// still claims its own address, so transfers to it time out, but hides everything behind it.
UsbDevice *UsbHub::route(uint8_t addr) {
    if (dead)
        return addr == address() ? this : nullptr;
    if (addr == address())
        return this;
    if (configuration() == 0)
        return nullptr;
    for (auto &p : ports_)
        if (p.dev && (p.status & 3) == 3)
            if (UsbDevice *d = p.dev->route(addr))
                return d;
    return nullptr;
}

// Ports lose power and their state, but devices stay plugged in and are reported again once the
// host powers the port.
void UsbHub::bus_reset() {
    UsbDevice::bus_reset();
    for (auto &p : ports_) {
        p.status = 0;
        p.change = 0;
        if (p.dev)
            p.dev->bus_reset();
    }
}

void UsbHub::tick(uint64_t now) {
    for (auto &p : ports_) {
        // Ends a port reset whose time is up: the port becomes enabled, the change is flagged, and
        // the device goes back to address 0, ready to be given a new one.
        if ((p.status & 0x10) && now >= p.reset_done) {
            p.status = uint16_t((p.status & ~0x10) | 2);
            p.change |= 0x10;
            if (p.dev)
                p.dev->bus_reset();
        }
        if (p.dev && (p.status & 3) == 3)
            p.dev->tick(now);
    }
}

bool UsbHub::class_request(const uint8_t *s, const Bytes &, Bytes &reply) {
    uint16_t key = uint16_t(s[0] | s[1] << 8);
    uint16_t wValue = uint16_t(s[2] | s[3] << 8);
    uint16_t wIndex = uint16_t(s[4] | s[5] << 8);
    size_t n = ports_.size();
    // Turns the 1-based port number in wIndex into a port; 0 or a number past the last gives null,
    // which the callers answer with a stall.
    auto port = [&]() -> Port * { return wIndex >= 1 && wIndex <= n ? &ports_[wIndex - 1] : nullptr; };
    switch (key) {
    case 0x06a0: {  // hub descriptor
        // One bit per port plus the unused bit 0. Four ports need 1 byte per bitmap and a
        // descriptor of 9 bytes; eight ports need 2 and 11.
        size_t bytes = n / 8 + 1;
        reply = Bytes{uint8_t(7 + 2 * bytes), 0x29, uint8_t(n), characteristics_, 0, 50, 100};
        for (size_t i = 0; i < bytes; i++)
            reply.push_back(i == 0 ? removable_ : 0);
        for (size_t i = 0; i < bytes; i++)
            reply.push_back(0xff);
        return true;
    }
    case 0x00a0:
        reply = Bytes{0, 0, 0, 0};
        return true;
    case 0x00a3: {
        Port *p = port();
        if (!p)
            return false;
        reply = Bytes{uint8_t(p->status), uint8_t(p->status >> 8), uint8_t(p->change),
                      uint8_t(p->change >> 8)};
        return true;
    }
    case 0x0120:
        return true;
    case 0x0323: {  // SET_FEATURE port
        Port *p = port();
        if (!p)
            return false;
        switch (wValue) {
        case 1:
            if (p->status & 1)
                p->status |= 2;
            return true;
        case 2:
            if (p->status & 1)
                p->status |= 4;
            return true;
        case 4:
            // Reset is only started here and takes 10 ms of virtual time; tick finishes it. On an
            // empty port the request is accepted without effect.
            if (p->status & 1) {
                p->status |= 0x10;
                p->reset_done = now_us() + 10000;
            }
            return true;
        case 8:
            p->status |= 0x100;
            connect_if_powered(*p);
            return true;
        }
        return false;
    }
    case 0x0123: {  // CLEAR_FEATURE port
        Port *p = port();
        if (!p)
            return false;
        switch (wValue) {
        case 1: p->status &= uint16_t(~2); return true;
        case 2: p->status &= uint16_t(~4); return true;
        // Removing power also drops connection, enable and low speed. The device pointer stays, so
        // powering the port again detects the device anew.
        case 8: p->status &= uint16_t(~0x303); return true;
        // Values 16 to 20 acknowledge change bits 0 to 4. Until the host does this, endpoint_in
        // keeps reporting the port.
        case 16: p->change &= uint16_t(~1); return true;
        case 17: p->change &= uint16_t(~2); return true;
        case 18: p->change &= uint16_t(~4); return true;
        case 19: p->change &= uint16_t(~8); return true;
        case 20: p->change &= uint16_t(~0x10); return true;
        }
        return false;
    }
    }
    return false;
}

Handshake UsbHub::endpoint_in(uint8_t ep, Bytes &data) {
    if (ep != 1)
        return Handshake::Stall;
    size_t n = ports_.size();
    Bytes map(n / 8 + 1, 0);
    bool any = false;
    for (size_t i = 0; i < n; i++)
        if (ports_[i].change) {
            // Port numbers start at bit 1: port 3 sets bit 3 of byte 0, and port 8 sets bit 0 of
            // byte 1.
            map[(i + 1) / 8] |= uint8_t(1 << ((i + 1) % 8));
            any = true;
        }
    if (!any)
        return Handshake::Nak;
    data = map;
    return Handshake::Ack;
}

}  // namespace sim
