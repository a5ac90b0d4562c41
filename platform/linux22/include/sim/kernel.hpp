// Control side of the simulated Linux 2.2 kernel, for hardware models and
// tests: virtual time, the one CPU's tasks, interrupt lines, register windows,
// DMA into kernel memory, and the checks that a stopped module left nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct task_struct;
struct file;
struct inode;

namespace sim {

// Virtual time in microseconds since boot; jiffies = now / 10000.
uint64_t now_us();
constexpr uint64_t kUsPerJiffy = 10000;

// A piece of simulated hardware, stepped as virtual time passes.
class Hardware {
public:
    virtual ~Hardware() = default;
    // Earliest time (us) at which advance() has something to do; UINT64_MAX
    // when nothing is due.
    virtual uint64_t next_event() = 0;
    virtual void advance(uint64_t now) = 0;
};
void attach_hardware(Hardware *hw);
void detach_hardware(Hardware *hw);

// Level-triggered interrupt lines, and edges on an edge-triggered (ISA) line:
// each pulse runs the line's handlers once, when the CPU takes it.
void set_irq_line(int irq, bool asserted);
void pulse_irq_line(int irq);

// Memory-mapped register windows at physical addresses.
class MmioDevice {
public:
    virtual ~MmioDevice() = default;
    virtual uint32_t mmio_read(uint32_t offset, int size) = 0;
    virtual void mmio_write(uint32_t offset, uint32_t value, int size) = 0;
};
void map_mmio(uint64_t phys, uint32_t size, MmioDevice *dev);
void unmap_mmio(MmioDevice *dev);

// I/O port ranges.
class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual uint32_t port_read(uint32_t port, int size) = 0;
    virtual void port_write(uint32_t port, uint32_t value, int size) = 0;
};
void map_ports(uint32_t base, uint32_t count, PortDevice *dev);
void unmap_ports(PortDevice *dev);

// A PCI function as the kernel found it at boot.
struct PciFunction {
    uint16_t vendor = 0;
    uint16_t device = 0;
    uint32_t class_code = 0;  // class << 8 | programming interface
    unsigned irq = 0;
    unsigned long bars[6] = {};
};
void add_pci(const PciFunction &f);

// DMA: a host pointer for len bytes at a bus address, or nullptr when the
// range is not kernel memory (the device then sees a bus error).
void *dma_ptr(uint32_t bus, size_t len);

// The kernel log as complete lines, level prefixes kept.
const std::vector<std::string> &klog();
void klog_clear();
// Echo log lines to stderr as they are written (also QN_KLOG=1).
void klog_echo(bool on);
// Whole lines equal to text at or after index from: how many, and the first
// one's index (npos when none).
size_t klog_count(const std::string &text, size_t from = 0);
size_t klog_find(const std::string &text, size_t from = 0);

// Console input and entropy that drivers fed to the kernel.
struct Scancode {
    uint8_t code;
    int down;
    unsigned long jiffies;
};
const std::vector<Scancode> &scancodes();
void scancodes_clear();
size_t mouse_randomness_samples();

// Network devices registered now, by name, and the frames handed to
// netif_rx (link header included). The network layer's side is in
// sim/net.hpp.
std::vector<std::string> netdev_names();
const std::vector<std::vector<uint8_t>> &received_frames();

// APM: deliver an event to every registered callback.
void apm_event(unsigned short event);

// Tasks.
task_struct *find_task(const std::string &comm);
bool task_alive(int pid);
void kill(int pid, int sig);
// Lets the other tasks, interrupts and timers run while the calling (test)
// task sleeps for the given number of jiffies of virtual time.
void run_jiffies(long jiffies);
// Runs until pred() holds or the time limit passes; true when it held.
bool run_until(const std::function<bool()> &pred, long limit_jiffies);

// Character devices from the process side (the calling task).
struct OpenFile;
OpenFile *misc_open(int minor, int *result);
long misc_read(OpenFile *f, void *buf, size_t count);
long misc_write(OpenFile *f, const void *buf, size_t count);
unsigned misc_poll(OpenFile *f);
int misc_fasync(OpenFile *f, bool on);
int misc_release(OpenFile *f);
bool misc_registered(int minor, std::string *name = nullptr);
// SIGIO notifications delivered to an open file through kill_fasync.
int sigio_count(OpenFile *f);

// Kernel memory in a region that a device peer shares (for example the
// guest RAM of an emulator), at the given bus address; a null base returns
// to the simulator's own arena. Takes effect for the next Machine.
void use_shared_arena(void *base, size_t size, uint32_t bus_base);

// Fault injection: the nth kmalloc from now (1 = the next) fails.
void fail_kmalloc_after(long n);
void fail_next_ioremap();
// kmalloc blocks in use and their total size.
size_t kmalloc_blocks();

// The module's use count as MOD_INC/DEC_USE_COUNT keep it; with a name, the
// record of a driver built with that module name.
long module_use_count();
long module_use_count(const std::string &name);

// Everything a stopped module must have given back; empty when clean.
std::vector<std::string> leftovers();

// One simulated machine: the constructor boots a fresh kernel with the
// calling thread as its first task (pid 1, "insmod"); the destructor reaps
// finished kernel threads and forgets the hardware.
class Machine {
public:
    Machine();
    ~Machine();
    Machine(const Machine &) = delete;
    Machine &operator=(const Machine &) = delete;
};

// Stress mode: at every point where the CPU takes interrupts (re-enabling
// them, register writes, busy waits, and inside printk, kmalloc and kfree
// when interrupts are on) the hardware first runs for a frame, as if an
// interrupt had come in just there.
void stress_interrupt_points(bool on);

// Violations of the kernel's rules (sleeping in interrupt context, freeing
// foreign memory...) end the process with a message; a test may watch them
// instead by installing a handler.
void set_bug_handler(std::function<void(const std::string &)> handler);

}  // namespace sim
