// QEMU as a hardware peer over the qtest and QMP sockets.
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
#include <ctime>

namespace sim {
namespace {

int listen_unix(const std::string &path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0 || listen(fd, 1) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int accept_timeout(int lfd, int ms) {
    pollfd p{lfd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0)
        return -1;
    return accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
}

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

}  // namespace

std::string QemuOhciPeer::read_line(int fd, std::string &buf) {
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
bool QemuOhciPeer::take_irq_line(const std::string &line) {
    if (line.rfind("IRQ raise ", 0) != 0 && line.rfind("IRQ lower ", 0) != 0)
        return false;
    if (unsigned(std::atoi(line.c_str() + 10)) == opt_.irq)
        set_irq_line(int(opt_.irq), line[4] == 'r');
    return true;
}

std::string QemuOhciPeer::qtest(const std::string &cmd) {
    if (qtest_ < 0 || !write_all(qtest_, cmd + "\n"))
        return "";
    for (;;) {
        std::string line = read_line(qtest_, qt_buf_);
        if (line.empty() || !take_irq_line(line))
            return line;
    }
}

std::string QemuOhciPeer::qmp(const std::string &json) {
    if (qmp_ < 0 || !write_all(qmp_, json + "\n"))
        return "";
    for (;;) {
        std::string line = read_line(qmp_, qmp_buf_);
        if (line.empty() || line.find("\"return\"") != std::string::npos ||
            line.find("\"error\"") != std::string::npos)
            return line;
    }
}

static uint32_t cfg_addr(int devfn, int reg) { return 0x80000000u | uint32_t(devfn) << 8 | uint32_t(reg & 0xfc); }

uint32_t QemuOhciPeer::pci_read(int dev, int reg) {
    qtest("outl 0xcf8 " + std::to_string(cfg_addr(dev, reg)));
    return uint32_t(std::strtoull(qtest("inl 0xcfc").c_str() + 3, nullptr, 0));
}

void QemuOhciPeer::pci_write(int dev, int reg, uint32_t v) {
    qtest("outl 0xcf8 " + std::to_string(cfg_addr(dev, reg)));
    qtest("outl 0xcfc " + std::to_string(v));
}

void QemuOhciPeer::pci_write8(int dev, int reg, uint8_t v) {
    qtest("outl 0xcf8 " + std::to_string(cfg_addr(dev, reg)));
    qtest("outb " + std::to_string(0xcfc + (reg & 3)) + " " + std::to_string(v));
}

bool QemuOhciPeer::start(const Options &opt, std::string *why) {
    opt_ = opt;
    char tmpl[] = "/tmp/qn-qemu-XXXXXX";
    if (!mkdtemp(tmpl)) {
        *why = "cannot make a temporary directory";
        return false;
    }
    dir_ = tmpl;
    std::string ram = dir_ + "/ram", qt = dir_ + "/qtest.sock", qm = dir_ + "/qmp.sock";
    std::string bios = dir_ + "/bios.bin";
    {
        // Firmware that only halts: no BIOS runs, so nothing but the driver
        // programs the controller or touches guest RAM.
        std::vector<unsigned char> rom(65536, 0);
        const unsigned char halt[] = {0xfa, 0xf4, 0xeb, 0xfd};  // cli; hlt; jmp back to hlt
        std::memcpy(&rom[0xfff0], halt, sizeof halt);
        FILE *f = std::fopen(bios.c_str(), "wb");
        if (!f || std::fwrite(rom.data(), 1, rom.size(), f) != rom.size()) {
            if (f)
                std::fclose(f);
            *why = "cannot write the halting firmware";
            return false;
        }
        std::fclose(f);
    }
    size_t size = size_t(opt.ram_mb) << 20;
    int rfd = open(ram.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (rfd < 0 || ftruncate(rfd, off_t(size)) < 0) {
        if (rfd >= 0)
            close(rfd);
        *why = "cannot create the shared guest RAM file";
        return false;
    }
    // Guest physical addresses are offsets into this file; the kernel's
    // memory must lie below 4 GB in bus terms only, not in the host.
    void *m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, rfd, 0);
    close(rfd);
    if (m == MAP_FAILED) {
        *why = "cannot map the shared guest RAM";
        return false;
    }
    ram_ = static_cast<char *>(m);
    int lqt = listen_unix(qt), lqm = listen_unix(qm);
    if (lqt < 0 || lqm < 0) {
        for (int fd : {lqt, lqm})
            if (fd >= 0)
                close(fd);
        *why = "cannot listen on the qtest and QMP sockets";
        return false;
    }
    std::vector<std::string> args = {
        opt.qemu, "-machine", "pc,memory-backend=mem", "-bios", bios, "-m",
        std::to_string(opt.ram_mb) + "M", "-object",
        "memory-backend-file,id=mem,size=" + std::to_string(opt.ram_mb) + "M,mem-path=" + ram + ",share=on",
        "-nodefaults", "-display", "none", "-qtest", "unix:" + qt, "-qtest-log", "/dev/null", "-chardev",
        "socket,path=" + qm + ",id=qmp0", "-mon", "chardev=qmp0,mode=control", "-device",
        "pci-ohci,id=ohci,num-ports=" + std::to_string(opt.ports)};
    for (auto &d : opt.devices) {
        args.push_back("-device");
        args.push_back(d);
    }
    // QN_QEMU_TRACE=<pattern> writes QEMU's trace events to qemu-trace.log.
    if (const char *t = std::getenv("QN_QEMU_TRACE")) {
        args.insert(args.end(), {"-d", std::string("trace:") + t, "-D", "qemu-trace.log"});
    }
    pid_ = fork();
    if (pid_ < 0) {
        close(lqt);
        close(lqm);
        *why = "cannot start a process";
        return false;
    }
    if (pid_ == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    qtest_ = accept_timeout(lqt, 20000);
    qmp_ = accept_timeout(lqm, 20000);
    close(lqt);
    close(lqm);
    if (qtest_ < 0 || qmp_ < 0) {
        *why = opt.qemu + " did not start or did not connect its qtest and QMP sockets";
        return false;
    }
    read_line(qmp_, qmp_buf_);  // greeting
    if (qmp("{\"execute\":\"qmp_capabilities\"}").find("return") == std::string::npos) {
        *why = "QMP did not answer";
        return false;
    }
    if (qtest("irq_intercept_in ioapic").rfind("OK", 0) != 0) {
        *why = "qtest cannot intercept the I/O APIC's interrupt lines";
        return false;
    }
    // No firmware runs under qtest: place the BAR, allow memory decoding and
    // bus mastering, and route the interrupt pin as a BIOS would.
    int slot = -1;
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
    pci_write(devfn, 0x10, opt.bar);
    pci_write(devfn, 0x04, 0x0006);
    int pin = int((pci_read(devfn, 0x3c) >> 8) & 0xff);
    int pirq = (pin - 1 + slot - 1) & 3;
    pci_write8(1 << 3, 0x60 + pirq, uint8_t(opt.irq));
    pci_write8(devfn, 0x3c, uint8_t(opt.irq));
    return true;
}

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
    clock_us_ = now_us();
    next_ = (clock_us_ / 1000 + 1) * 1000;
    clock_gettime(CLOCK_MONOTONIC, &start_);
}

QemuOhciPeer::~QemuOhciPeer() {
    if (installed_) {
        detach_hardware(this);
        unmap_mmio(this);
        set_irq_line(int(opt_.irq), false);
    }
    if (qmp_ >= 0) {
        qmp("{\"execute\":\"quit\"}");
        close(qmp_);
    }
    if (qtest_ >= 0)
        close(qtest_);
    if (pid_ > 0) {
        for (int i = 0; i < 100; i++) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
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
        munmap(ram_, size_t(opt_.ram_mb) << 20);
    if (!dir_.empty()) {
        for (const char *name : {"/ram", "/bios.bin", "/qtest.sock", "/qmp.sock"})
            unlink((dir_ + name).c_str());
        rmdir(dir_.c_str());
    }
}

uint64_t QemuOhciPeer::next_event() { return next_; }

// QEMU's clock runs in real time (this QEMU has no qtest accelerator to step
// it), so virtual time passes no faster than real time; interrupt lines
// change meanwhile.
void QemuOhciPeer::advance(uint64_t now) {
    next_ = (now / 1000 + 1) * 1000;
    for (;;) {
        timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        int64_t real_us = (t.tv_sec - start_.tv_sec) * 1000000 + (t.tv_nsec - start_.tv_nsec) / 1000;
        int64_t wait_us = int64_t(now - clock_us_) - real_us;
        if (wait_us < 0) {
            // We fell behind QEMU's clock: never let virtual time race to
            // catch up, or waits would end before QEMU has run at all.
            int64_t shift = -wait_us;
            start_.tv_sec += shift / 1000000;
            start_.tv_nsec += (shift % 1000000) * 1000;
            if (start_.tv_nsec >= 1000000000) {
                start_.tv_nsec -= 1000000000;
                start_.tv_sec++;
            }
            break;
        }
        if (wait_us == 0)
            break;
        pollfd p{qtest_, POLLIN, 0};
        if (poll(&p, 1, int((wait_us + 999) / 1000)) > 0) {
            char tmp[4096];
            ssize_t n = read(qtest_, tmp, sizeof tmp);
            if (n <= 0)
                break;
            qt_buf_.append(tmp, size_t(n));
            size_t nl;
            while ((nl = qt_buf_.find('\n')) != std::string::npos) {
                take_irq_line(qt_buf_.substr(0, nl));
                qt_buf_.erase(0, nl + 1);
            }
        }
    }
}

uint32_t QemuOhciPeer::mmio_read(uint32_t offset, int size) {
    const char *op = size == 4 ? "readl" : size == 2 ? "readw" : "readb";
    std::string r = qtest(std::string(op) + " " + std::to_string(opt_.bar + offset));
    return r.size() > 3 ? uint32_t(std::strtoull(r.c_str() + 3, nullptr, 0)) : 0xffffffffu;
}

void QemuOhciPeer::mmio_write(uint32_t offset, uint32_t value, int size) {
    const char *op = size == 4 ? "writel" : size == 2 ? "writew" : "writeb";
    qtest(std::string(op) + " " + std::to_string(opt_.bar + offset) + " " + std::to_string(value));
}

}  // namespace sim
