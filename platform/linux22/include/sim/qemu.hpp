// QEMU as an independent hardware peer. QemuPeer runs one QEMU process with
// a firmware that only halts and drives it through the qtest socket (ports,
// registers, PCI configuration, interrupt lines) and QMP; its clock runs in
// real time, so virtual time is held back to it. On top of it:
// - QemuOhciPeer: QEMU's OHCI controller and USB devices, with the guest RAM
//   shared as the kernel's memory so that the controller's DMA reaches the
//   driver's EDs and TDs;
// - QemuNe2kPeer: QEMU's NE2000 on the ISA bus (ports and an edge-triggered
//   line), its network a datagram socket whose frames a sim::Wire carries.
// Both run the same driver code as the models do.
#pragma once

#include "sim/kernel.hpp"
#include "sim/realtime.hpp"
#include "sim/wire.hpp"

#include <string>
#include <sys/types.h>
#include <vector>

namespace sim {

class QemuPeer : public Hardware {
public:
    ~QemuPeer() override;
    QemuPeer(const QemuPeer &) = delete;
    QemuPeer &operator=(const QemuPeer &) = delete;

    // A QMP command (JSON text); the reply line.
    std::string qmp(const std::string &json);

    uint64_t next_event() override;
    void advance(uint64_t now) override;

protected:
    QemuPeer() = default;

    struct Launch {
        std::string qemu;
        unsigned ram_mb = 16;
        bool shared_ram = false;        // guest RAM in a file mapped here too
        std::vector<std::string> args;  // the machine's devices and backends
        unsigned irq = 0;               // the interrupt line passed on
        bool edge = false;              // an ISA line: each raise is one edge
    };
    // Starts QEMU and connects qtest and QMP; false with the reason when that
    // is not possible here.
    bool launch(const Launch &l, std::string *why);
    // A qtest command and its answer line ("OK ..."), interrupt lines taken
    // on the way; the value of an "OK <value>" answer.
    std::string qtest(const std::string &cmd);
    uint32_t qtest_value(const std::string &cmd, uint32_t fallback);
    // From now on virtual time follows QEMU's clock.
    void start_clock();
    // Another descriptor to read while the clock waits, and what to do when
    // it is readable.
    void watch(int fd) { watched_ = fd; }
    virtual void readable(int fd) {}
    // The peer's working directory (sockets, RAM file), removed at the end.
    const std::string &dir() const { return dir_; }
    std::string file(const char *name);

    char *ram_ = nullptr;
    unsigned ram_mb_ = 0;

private:
    Launch l_;
    pid_t pid_ = -1;
    int qtest_ = -1, qmp_ = -1, watched_ = -1;
    std::string dir_;
    std::vector<std::string> files_;
    RealTimePacer pacer_;
    std::string qt_buf_, qmp_buf_;

    bool take_irq_line(const std::string &line);
    bool take_qtest_input();
    std::string read_line(int fd, std::string &buf);
};

class QemuOhciPeer : public QemuPeer, public MmioDevice {
public:
    struct Options {
        std::string qemu = "qemu-system-x86_64";
        int ports = 2;
        std::vector<std::string> devices;  // "-device" values on bus ohci.0
        unsigned irq = 11;
        uint32_t bar = 0xfebf0000;
        unsigned ram_mb = 64;
    };

    QemuOhciPeer() = default;
    ~QemuOhciPeer() override;

    // Starts QEMU and programs the PCI function (BAR, bus mastering, the
    // interrupt route); false with the reason when that is not possible here.
    bool start(const Options &opt, std::string *why);
    // Guest RAM above 1 MB, for use_shared_arena.
    void *shared_base() const { return ram_ + (1u << 20); }
    size_t shared_size() const { return size_t(ram_mb_ - 1) << 20; }
    uint32_t shared_bus() const { return 1u << 20; }
    // Puts the controller on the simulated machine (after Machine exists).
    void install();

    uint32_t mmio_read(uint32_t offset, int size) override;
    void mmio_write(uint32_t offset, uint32_t value, int size) override;

private:
    Options opt_;
    bool installed_ = false;

    uint32_t pci_read(int dev, int reg);
    void pci_write(int dev, int reg, uint32_t v);
    void pci_write8(int dev, int reg, uint8_t v);
};

class QemuNe2kPeer : public QemuPeer, public PortDevice {
public:
    struct Options {
        std::string qemu = "qemu-system-x86_64";
        uint32_t base = 0x300;
        unsigned irq = 9;
        std::string mac = "52:54:00:12:34:56";
    };

    QemuNe2kPeer() = default;
    ~QemuNe2kPeer() override;

    // Starts QEMU with the card on a datagram network whose other end is
    // ours; false with the reason when that is not possible here.
    bool start(const Options &opt, std::string *why);
    // Puts the card on the simulated machine: 32 ports from base, its line.
    void install();
    // The card's network: sent() holds what the card transmitted, feed()
    // hands a frame to the card as another station would.
    Wire &wire() { return wire_; }

    uint32_t port_read(uint32_t port, int size) override;
    void port_write(uint32_t port, uint32_t value, int size) override;

protected:
    void readable(int fd) override;

private:
    Options opt_;
    Wire wire_;
    int net_ = -1;
    std::string card_end_;  // the card's socket
    bool installed_ = false;
};

}  // namespace sim
