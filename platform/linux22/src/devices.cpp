// Buses and device registries of the simulated kernel: PCI lookup, register
// windows and I/O ports routed to hardware models, I/O regions, misc
// character devices with the process side of their files, poll and fasync,
// console keyboard input, entropy samples and APM callbacks.
#include "state.hpp"

#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <deque>

extern "C" {
#include <linux22/apm.h>
#include <linux22/input.h>
#include <linux22/io.h>
#include <linux22/mm.h>
#include <linux22/pci.h>
}

namespace sim::detail {
namespace {

// Connects driver calls to hardware models and keeps the registries drivers sign up in. A register
// access goes from the ioremap address through its mapping to a physical address, then to the
// window of a model; port accesses look up their range directly. D() holds the buses, mappings and
// regions, while K() holds what drivers register, such as misc devices and APM callbacks. The test
// side maps hardware and opens misc files, using each OpenFile until misc_release frees it.
struct MmioWindow {
    uint64_t phys;
    uint32_t size;
    MmioDevice *dev;
};

// Keeps the size the driver asked for, not the page-rounded one, so an access past the end is
// caught even within the last page.
struct Mapping {
    uint64_t phys;
    unsigned long size;
};

struct PortRange {
    uint32_t base, count;
    PortDevice *dev;
};

struct Region {
    unsigned long from, extent;
    std::string name;
};

struct Devices {
    std::vector<MmioWindow> windows;
    std::map<uintptr_t, Mapping> mappings;  // cookie base -> mapping
    uintptr_t next_cookie = 0;
    char *cookie_space = nullptr;
    bool fail_ioremap = false;
    std::vector<PortRange> ports;
    std::vector<Region> regions;
    std::deque<pci_dev> pci;  // stable addresses
};

constexpr size_t kCookieSpace = 64u << 20;

// The address range is reserved on first use and kept for the life of the process; devices_reset
// does not give it back.
Devices &D() {
    static Devices d;
    if (!d.cookie_space) {
        // Register windows are handed out as addresses in an inaccessible
        // range: a driver that dereferences one instead of using readl
        // faults at once.
        void *p = mmap(nullptr, kCookieSpace, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                       -1, 0);
        if (p == MAP_FAILED)
            std::abort();
        d.cookie_space = static_cast<char *>(p);
        d.next_cookie = uintptr_t(p);
    }
    return d;
}

MmioWindow *window_for(uint64_t phys, uint32_t len) {
    for (auto &w : D().windows)
        if (phys >= w.phys && phys + len <= w.phys + w.size)
            return &w;
    return nullptr;
}

// Resolves a register address from ioremap to its hardware and offset.
MmioWindow *resolve(volatile void *addr, uint32_t len, uint32_t *offset) {
    uintptr_t a = reinterpret_cast<uintptr_t>(addr);
    auto &m = D().mappings;
    // upper_bound gives the first mapping above the address, so the one before it is the only
    // candidate. With bases 0x10000 and 0x13000, address 0x10004 finds 0x13000, steps back to
    // 0x10000 and gets offset 4.
    auto it = m.upper_bound(a);
    if (it == m.begin())
        bug("register access outside every ioremap window");
    --it;
    if (a + len > it->first + it->second.size)
        bug("register access outside every ioremap window");
    uint64_t phys = it->second.phys + (a - it->first);
    MmioWindow *w = window_for(phys, len);
    // The offset is set only when a window is found, so callers have to check the result before
    // using it.
    if (w)
        *offset = uint32_t(phys - w->phys);
    return w;
}

uint32_t mmio_read(volatile void *addr, int size) {
    uint32_t off;
    MmioWindow *w = resolve(addr, uint32_t(size), &off);
    // A mapped address with no hardware behind it reads as all ones, as on a PCI bus where nothing
    // answers.
    return w ? w->dev->mmio_read(off, size) : 0xffffffffu;
}

void mmio_write(volatile void *addr, uint32_t v, int size) {
    uint32_t off;
    MmioWindow *w = resolve(addr, uint32_t(size), &off);
    if (w)
        w->dev->mmio_write(off, v, size);
    // Comes after the model has handled the write, and also runs when no window took it.
    deliver_pending();
}

PortRange *port_for(uint32_t port) {
    for (auto &r : D().ports)
        if (port >= r.base && port < r.base + r.count)
            return &r;
    return nullptr;
}

// An ISA bus cycle takes about a microsecond; drivers that time the
// hardware by their own port reads see the clock move.
constexpr uint64_t kPortCycleUs = 1;

uint32_t port_in(uint32_t port, int size) {
    // Time is charged before the read, so the model answers for the moment the cycle ends;
    // port_out charges it after the write.
    spend_time(kPortCycleUs);
    PortRange *r = port_for(port);
    return r ? r->dev->port_read(port, size) : (size == 1 ? 0xff : size == 2 ? 0xffff : 0xffffffffu);
}

void port_out(uint32_t port, uint32_t v, int size) {
    PortRange *r = port_for(port);
    if (r)
        r->dev->port_write(port, v, size);
    spend_time(kPortCycleUs);
}

}  // namespace

// The next cookie is not rewound. Addresses from before the reset therefore never match a later
// mapping, and a stale one is still reported.
void devices_reset() {
    Devices &d = D();
    d.windows.clear();
    d.mappings.clear();
    d.fail_ioremap = false;
    d.ports.clear();
    d.regions.clear();
    d.pci.clear();
}

// Lists what drivers failed to give back; an empty result means every mapping and region was
// released. It has to be called before devices_reset, which clears both lists.
std::vector<std::string> devices_leftovers() {
    std::vector<std::string> out;
    for (auto &[cookie, m] : D().mappings) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "register mapping of %#llx still in place",
                      static_cast<unsigned long long>(m.phys));
        out.push_back(buf);
    }
    for (auto &r : D().regions)
        out.push_back("I/O region " + std::to_string(r.from) + " still held by " + r.name);
    return out;
}

}  // namespace sim::detail

using namespace sim::detail;

extern "C" {

void *ioremap_nocache(unsigned long phys, unsigned long size) {
    Devices &d = D();
    if (d.fail_ioremap) {
        // The forced failure applies to one call only.
        d.fail_ioremap = false;
        return nullptr;
    }
    // Rounds up to whole pages. With 4096-byte pages, a size of 0x1100 gives a span of 0x2000.
    unsigned long span = (size + PAGE_SIZE - 1) & ~(PAGE_SIZE - 1);
    // iounmap does not return address space, so it can run out over many mappings; the driver then
    // sees an ordinary ioremap failure.
    if (d.next_cookie + span > uintptr_t(d.cookie_space) + kCookieSpace)
        return nullptr;
    uintptr_t cookie = d.next_cookie;
    // Leaves an unused page after each mapping, so running off one never lands in the next.
    d.next_cookie += span + PAGE_SIZE;
    d.mappings[cookie] = Mapping{phys, size};
    return reinterpret_cast<void *>(cookie);
}

void *ioremap(unsigned long phys, unsigned long size) { return ioremap_nocache(phys, size); }

void iounmap(void *addr) {
    // Only the exact address from ioremap is accepted; an address inside the mapping, or a second
    // iounmap, is reported.
    if (!D().mappings.erase(reinterpret_cast<uintptr_t>(addr)))
        bug("iounmap of an address that ioremap did not give");
}

unsigned int readl(volatile void *a) { return mmio_read(a, 4); }
unsigned short readw(volatile void *a) { return (unsigned short)mmio_read(a, 2); }
unsigned char readb(volatile void *a) { return (unsigned char)mmio_read(a, 1); }
void writel(unsigned int v, volatile void *a) { mmio_write(a, v, 4); }
void writew(unsigned short v, volatile void *a) { mmio_write(a, v, 2); }
void writeb(unsigned char v, volatile void *a) { mmio_write(a, v, 1); }

unsigned char inb(unsigned int p) { return (unsigned char)port_in(p, 1); }
unsigned short inw(unsigned int p) { return (unsigned short)port_in(p, 2); }
unsigned int inl(unsigned int p) { return port_in(p, 4); }
void outb(unsigned char v, unsigned int p) { port_out(p, v, 1); }
void outw(unsigned short v, unsigned int p) { port_out(p, v, 2); }
void outl(unsigned int v, unsigned int p) { port_out(p, v, 4); }
// Reads the same port count times, as for a device's data register, and each word costs a bus
// cycle through inw.
void insw(unsigned int port, void *dst, unsigned long count) {
    auto *d = static_cast<unsigned short *>(dst);
    for (unsigned long i = 0; i < count; i++)
        d[i] = inw(port);
}
void outsw(unsigned int port, const void *src, unsigned long count) {
    auto *s = static_cast<const unsigned short *>(src);
    for (unsigned long i = 0; i < count; i++)
        outw(s[i], port);
}

int check_region(unsigned long from, unsigned long extent) {
    for (auto &r : D().regions)
        if (from < r.from + r.extent && r.from < from + extent)
            return -EBUSY;
    return 0;
}

void request_region(unsigned long from, unsigned long extent, const char *name) {
    // request_region has no return value to refuse with, so a clash is reported and the range is
    // recorded all the same.
    if (check_region(from, extent))
        bug_soft("request_region of a range that is already held");
    D().regions.push_back(Region{from, extent, name ? name : ""});
}

void release_region(unsigned long from, unsigned long extent) {
    auto &v = D().regions;
    for (auto it = v.begin(); it != v.end(); ++it)
        if (it->from == from && it->extent == extent) {
            v.erase(it);
            return;
        }
    bug_soft("release_region of a range that is not held");
}

}  // extern "C"

// The next PCI function after from (from the start for null) that matches.
template <class Match> static struct pci_dev *pci_find(struct pci_dev *from, Match match) {
    // With a starting device, entries are skipped up to and including it, so passing the last
    // result back in walks through all matches. A pointer that is not in the list finds nothing.
    bool passed = from == nullptr;
    for (auto &d : D().pci) {
        if (!passed) {
            passed = &d == from;
            continue;
        }
        if (match(d))
            return &d;
    }
    return nullptr;
}

extern "C" {

struct pci_dev *pci_find_class(unsigned int class_code, struct pci_dev *from) {
    return pci_find(from, [&](const pci_dev &d) { return d.class_code == class_code; });
}

struct pci_dev *pci_find_device(unsigned int vendor, unsigned int device, struct pci_dev *from) {
    return pci_find(from, [&](const pci_dev &d) { return d.vendor == vendor && d.device == device; });
}

int pci_present(void) { return !D().pci.empty(); }

int misc_register(struct miscdevice *misc) {
    auto &m = K().misc;
    if (m.count(misc->minor))
        return -EBUSY;
    // Stores the driver's own structure, not a copy, so it has to stay valid until
    // misc_deregister.
    m[misc->minor] = misc;
    return 0;
}

int misc_deregister(struct miscdevice *misc) {
    auto &m = K().misc;
    auto it = m.find(misc->minor);
    // Comparing the pointer as well keeps a driver from removing another one's device that holds
    // the same minor.
    if (it == m.end() || it->second != misc)
        return -EINVAL;
    m.erase(it);
    return 0;
}

// Remembers each queue a driver's poll method joined, so misc_poll can take the entries off again.
struct poll_table_struct {
    std::vector<std::pair<struct wait_queue **, struct wait_queue *>> entries;
};

void poll_wait(struct file *filp, struct wait_queue **queue, poll_table *table) {
    if (!table || !queue)
        return;
    auto *w = new wait_queue{current, nullptr};
    add_wait_queue(queue, w);
    table->entries.emplace_back(queue, w);
}

// Adds, updates or removes the entry of one file. The result is 1 if the list grew or shrank, 0 if
// it did not, and -ENOMEM if no entry could be allocated. Interrupts stay off throughout, so a
// handler never walks a half-changed list.
int fasync_helper(int fd, struct file *filp, int on, struct fasync_struct **list) {
    unsigned long f = __save_flags();
    cli();
    // Pointing at the link rather than the entry lets the first entry be unlinked like any other.
    struct fasync_struct **p = list;
    for (; *p; p = &(*p)->fa_next)
        if ((*p)->fa_file == filp)
            break;
    int result = 0;
    if (on) {
        if (*p) {
            (*p)->fa_fd = fd;
        } else {
            auto *fa = static_cast<fasync_struct *>(kmalloc(sizeof(fasync_struct), GFP_ATOMIC));
            if (!fa) {
                result = -ENOMEM;
            } else {
                fa->magic = 0x4601;
                fa->fa_fd = fd;
                fa->fa_file = filp;
                fa->fa_next = *list;
                *list = fa;
                result = 1;
            }
        }
    } else if (*p) {
        struct fasync_struct *fa = *p;
        *p = fa->fa_next;
        kfree(fa);
        result = 1;
    }
    __restore_flags(f);
    return result;
}

void kill_fasync(struct fasync_struct *list, int sig) {
    for (; list; list = list->fa_next) {
        // The mark is the one fasync_helper puts in each entry, so a mismatch means the list holds
        // something else.
        if (list->magic != 0x4601)
            bug("kill_fasync on a corrupted list");
        // No signal is sent; the count per file is what sigio_count reads back. Other signals are
        // not counted.
        if (sig == SIGIO)
            K().sigio[list->fa_file]++;
    }
}

void handle_scancode(unsigned char scancode, int down) {
    K().codes.push_back(sim::Scancode{scancode, down, jiffies});
}

void add_mouse_randomness(__u32 mouse_data) { K().mouse_samples++; }
void add_keyboard_randomness(unsigned char scancode) {}

int apm_register_callback(int (*callback)(apm_event_t)) {
    K().apm.push_back(callback);
    return 0;
}

void apm_unregister_callback(int (*callback)(apm_event_t)) {
    auto &v = K().apm;
    for (auto it = v.begin(); it != v.end(); ++it)
        if (*it == callback) {
            v.erase(it);
            return;
        }
}

}  // extern "C"

namespace sim {

void map_mmio(uint64_t phys, uint32_t size, MmioDevice *dev) {
    D().windows.push_back(detail::MmioWindow{phys, size, dev});
}

// Removes everything mapped for one device. erase already returns the following element, so the
// iterator moves on only when nothing was erased.
template <class V, class Dev> void erase_owned(V &v, Dev *dev) {
    for (auto it = v.begin(); it != v.end();)
        it = it->dev == dev ? v.erase(it) : it + 1;
}

void unmap_mmio(MmioDevice *dev) { erase_owned(D().windows, dev); }

void map_ports(uint32_t base, uint32_t count, PortDevice *dev) {
    D().ports.push_back(detail::PortRange{base, count, dev});
}

void unmap_ports(PortDevice *dev) { erase_owned(D().ports, dev); }

void add_pci(const PciFunction &f) {
    pci_dev d{};
    d.vendor = f.vendor;
    d.device = f.device;
    d.class_code = f.class_code;
    d.irq = f.irq;
    for (int i = 0; i < 6; i++)
        d.base_address[i] = f.bars[i];
    auto &v = D().pci;
    // Appending to a deque does not move its elements, so device pointers that drivers hold and
    // the next links stay valid.
    v.push_back(d);
    // Links each device to the one after it; the new last one keeps the null it was created with.
    for (size_t i = 0; i + 1 < v.size(); i++)
        v[i].next = &v[i + 1];
}

void fail_next_ioremap() { D().fail_ioremap = true; }

const std::vector<Scancode> &scancodes() { return K().codes; }
void scancodes_clear() { K().codes.clear(); }
size_t mouse_randomness_samples() { return K().mouse_samples; }

void apm_event(unsigned short event) {
    // Works on a copy, so a callback may register or unregister callbacks without upsetting the
    // loop.
    for (auto cb : std::vector<int (*)(apm_event_t)>(K().apm))
        cb(event);
}

struct OpenFile {
    struct inode inode {};
    struct file file {};
    int fd = 0;
};

// Opens a misc device as a process would. On failure the result is null and the error is in
// *result; otherwise the caller owns the file and ends it with misc_release.
OpenFile *misc_open(int minor, int *result) {
    auto &m = K().misc;
    auto it = m.find(minor);
    if (it == m.end()) {
        *result = -ENODEV;
        return nullptr;
    }
    static int next_fd = 3;
    auto *f = new OpenFile;
    f->fd = next_fd++;
    // Major 10 is the one Linux gives to misc devices; minor 1 gives 0x0a01.
    f->inode.i_rdev = (10u << 8) | unsigned(minor);
    f->file.f_op = it->second->fops;
    *result = f->file.f_op->open ? f->file.f_op->open(&f->inode, &f->file) : 0;
    if (*result < 0) {
        delete f;
        return nullptr;
    }
    return f;
}

long misc_read(OpenFile *f, void *buf, size_t count) {
    if (!f->file.f_op->read)
        return -EINVAL;
    // Passes the file's own position, so what the driver adds to it carries over to the next read
    // or write.
    return f->file.f_op->read(&f->file, static_cast<char *>(buf), count, &f->file.f_pos);
}

long misc_write(OpenFile *f, const void *buf, size_t count) {
    if (!f->file.f_op->write)
        return -EINVAL;
    return f->file.f_op->write(&f->file, static_cast<const char *>(buf), count, &f->file.f_pos);
}

unsigned misc_poll(OpenFile *f) {
    // A driver without a poll method counts as always ready for reading and writing.
    if (!f->file.f_op->poll)
        return POLLIN | POLLOUT | POLLRDNORM | POLLWRNORM;
    poll_table table;
    unsigned mask = f->file.f_op->poll(&f->file, &table);
    for (auto &[q, w] : table.entries) {
        // Entries leave their queue before they are freed; otherwise a later wake-up would follow
        // a dead pointer.
        remove_wait_queue(q, w);
        delete w;
    }
    return mask;
}

int misc_fasync(OpenFile *f, bool on) {
    if (!f->file.f_op->fasync)
        return -EINVAL;
    return f->file.f_op->fasync(f->fd, &f->file, on ? 1 : 0);
}

int misc_release(OpenFile *f) {
    int r = f->file.f_op->release ? f->file.f_op->release(&f->inode, &f->file) : 0;
    // The file is freed whatever the driver returned, so f must not be used afterwards.
    delete f;
    return r;
}

bool misc_registered(int minor, std::string *name) {
    auto &m = K().misc;
    auto it = m.find(minor);
    if (it == m.end())
        return false;
    if (name)
        *name = it->second->name ? it->second->name : "";
    return true;
}

// The key is the same file pointer that misc_fasync hands to the driver. A file that was never
// signalled gives 0.
int sigio_count(OpenFile *f) { return K().sigio[&f->file]; }

}  // namespace sim
