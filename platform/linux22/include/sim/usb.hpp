// Simulated USB 1.x functions for the host-controller model: the standard
// device framework, a hub with ports and children, a boot keyboard, a boot
// mouse, an audio-class device, and hostile devices built from raw bytes or
// with misbehaviour switches (stalls, silence, endless NAKs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

namespace sim {

enum class Handshake { Ack, Nak, Stall, Timeout };

using Bytes = std::vector<uint8_t>;

// Descriptor builders.
Bytes device_descriptor(uint8_t cls, uint16_t vendor, uint16_t product, uint8_t maxpacket0,
                        uint8_t nconfigs);
Bytes config_descriptor(uint8_t ninterfaces, uint8_t value, uint16_t total);
Bytes interface_descriptor(uint8_t number, uint8_t alt, uint8_t nendpoints, uint8_t cls,
                           uint8_t subclass, uint8_t protocol);
Bytes endpoint_descriptor(uint8_t address, uint8_t attributes, uint16_t maxpacket, uint8_t interval);
// Joins descriptors into one configuration, fixing wTotalLength.
Bytes join_config(const std::vector<Bytes> &parts);

class UsbDevice {
public:
    virtual ~UsbDevice() = default;

    bool low_speed = false;

    // Misbehaviour switches.
    bool dead = false;                // never answers: every transaction times out
    bool stall_control = false;       // stalls every control request
    uint64_t nak_until_us = 0;        // NAKs data and status stages until then
    bool nak_forever = false;         // NAKs data and status stages for good
    uint64_t nak_after_first_setup_us = 0;  // from the first SETUP on, NAKs this long
    std::map<uint16_t, bool> stall_requests;  // bmRequestType | bRequest << 8

    // The function that answers at addr behind this attachment point.
    virtual UsbDevice *route(uint8_t addr) { return addr == address_ ? this : nullptr; }
    virtual void bus_reset();
    virtual void tick(uint64_t now) {}

    Handshake setup(const uint8_t packet[8]);
    Handshake in(uint8_t ep, uint8_t *buf, size_t max, size_t *len, int *toggle);
    Handshake out(uint8_t ep, const uint8_t *data, size_t len);

    uint8_t address() const { return address_; }
    uint8_t configuration() const { return config_; }
    // Requests the device received, as bmRequestType | bRequest << 8.
    const std::vector<uint16_t> &requests() const { return requests_; }
    uint8_t last_idle_duration = 0xff;
    int last_protocol = -1;

protected:
    Bytes device_desc_;
    std::vector<Bytes> configs_;

    // Class and vendor requests; true when handled (reply in out).
    virtual bool class_request(const uint8_t *setup, const Bytes &data, Bytes &reply) { return false; }
    // Interrupt or bulk IN data of an endpoint other than 0; Nak when none.
    virtual Handshake endpoint_in(uint8_t ep, Bytes &data) { return Handshake::Nak; }
    virtual void configured() {}

    bool nak_now() const;

private:
    uint8_t address_ = 0;
    uint8_t pending_address_ = 0;
    bool address_pending_ = false;
    uint8_t config_ = 0;
    uint8_t setup_[8] = {};
    Bytes ctl_in_;
    size_t ctl_in_pos_ = 0;
    Bytes ctl_out_;
    bool ctl_stalled_ = false;
    bool ctl_active_ = false;
    int toggle_[16] = {};
    std::vector<uint16_t> requests_;
    bool finish_control(const Bytes &data);
};

// Any device described by raw descriptor bytes.
class RawDevice : public UsbDevice {
public:
    RawDevice(Bytes device, std::vector<Bytes> configs) {
        device_desc_ = std::move(device);
        configs_ = std::move(configs);
    }
};

// A boot-protocol HID device: reports queue up and leave one per poll of
// its interrupt endpoint 1.
class BootHidDevice : public UsbDevice {
public:
    void report(const Bytes &r) { reports_.push_back(r); }

protected:
    BootHidDevice(uint16_t product, uint8_t protocol, uint16_t maxpacket, uint8_t report_size);
    bool class_request(const uint8_t *setup, const Bytes &data, Bytes &reply) override;
    Handshake endpoint_in(uint8_t ep, Bytes &data) override;

private:
    std::deque<Bytes> reports_;
    uint8_t report_size_;
};

class BootKeyboard : public BootHidDevice {
public:
    BootKeyboard() : BootHidDevice(0xc312, 1, 8, 8) {}
    // Press the given usages (up to 6) with the modifier byte.
    void keys(uint8_t modifiers, std::vector<uint8_t> usages);
};

class BootMouse : public BootHidDevice {
public:
    BootMouse() : BootHidDevice(0xc00e, 2, 4, 4) {}
    void move(uint8_t buttons, int8_t dx, int8_t dy, int8_t wheel = 0) {
        report(Bytes{buttons, uint8_t(dx), uint8_t(dy), uint8_t(wheel)});
    }
};

// Audio control interface plus a streaming interface with an isochronous
// endpoint, each with class-specific descriptors.
class AudioDevice : public UsbDevice {
public:
    AudioDevice();
};

class UsbHub : public UsbDevice {
public:
    // ports: downstream ports the hub descriptor reports (may exceed 8).
    explicit UsbHub(int ports, uint8_t characteristics = 0x00, uint8_t removable = 0);
    void attach(int port, UsbDevice *dev);  // ports count from 1
    void detach(int port);
    int ports() const { return int(ports_.size()); }
    uint16_t port_status(int port) const { return ports_.at(size_t(port - 1)).status; }
    uint16_t port_change(int port) const { return ports_.at(size_t(port - 1)).change; }

    UsbDevice *route(uint8_t addr) override;
    void bus_reset() override;
    void tick(uint64_t now) override;

protected:
    bool class_request(const uint8_t *setup, const Bytes &data, Bytes &reply) override;
    Handshake endpoint_in(uint8_t ep, Bytes &data) override;

private:
    struct Port {
        UsbDevice *dev = nullptr;
        uint16_t status = 0;
        uint16_t change = 0;
        uint64_t reset_done = 0;
    };
    std::vector<Port> ports_;
    uint8_t characteristics_;
    uint8_t removable_;
    void connect_if_powered(Port &p);
};

}  // namespace sim
