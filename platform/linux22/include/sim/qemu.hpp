// QEMU as an independent hardware peer: its emulated OHCI controller and USB
// devices, driven through the qtest socket (registers, PCI configuration,
// interrupt lines) and QMP (input events), with the guest RAM shared as the
// kernel's memory so that the controller's DMA reaches the driver's EDs and
// TDs. Runs the same driver code as the OHCI model does.
#pragma once

#include "sim/kernel.hpp"

#include <ctime>
#include <string>
#include <sys/types.h>
#include <vector>

namespace sim {

class QemuOhciPeer : public Hardware, public MmioDevice {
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
    QemuOhciPeer(const QemuOhciPeer &) = delete;
    QemuOhciPeer &operator=(const QemuOhciPeer &) = delete;

    // Starts QEMU and programs the PCI function (BAR, bus mastering, the
    // interrupt route); false with the reason when that is not possible here.
    bool start(const Options &opt, std::string *why);
    // Guest RAM above 1 MB, for use_shared_arena.
    void *shared_base() const { return ram_ + (1u << 20); }
    size_t shared_size() const { return size_t(opt_.ram_mb - 1) << 20; }
    uint32_t shared_bus() const { return 1u << 20; }
    // Puts the controller on the simulated machine (after Machine exists).
    void install();
    // A QMP command (JSON text); the reply line.
    std::string qmp(const std::string &json);

    uint64_t next_event() override;
    void advance(uint64_t now) override;
    uint32_t mmio_read(uint32_t offset, int size) override;
    void mmio_write(uint32_t offset, uint32_t value, int size) override;

private:
    Options opt_;
    pid_t pid_ = -1;
    int qtest_ = -1, qmp_ = -1;
    std::string dir_;
    char *ram_ = nullptr;
    uint64_t clock_us_ = 0;  // virtual time when installed
    uint64_t next_ = 0;      // the next millisecond step
    timespec start_{};
    bool installed_ = false;
    std::string qt_buf_, qmp_buf_;

    std::string qtest(const std::string &cmd);
    bool take_irq_line(const std::string &line);
    std::string read_line(int fd, std::string &buf);
    uint32_t pci_read(int dev, int reg);
    void pci_write(int dev, int reg, uint32_t v);
    void pci_write8(int dev, int reg, uint8_t v);
};

}  // namespace sim
