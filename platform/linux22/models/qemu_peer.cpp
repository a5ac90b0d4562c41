// QEMU as a hardware peer over the qtest and QMP sockets: the process and
// its clock, the OHCI controller on PCI, and the NE2000 on the ISA bus.
#include "sim/qemu.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim {
namespace {

// A path longer than sun_path is cut short but still terminated.
sockaddr_un unix_address(const std::string &path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    return a;
}

// Returns a listening socket or -1. The backlog of 1 is enough because a single QEMU connects to
// each path.
int listen_unix(const std::string &path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un a = unix_address(path);
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0 || listen(fd, 1) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Waits at most ms milliseconds, so a QEMU that exits before connecting cannot hang the caller.
// Timeout and failure both give -1.
int accept_timeout(int lfd, int ms) {
    pollfd p{lfd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0)
        return -1;
    return accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
}

// A stream socket may take only part of the data, so the rest is sent in further rounds.
bool write_all(int fd, const std::string &s) {
    size_t off = 0;
    while (off < s.size()) {
        ssize_t n = write(fd, s.data() + off, s.size() - off);
        if (n <= 0)
            return false;
        off += size_t(n);
    }
    return true;
}

// Firmware that only halts: no BIOS runs, so nothing but the driver programs
// the devices or touches guest RAM.
bool write_halting_firmware(const std::string &path) {
    // A 64 KB image ends at the top of the 32-bit address space, and an x86 processor starts 16
    // bytes below that top, hence the code at offset 0xfff0.
    std::vector<unsigned char> rom(65536, 0);
    const unsigned char halt[] = {0xfa, 0xf4, 0xeb, 0xfd};  // cli; hlt; jmp back to hlt
    std::memcpy(&rom[0xfff0], halt, sizeof halt);
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(rom.data(), 1, rom.size(), f) == rom.size();
    // Closing comes first so that the file is closed even after a short write; a failed flush also
    // counts as an error.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

// Names a file in the private directory, which the first call creates, and records it for the
// destructor to unlink. The file itself is not created. Without a directory the result is empty.
std::string QemuPeer::file(const char *name) {
    if (dir_.empty()) {
        char tmpl[] = "/tmp/qn-qemu-XXXXXX";
        if (!mkdtemp(tmpl))
            return "";
        dir_ = tmpl;
    }
    std::string path = dir_ + "/" + name;
    files_.push_back(path);
    return path;
}

// Returns one line without its newline; bytes read beyond it stay in buf for the next call. An
// empty result stands for a 20 s silence, a closed socket or an empty line, and callers treat it
// as no answer.
std::string QemuPeer::read_line(int fd, std::string &buf) {
    for (;;) {
        size_t nl = buf.find('\n');
        if (nl != std::string::npos) {
            std::string line = buf.substr(0, nl);
            buf.erase(0, nl + 1);
            return line;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0)
            return "";
        char tmp[4096];
        ssize_t n = read(fd, tmp, sizeof tmp);
        if (n <= 0)
            return "";
        buf.append(tmp, size_t(n));
    }
}

// Interrupt lines change asynchronously, between the answers too: a line
// "IRQ raise N" or "IRQ lower N" is taken here; false for any other line.
bool QemuPeer::take_irq_line(const std::string &line) {
    if (line.rfind("IRQ raise ", 0) != 0 && line.rfind("IRQ lower ", 0) != 0)
        return false;
    // Changes on other lines are still consumed, or qtest would mistake them for the answer to a
    // command.
    if (unsigned(std::atoi(line.c_str() + 10)) != l_.irq)
        return true;
    bool raise = line[4] == 'r';
    // A level line follows both directions. For an edge line only the rise counts, and it becomes
    // one pulse.
    if (!l_.edge)
        set_irq_line(int(l_.irq), raise);
    else if (raise)
        pulse_irq_line(int(l_.irq));
    return true;
}

// Whatever qtest sent on its own: interrupt lines only.
bool QemuPeer::take_qtest_input() {
    char tmp[4096];
    ssize_t n = read(qtest_, tmp, sizeof tmp);
    if (n <= 0)
        return false;
    // An incomplete line stays in qt_buf_. read_line uses the same buffer for this socket, so a
    // line split between the two readers is joined again.
    qt_buf_.append(tmp, size_t(n));
    size_t nl;
    while ((nl = qt_buf_.find('\n')) != std::string::npos) {
        take_irq_line(qt_buf_.substr(0, nl));
        qt_buf_.erase(0, nl + 1);
    }
    return true;
}

// Sends one command and returns its answer, handling interrupt lines that arrive ahead of it.
// Nothing else may read the socket in between, since answers carry no tag to match them to
// commands.
std::string QemuPeer::qtest(const std::string &cmd) {
    if (qtest_ < 0 || !write_all(qtest_, cmd + "\n"))
        return "";
    for (;;) {
        std::string line = read_line(qtest_, qt_buf_);
        if (line.empty() || !take_irq_line(line))
            return line;
    }
}

// Base 0 lets strtoull take hexadecimal answers: "OK 0x10" gives 16. An answer without a value, or
// none, gives the fallback.
uint32_t QemuPeer::qtest_value(const std::string &cmd, uint32_t fallback) {
    std::string r = qtest(cmd);
    if (r.rfind("OK ", 0) != 0)
        return fallback;
    return uint32_t(std::strtoull(r.c_str() + 3, nullptr, 0));
}

// QMP mixes event messages into the stream, so lines are skipped until one carries a result or an
// error.
std::string QemuPeer::qmp(const std::string &json) {
    if (qmp_ < 0 || !write_all(qmp_, json + "\n"))
        return "";
    for (;;) {
        std::string line = read_line(qmp_, qmp_buf_);
        if (line.empty() || line.find("\"return\"") != std::string::npos ||
            line.find("\"error\"") != std::string::npos)
            return line;
    }
}

// Builds the command line, opens both sockets, forks QEMU and completes both handshakes. On
// failure *why is set, and what was already made stays in the members for the destructor to
// release.
bool QemuPeer::launch(const Launch &l, std::string *why) {
    l_ = l;
    std::string qt = file("qtest.sock"), qm = file("qmp.sock"), bios = file("bios.bin");
    if (dir_.empty()) {
        *why = "cannot make a temporary directory";
        return false;
    }
    if (!write_halting_firmware(bios)) {
        *why = "cannot write the halting firmware";
        return false;
    }
    std::vector<std::string> args = {l.qemu, "-bios", bios, "-m", std::to_string(l.ram_mb) + "M"};
    if (l.shared_ram) {
        std::string ram = file("ram");
        size_t size = size_t(l.ram_mb) << 20;
        int rfd = open(ram.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // The file gets its full size before it is mapped, because touching a mapping beyond the
        // end of its file raises SIGBUS.
        if (rfd < 0 || ftruncate(rfd, off_t(size)) < 0) {
            if (rfd >= 0)
                close(rfd);
            *why = "cannot create the shared guest RAM file";
            return false;
        }
        // Guest physical addresses are offsets into this file; the kernel's
        // memory must lie below 4 GB in bus terms only, not in the host.
        void *m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, rfd, 0);
        // The mapping stays valid after the descriptor is closed.
        close(rfd);
        if (m == MAP_FAILED) {
            *why = "cannot map the shared guest RAM";
            return false;
        }
        // Set only after mmap succeeded, so the destructor never unmaps a failed mapping.
        ram_ = static_cast<char *>(m);
        ram_mb_ = l.ram_mb;
        // share=on makes QEMU's writes reach the file, and so the mapping held here; a private
        // mapping would hide the controller's DMA from the driver.
        args.insert(args.end(), {"-machine", "pc,memory-backend=mem", "-object",
                                 "memory-backend-file,id=mem,size=" + std::to_string(l.ram_mb) +
                                     "M,mem-path=" + ram + ",share=on"});
    } else {
        args.insert(args.end(), {"-machine", "pc"});
    }
    // Both sockets listen before the fork because QEMU connects to them as a client while it
    // starts.
    int lqt = listen_unix(qt), lqm = listen_unix(qm);
    if (lqt < 0 || lqm < 0) {
        for (int fd : {lqt, lqm})
            if (fd >= 0)
                close(fd);
        *why = "cannot listen on the qtest and QMP sockets";
        return false;
    }
    args.insert(args.end(), {"-nodefaults", "-display", "none", "-qtest", "unix:" + qt, "-qtest-log",
                             "/dev/null", "-chardev", "socket,path=" + qm + ",id=qmp0", "-mon",
                             "chardev=qmp0,mode=control"});
    args.insert(args.end(), l.args.begin(), l.args.end());
    // QN_QEMU_TRACE=<pattern> writes QEMU's trace events to qemu-trace.log.
    if (const char *t = std::getenv("QN_QEMU_TRACE"))
        args.insert(args.end(), {"-d", std::string("trace:") + t, "-D", "qemu-trace.log"});
    // The simulated kernel may run threads: the child only opens,
    // duplicates and executes what was made before the fork.
    std::vector<char *> argv;
    // The pointers refer to the strings in args, so args must not change from here until the exec.
    for (auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) {
        close(lqt);
        close(lqm);
        *why = "cannot start a process";
        return false;
    }
    if (pid_ == 0) {
        // Standard error is left alone, so QEMU's own messages still reach the user.
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        execvp(argv[0], argv.data());
        // Reached only if the exec failed. _exit skips the exit handlers and buffer flushes copied
        // from the parent; the parent notices when no connection arrives.
        _exit(127);
    }
    qtest_ = accept_timeout(lqt, 20000);
    qmp_ = accept_timeout(lqm, 20000);
    // Each socket serves one connection, so the listeners go whether or not QEMU arrived.
    close(lqt);
    close(lqm);
    if (qtest_ < 0 || qmp_ < 0) {
        *why = l.qemu + " did not start or did not connect its qtest and QMP sockets";
        return false;
    }
    read_line(qmp_, qmp_buf_);  // greeting
    // QMP refuses other commands until its capabilities have been negotiated.
    if (qmp("{\"execute\":\"qmp_capabilities\"}").find("return") == std::string::npos) {
        *why = "QMP did not answer";
        return false;
    }
    // From here on qtest reports changes of the I/O APIC's inputs as the lines that take_irq_line
    // parses.
    if (qtest("irq_intercept_in ioapic").rfind("OK", 0) != 0) {
        *why = "qtest cannot intercept the I/O APIC's interrupt lines";
        return false;
    }
    return true;
}

void QemuPeer::start_clock() { pacer_.start(); }

// Asks QEMU to quit, waits for it, then releases memory and files. It copes with a launch that
// stopped half-way, because each resource is tested before it is released.
QemuPeer::~QemuPeer() {
    if (qmp_ >= 0) {
        qmp("{\"execute\":\"quit\"}");
        close(qmp_);
    }
    if (qtest_ >= 0)
        close(qtest_);
    if (pid_ > 0) {
        // 100 rounds of 20 ms give QEMU about 2 s before it is killed.
        for (int i = 0; i < 100; i++) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                // Marks the child as reaped, so the kill below cannot hit a process that has taken
                // over the number.
                pid_ = -1;
                break;
            }
            usleep(20000);
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    if (ram_)
        munmap(ram_, size_t(ram_mb_) << 20);
    // The files go first because rmdir removes only an empty directory. Names that never became
    // files just fail to unlink.
    for (auto &f : files_)
        unlink(f.c_str());
    if (!dir_.empty())
        rmdir(dir_.c_str());
}

uint64_t QemuPeer::next_event() { return pacer_.next(); }

// QEMU's clock runs in real time (this QEMU has no qtest accelerator to step
// it), so virtual time passes no faster than real time; interrupt lines
// change meanwhile.
void QemuPeer::advance(uint64_t now) {
    // The qtest socket is watched throughout the wait so that interrupts arrive during it. A
    // derived peer can add one descriptor of its own, which goes to readable.
    std::vector<int> fds = {qtest_};
    if (watched_ >= 0)
        fds.push_back(watched_);
    pacer_.wait(now, fds, [this](int fd) {
        if (fd == qtest_)
            return take_qtest_input();
        readable(fd);
        return true;
    });
}

// --- QEMU's OHCI controller on PCI ------------------------------------------

static uint32_t cfg_addr(int devfn, int reg) { return 0x80000000u | uint32_t(devfn) << 8 | uint32_t(reg & 0xfc); }

// Configuration access takes two steps: the address goes to port 0xcf8, the data comes through
// 0xcfc. dev is the slot shifted left by 3, so slot 3 with register 0x10 gives address 0x80001810.
// A failed read gives all ones, like an empty slot.
uint32_t QemuOhciPeer::pci_read(int dev, int reg) {
    qtest("outl 0xcf8 " + std::to_string(cfg_addr(dev, reg)));
    return qtest_value("inl 0xcfc", 0xffffffffu);
}

void QemuOhciPeer::pci_write(int dev, int reg, uint32_t v) {
    qtest("outl 0xcf8 " + std::to_string(cfg_addr(dev, reg)));
    qtest("outl 0xcfc " + std::to_string(v));
}

void QemuOhciPeer::pci_write8(int dev, int reg, uint8_t v) {
    qtest("outl 0xcf8 " + std::to_string(cfg_addr(dev, reg)));
    // The address holds only the aligned register, so the low two bits choose the byte at the data
    // port: register 0x61 goes through 0xcfd.
    qtest("outb " + std::to_string(0xcfc + (reg & 3)) + " " + std::to_string(v));
}

bool QemuOhciPeer::start(const Options &opt, std::string *why) {
    opt_ = opt;
    Launch l;
    l.qemu = opt.qemu;
    l.ram_mb = opt.ram_mb;
    // The controller reads its descriptors and moves its data in guest RAM by itself, so that RAM
    // must be the same memory the driver uses.
    l.shared_ram = true;
    l.irq = opt.irq;
    l.args = {"-device", "pci-ohci,id=ohci,num-ports=" + std::to_string(opt.ports)};
    for (auto &d : opt.devices)
        l.args.insert(l.args.end(), {"-device", d});
    if (!launch(l, why))
        return false;
    // No firmware runs under qtest: place the BAR, allow memory decoding and
    // bus mastering, and route the interrupt pin as a BIOS would.
    int slot = -1;
    // The upper 24 bits of register 8 are the class code, and 0x0c0310 is a USB controller with
    // the OHCI interface. Only function 0 of each slot on bus 0 is looked at.
    for (int dev = 0; dev < 32; dev++)
        if ((pci_read(dev << 3, 8) >> 8) == 0x0c0310) {
            slot = dev;
            break;
        }
    if (slot < 0) {
        *why = "no OHCI function on QEMU's PCI bus";
        return false;
    }
    int devfn = slot << 3;
    // The BAR is placed before decoding is enabled, so the controller never answers at a stale
    // address. Command value 6 is memory decoding (2) plus bus mastering (4).
    pci_write(devfn, 0x10, opt.bar);
    pci_write(devfn, 0x04, 0x0006);
    int pin = int((pci_read(devfn, 0x3c) >> 8) & 0xff);
    // The pins rotate from slot to slot to spread interrupts over four routes. Pin 1 in slot 4
    // gives (0 + 3) & 3 = 3, which is register 0x63 of the ISA bridge in slot 1.
    int pirq = (pin - 1 + slot - 1) & 3;
    pci_write8(1 << 3, 0x60 + pirq, uint8_t(opt.irq));
    // This register only informs software; the routing above does the work.
    pci_write8(devfn, 0x3c, uint8_t(opt.irq));
    return true;
}

// The driver sees this PCI function, while its register accesses are forwarded to QEMU at the same
// bar address. The clock starts last, once the peer can take events.
void QemuOhciPeer::install() {
    PciFunction f;
    f.vendor = 0x106b;
    f.device = 0x003f;
    f.class_code = 0x0c0310;
    f.irq = opt_.irq;
    f.bars[0] = opt_.bar;
    add_pci(f);
    map_mmio(opt_.bar, 4096, this);
    attach_hardware(this);
    installed_ = true;
    start_clock();
}

// Runs before the base destructor, so the mapping is gone while the sockets behind it are still
// open.
QemuOhciPeer::~QemuOhciPeer() {
    if (installed_) {
        detach_hardware(this);
        unmap_mmio(this);
        set_irq_line(int(opt_.irq), false);
    }
}

static const char *width_suffix(int size) { return size == 4 ? "l" : size == 2 ? "w" : "b"; }

// Turns a register read into a qtest command on the absolute address: size 4 sends readl, 2 readw,
// anything else readb. No answer reads as all ones.
uint32_t QemuOhciPeer::mmio_read(uint32_t offset, int size) {
    return qtest_value(std::string("read") + width_suffix(size) + " " + std::to_string(opt_.bar + offset),
                       0xffffffffu);
}

void QemuOhciPeer::mmio_write(uint32_t offset, uint32_t value, int size) {
    qtest(std::string("write") + width_suffix(size) + " " + std::to_string(opt_.bar + offset) + " " +
          std::to_string(value));
}

// --- QEMU's NE2000 on the ISA bus ----------------------------------------------

bool QemuNe2kPeer::start(const Options &opt, std::string *why) {
    opt_ = opt;
    std::string ours = file("wire.sock");
    card_end_ = file("card.sock");
    if (ours.empty()) {
        *why = "cannot make a temporary directory";
        return false;
    }
    // A datagram socket keeps each Ethernet frame whole. It must not block, because readable reads
    // until nothing is left.
    net_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un a = unix_address(ours);
    // Bound before QEMU starts, so the remote path named on its command line already exists.
    if (net_ < 0 || bind(net_, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0) {
        *why = "cannot bind the network's datagram socket";
        return false;
    }
    Launch l;
    l.qemu = opt.qemu;
    l.irq = opt.irq;
    // ISA interrupts are edge-triggered, so a rise is passed on as a pulse.
    l.edge = true;
    l.args = {"-netdev",
              "dgram,id=wire,local.type=unix,local.path=" + card_end_ + ",remote.type=unix,remote.path=" + ours,
              "-device",
              "ne2k_isa,netdev=wire,mac=" + opt.mac + ",iobase=" + std::to_string(opt.base) +
                  ",irq=" + std::to_string(opt.irq)};
    return launch(l, why);
}

void QemuNe2kPeer::install() {
    map_ports(opt_.base, 32, this);
    attach_hardware(this);
    installed_ = true;
    watch(net_);
    // Frames for the card go to QEMU's end of the wire as datagrams. One that cannot be sent is
    // dropped, as on a real network. The callback holds this, so the destructor has to disconnect
    // it.
    wire_.connect_card([this](const Wire::Frame &f) {
        sockaddr_un a = unix_address(card_end_);
        sendto(net_, f.data(), f.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
    });
    start_clock();
}

QemuNe2kPeer::~QemuNe2kPeer() {
    if (installed_) {
        detach_hardware(this);
        unmap_ports(this);
    }
    // Disconnecting comes before closing net_, which the callback sends on.
    wire_.disconnect_card();
    if (net_ >= 0)
        close(net_);
}

void QemuNe2kPeer::readable(int fd) {
    // Larger than an Ethernet frame, so recv cuts none short.
    unsigned char buf[65536];
    for (;;) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        // On the non-blocking socket an error normally means that the queue is empty, which ends
        // the drain.
        if (n < 0)
            return;
        wire_.transmit(Wire::Frame(buf, buf + n));
    }
}

// Without a usable answer the port reads as all ones in the width asked for, as an ISA bus with no
// card there would.
uint32_t QemuNe2kPeer::port_read(uint32_t port, int size) {
    return qtest_value(std::string("in") + width_suffix(size) + " " + std::to_string(port),
                       size == 1 ? 0xff : size == 2 ? 0xffff : 0xffffffffu);
}

// qtest waits for the answer, so accesses reach the card in the order in which the driver made
// them.
void QemuNe2kPeer::port_write(uint32_t port, uint32_t value, int size) {
    qtest(std::string("out") + width_suffix(size) + " " + std::to_string(port) + " " + std::to_string(value));
}

}  // namespace sim
