// Kernel memory of the simulated machine: one arena below 4 GB from which
// kmalloc blocks, page groups and kernel-thread stacks come, so that every
// bus address a driver hands to a device fits the device's 32-bit pointers.
// Blocks carry poisoned red zones and freed blocks wait in a quarantine, so
// the address sanitizer catches overruns and late uses; every block is
// tracked for the leak check.
#include "state.hpp"

#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <deque>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LINUX22_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define LINUX22_ASAN 1
#endif
#ifdef LINUX22_ASAN
#include <sanitizer/asan_interface.h>
#define POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
// Without the sanitizer both macros merely evaluate their arguments, so the callers need no
// conditional code of their own.
#define POISON(p, n) ((void)(p), (void)(n))
#define UNPOISON(p, n) ((void)(p), (void)(n))
#endif

extern "C" {
#include <linux22/mm.h>
}

namespace sim::detail {
namespace {

constexpr size_t kArenaSize = 256u << 20;
constexpr size_t kAlign = 32;
constexpr size_t kRedZone = 32;
constexpr size_t kQuarantineBytes = 1u << 20;
// MAP_32BIT places the machine's own arena in the low 2 GB, so aliases counted up from 3 GB cannot
// collide with its bus addresses.
constexpr uint32_t kAliasBase = 0xC0000000u;

enum class Kind { Kmalloc, Pages, Stack };

struct Block {
    size_t size;      // what the caller asked for
    // This is the length that goes back to free_ranges when the block ends; size is what gets
    // unpoisoned, filled and reported.
    size_t reserved;  // with alignment and red zone
    Kind kind;
    void *caller;
};

struct Arena {
    char *base = nullptr;
    size_t size = 0;
    uint32_t bus_base = 0;  // bus address of base
    bool external = false;  // memory a real device peer shares with us
    char *own_base = nullptr;
    std::map<uintptr_t, size_t> free_ranges;  // start -> length, coalesced
    std::map<uintptr_t, Block> used;
    std::deque<std::pair<uintptr_t, size_t>> quarantine;
    size_t quarantined = 0;
    // Zero means off. A value of 1 fails the next allocation, and kmalloc and __get_free_pages
    // count down the same field.
    long fail_countdown = 0;
    // Bus aliases for kernel memory outside the arena (static data, stack
    // frames that the sanitizer moved): one bus page per host page.
    std::map<uintptr_t, uint32_t> alias_of_page;
    std::map<uint32_t, uintptr_t> page_of_alias;
    uint32_t next_alias = kAliasBase;
};

// Every record of the previous arena is dropped, while own_base and the alias tables stay. The
// whole range starts poisoned, so memory becomes usable only where take() unpoisons it.
void start_arena(Arena &a, char *base, size_t size, uint32_t bus_base, bool external) {
    a.base = base;
    a.size = size;
    a.bus_base = bus_base;
    a.external = external;
    a.free_ranges.clear();
    a.used.clear();
    a.quarantine.clear();
    a.quarantined = 0;
    a.free_ranges[uintptr_t(base)] = size;
    POISON(base, size);
}

Arena &A() {
    static Arena a;
    // own_base rather than base tells whether the mapping exists, so a switch to a shared arena
    // and back neither maps a second arena nor loses the first.
    if (!a.own_base) {
        void *p = mmap(nullptr, kArenaSize, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) {
            std::perror("linux22: cannot map the DMA arena below 4 GB");
            std::abort();
        }
        a.own_base = static_cast<char *>(p);
        start_arena(a, a.own_base, kArenaSize, static_cast<uint32_t>(uintptr_t(p)), false);
    }
    return a;
}

size_t round_up(size_t v, size_t a) { return (v + a - 1) / a * a; }

// Returns a range to the free list and merges it with both neighbours. With 0x1000..0x1100 and
// 0x1200..0x1400 free, giving back 0x1100..0x1200 first absorbs the upper range, making the length
// 0x300, then extends the lower one to 0x400, which leaves a single entry.
void give_back(uintptr_t start, size_t len) {
    Arena &a = A();
    POISON(reinterpret_cast<void *>(start), len);
    auto next = a.free_ranges.lower_bound(start);
    if (next != a.free_ranges.end() && start + len == next->first) {
        len += next->second;
        next = a.free_ranges.erase(next);
    }
    // After the erase, next still names the first range above start, so its predecessor is the one
    // range that can end exactly at start.
    if (next != a.free_ranges.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second == start) {
            prev->second += len;
            return;
        }
    }
    a.free_ranges[start] = len;
}

void *take(size_t size, size_t align, Kind kind, void *caller) {
    Arena &a = A();
    // A request for 100 bytes reserves 128 plus the 32-byte red zone, 160 in all. A size of 0
    // still reserves 32 bytes plus the zone, so that every block has an address of its own. Pages
    // and stacks get no red zone.
    size_t need = round_up(size ? size : 1, kAlign) + (kind == Kind::Kmalloc ? kRedZone : 0);
    for (int attempt = 0; attempt < 2; attempt++) {
        // First fit, lowest address first. Alignment can leave a gap in front: from a free range
        // 0x10020..0x13020, a request for 0x1000 bytes aligned to 0x1000 takes 0x11000..0x12000,
        // and the pieces on both sides go back as ranges of their own.
        for (auto it = a.free_ranges.begin(); it != a.free_ranges.end(); ++it) {
            uintptr_t start = round_up(it->first, align);
            if (start + need > it->first + it->second)
                continue;
            // The bounds are copied out because the erase below invalidates the iterator.
            uintptr_t rstart = it->first;
            size_t rlen = it->second;
            a.free_ranges.erase(it);
            if (start > rstart)
                a.free_ranges[rstart] = start - rstart;
            if (start + need < rstart + rlen)
                a.free_ranges[start + need] = rstart + rlen - (start + need);
            a.used[start] = Block{size, need, kind, caller};
            // Just the requested bytes become accessible. The rounding tail and the red zone stay
            // poisoned, so even an overrun by one byte is caught.
            UNPOISON(reinterpret_cast<void *>(start), size);
            return reinterpret_cast<void *>(start);
        }
        // Out of room: empty the quarantine and try once more.
        while (!a.quarantine.empty()) {
            give_back(a.quarantine.front().first, a.quarantine.front().second);
            a.quarantine.pop_front();
        }
        a.quarantined = 0;
    }
    return nullptr;
}

// Common end of kmalloc blocks and page groups. The block leaves the used map at once, so freeing
// it twice is reported as a free of an unallocated block, while its memory goes to the quarantine
// instead of the free list.
void release(const void *p, Kind kind, const char *what) {
    Arena &a = A();
    auto it = a.used.find(uintptr_t(p));
    if (it == a.used.end()) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "%s of %p, which is not an allocated block", what, p);
        bug(buf);
    }
    if (it->second.kind != kind)
        bug(std::string(what) + " of a block allocated another way");
    size_t len = it->second.reserved;
    size_t size = it->second.size;
    a.used.erase(it);
    // The fill has to come before the poisoning, since writing to poisoned memory would itself
    // trip the sanitizer. It covers size bytes because the rest of the reservation is poisoned
    // already.
    std::memset(const_cast<void *>(p), 0x6b, size);
    POISON(const_cast<void *>(p), len);
    a.quarantine.emplace_back(uintptr_t(p), len);
    a.quarantined += len;
    // The oldest blocks leave first, until at most 1 MiB is held back; from then on their
    // addresses can be handed out again.
    while (a.quarantined > kQuarantineBytes) {
        a.quarantined -= a.quarantine.front().second;
        give_back(a.quarantine.front().first, a.quarantine.front().second);
        a.quarantine.pop_front();
    }
}

bool in_arena(uintptr_t p) {
    Arena &a = A();
    return p >= uintptr_t(a.base) && p < uintptr_t(a.base) + a.size;
}

bool bus_in_arena(unsigned long bus) {
    Arena &a = A();
    return bus >= a.bus_base && bus - a.bus_base < a.size;
}

}  // namespace

// The forgotten ranges are not put back into free_ranges, so later allocations cannot land on
// them.
void mem_reset() {
    Arena &a = A();
    // Blocks of an earlier machine are forgotten, not reused: a parked
    // thread of a failed test may still point into them.
    a.used.clear();
    // A failure armed for an earlier machine must not strike the next one.
    a.fail_countdown = 0;
}

// Walks the used map, so freed blocks still in quarantine do not count as leaks.
std::vector<std::string> mem_leftovers() {
    std::vector<std::string> out;
    for (auto &[addr, b] : A().used) {
        if (b.kind == Kind::Stack)
            continue;  // stacks are reaped with their threads
        char buf[160];
        std::snprintf(buf, sizeof buf, "%s of %zu bytes at %#lx still allocated (caller %p)",
                      b.kind == Kind::Kmalloc ? "kmalloc block" : "page group", b.size,
                      static_cast<unsigned long>(addr), b.caller);
        out.push_back(buf);
    }
    return out;
}

void *stack_alloc(size_t size) {
    return take(size, PAGE_SIZE, Kind::Stack, __builtin_return_address(0));
}

// A pointer without a record, such as a stack from before mem_reset, is ignored instead of
// reported. Stacks also skip the quarantine: their range is free for reuse at once.
void stack_free(void *p) {
    if (!p)
        return;
    Arena &a = A();
    auto it = a.used.find(uintptr_t(p));
    if (it == a.used.end())
        return;
    size_t len = it->second.reserved;
    a.used.erase(it);
    UNPOISON(p, len);
    give_back(uintptr_t(p), len);
}

}  // namespace sim::detail

using namespace sim::detail;

extern "C" {

void *kmalloc(size_t size, int flags) {
    // The whole mask is compared, so flags that share just some of its bits with GFP_KERNEL pass.
    if ((flags & GFP_KERNEL) == GFP_KERNEL && in_interrupt())
        bug("kmalloc(GFP_KERNEL) in interrupt or timer context");
    interrupt_point();
    Arena &a = A();
    // With a countdown of 3 two calls go through, the third returns null, and the counter is then
    // 0, which switches the failure off again.
    if (a.fail_countdown > 0 && --a.fail_countdown == 0)
        return nullptr;
    // Exactly 131072 bytes are still granted. A request refused here has already used up one step
    // of the countdown.
    if (size > 131072)
        return nullptr;
    return take(size, kAlign, Kind::Kmalloc, __builtin_return_address(0));
}

void kfree(const void *ptr) {
    if (ptr)
        release(ptr, Kind::Kmalloc, "kfree");
    interrupt_point();
}

unsigned long __get_free_pages(int flags, unsigned long order) {
    if ((flags & GFP_KERNEL) == GFP_KERNEL && in_interrupt())
        bug("__get_free_pages(GFP_KERNEL) in interrupt or timer context");
    Arena &a = A();
    if (a.fail_countdown > 0 && --a.fail_countdown == 0)
        return 0;
    if (order > 5)
        return 0;
    // Order 3 gives 8 pages. The group is aligned to one page, not to its own size.
    return reinterpret_cast<unsigned long>(
        take(PAGE_SIZE << order, PAGE_SIZE, Kind::Pages, __builtin_return_address(0)));
}

void free_pages(unsigned long addr, unsigned long order) {
    if (!addr)
        return;
    // The order is compared here because release() does not know it. An unknown address passes
    // through, and release() reports it.
    auto it = A().used.find(addr);
    if (it != A().used.end() && it->second.size != (PAGE_SIZE << order))
        bug("free_pages with another order than the allocation");
    release(reinterpret_cast<void *>(addr), Kind::Pages, "free_pages");
}

unsigned long virt_to_bus(volatile void *address) {
    uintptr_t p = reinterpret_cast<uintptr_t>(address);
    Arena &a = A();
    if (in_arena(p))
        return a.bus_base + uint32_t(p - uintptr_t(a.base));
    if (a.external)
        bug("bus address asked for memory that the device peer cannot reach");
    // Each outside page gets an alias page on first use and keeps it, so the same pointer gives
    // the same bus address again. If the first such pointer lies 0x10 into its page, the result is
    // 0xC0000010. Neighbouring host pages need not get neighbouring aliases.
    uintptr_t page = p & ~uintptr_t(PAGE_SIZE - 1);
    auto it = a.alias_of_page.find(page);
    uint32_t alias;
    if (it != a.alias_of_page.end()) {
        alias = it->second;
    } else {
        alias = a.next_alias;
        a.next_alias += PAGE_SIZE;
        a.alias_of_page[page] = alias;
        a.page_of_alias[alias] = page;
    }
    return alias + (p & (PAGE_SIZE - 1));
}

// Inverse of virt_to_bus. An address outside the arena that matches no alias page gives null.
void *bus_to_virt(unsigned long address) {
    Arena &a = A();
    if (bus_in_arena(address))
        return a.base + (address - a.bus_base);
    if (address >= kAliasBase && !a.external) {
        auto it = A().page_of_alias.find(uint32_t(address & ~(PAGE_SIZE - 1)));
        if (it == A().page_of_alias.end())
            return nullptr;
        return reinterpret_cast<void *>(it->second + (address & (PAGE_SIZE - 1)));
    }
    return nullptr;
}

// The result is the number of bytes left uncopied, hence 0 here. The two ranges must not overlap.
unsigned long copy_to_user(void *to, const void *from, unsigned long n) {
    std::memcpy(to, from, n);
    return 0;
}

unsigned long copy_from_user(void *to, const void *from, unsigned long n) {
    std::memcpy(to, from, n);
    return 0;
}

}  // extern "C"

namespace sim {

void *dma_ptr(uint32_t bus, size_t len) {
    // An empty range is checked as one byte, so that the last byte computed below does not fall
    // before the first.
    if (len == 0)
        len = 1;
    if (bus_in_arena(bus)) {
        // The sum is made in 64 bits: 0xFFFFFFF0 plus a length of 0x20 would wrap in 32 bits and
        // could seem to end inside the arena.
        if (!bus_in_arena(uint64_t(bus) + len - 1))
            return nullptr;
        return bus_to_virt(bus);
    }
    if (bus >= kAliasBase) {
        // An alias covers one host page only.
        if ((bus & (PAGE_SIZE - 1)) + len > PAGE_SIZE)
            return nullptr;
        return bus_to_virt(bus);
    }
    return nullptr;
}

// A base switches to the shared memory, and null switches back to the machine's own arena. Null
// while the own arena is in use changes nothing, so its blocks survive.
void use_shared_arena(void *base, size_t size, uint32_t bus_base) {
    Arena &a = A();
    if (base) {
        start_arena(a, static_cast<char *>(base), size, bus_base, true);
    } else if (a.external) {
        // The shared memory outlives its use as an arena, so the poison is lifted before it is
        // left; otherwise later accesses to it from this process would be reported.
        UNPOISON(a.base, a.size);
        start_arena(a, a.own_base, kArenaSize, static_cast<uint32_t>(uintptr_t(a.own_base)), false);
    }
}

void fail_kmalloc_after(long n) { A().fail_countdown = n; }

size_t kmalloc_blocks() {
    size_t n = 0;
    for (auto &[addr, b] : A().used)
        n += b.kind == Kind::Kmalloc;
    return n;
}

}  // namespace sim
