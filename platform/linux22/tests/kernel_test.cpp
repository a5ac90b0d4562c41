// Tests of the simulated kernel itself: the export table, the formatter,
// tasks and time, interrupts, memory, and its strict checks.
#include "sim/kernel.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

extern "C" {
#include <linux22/irq.h>
#include <linux22/kernel.h>
#include <linux22/mm.h>
#include <linux22/sched.h>
}

// Cross-checks the symbol table file against the built library, both named by environment
// variables. Each entry must carry the crc32 of its own name, appear once, and be backed by a
// global symbol in the library, by its linux22_ prefixed twin, or by one of the host C string
// functions.
TEST(Ksymtab, ChecksumsAreTheCrc32OfTheNamesAndTheLayerDefinesEachSymbol) {
    const char *path = std::getenv("QN_KSYMTAB");
    const char *lib = std::getenv("QN_LINUX22_LIB");
    ASSERT_TRUE(path && lib);
    std::set<std::string> defined;
    std::string cmd = std::string("nm -g --defined-only ") + lib;
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        std::istringstream in(line);
        std::string addr, type, name;
        // Lines with fewer than three fields, such as the member headings and blank lines that nm
        // prints for an archive, fail the extraction and add nothing.
        if (in >> addr >> type >> name)
            defined.insert(name);
    }
    pclose(p);
    // String functions come from the host C library on the simulated kernel.
    const std::set<std::string> from_libc = {"memcpy", "memset", "memcmp", "memmove",
                                             "strlen", "strcpy", "strncpy", "strcmp"};
    std::ifstream f(path);
    std::string l;
    std::set<std::string> seen;
    int n = 0;
    while (std::getline(f, l)) {
        if (l.empty() || l[0] == '#')
            continue;
        std::istringstream in(l);
        std::string name, crc;
        ASSERT_TRUE(bool(in >> name >> crc)) << l;
        // Eight hex digits and the terminator. A CRC-32 never needs more than eight, and %08lx
        // pads smaller ones, so the comparison is exact text, leading zeros included.
        char want[9];
        std::snprintf(want, sizeof want, "%08lx",
                      crc32(0, reinterpret_cast<const Bytef *>(name.data()), uInt(name.size())));
        EXPECT_EQ(crc, want) << name;
        EXPECT_TRUE(seen.insert(name).second) << "listed twice: " << name;
        EXPECT_TRUE(defined.count(name) || defined.count("linux22_" + name) || from_libc.count(name))
            << "the layer does not export " << name;
        n++;
    }
    // A table that cannot be opened ends the loop at once with no check made. This floor turns
    // such a run, or a truncated table, into a failure.
    EXPECT_GT(n, 50);
}

TEST(Printk, FormatsAsTheKernelDoes) {
    sim::Machine m;
    struct Case {
        std::string want;
        std::string got;
    };
    char buf[128];
    std::vector<Case> cases;
    // The cases share one buffer, so each result is copied into a string before the next call
    // overwrites it. The comparisons run later, over the collected pairs. Output must stay below
    // 128 bytes.
    auto fmt = [&](const std::string &want, auto... args) {
        sprintf(buf, args...);
        cases.push_back({want, buf});
    };
    // The signed char 0x80 is -128 and widens to the int 0xffffff80. The width 2 is only a
    // minimum, so all eight digits appear.
    fmt("ffffff80", "%2x", int(static_cast<signed char>(0x80)));
    fmt(" 5", "%2x", 5);
    fmt("00001234", "%p", reinterpret_cast<void *>(0x1234));
    fmt("   9 (!!!)", "%4d%s", 9, " (!!!)");
    fmt("0A:1f", "%02X:%02x", 10, 31);
    fmt("ab   |", "%-5s|", "ab");
    fmt("0040", "%04x", 64);
    fmt("100%", "%d%%", 100);
    // The volatile pointer keeps the null from being a known constant at the call, where a
    // compiler could diagnose or fold it.
    const char *volatile none = nullptr;
    fmt("<NULL>", "%s", none);
    fmt("-12 4294967295", "%ld %u", -12L, 0xffffffffu);
    fmt("x", "%c", 'x');
    for (auto &c : cases)
        EXPECT_EQ(c.got, c.want);
    // An entry ends at a newline, not at the end of a call. The first call leaves "one " open, and
    // the second completes it and adds a whole entry of its own, so two calls give two entries
    // split differently.
    printk("<6>one ");
    printk("line\nsecond\n");
    ASSERT_EQ(sim::klog().size(), 2u);
    EXPECT_EQ(sim::klog()[0], "<6>one line");
    EXPECT_EQ(sim::klog()[1], "second");
}

namespace {

// Timers and the sleeper thread append to this one log, so its order is the order in which they
// ran. It outlives a test and has to be cleared before use.
std::vector<std::string> trace;
struct wait_queue *queue;

void note_timer(unsigned long data) { trace.push_back("timer " + std::to_string(data) + " at " + std::to_string(jiffies)); }

// Body of a kernel thread. Nothing in the test wakes the queue, so only a signal gets it past the
// sleep, and returning ends the task.
int sleeper(void *arg) {
    std::strcpy(current->comm, "sleeper");
    trace.push_back("sleeper starts");
    interruptible_sleep_on(&queue);
    trace.push_back(std::string("sleeper woken, signal ") + (signal_pending(current) ? "yes" : "no") +
                    " at " + std::to_string(jiffies));
    return 0;
}

}  // namespace

// The expected strings hold absolute ticks, so they rely on a new machine starting with jiffies at
// 0. Timer 2 is due at 3 and falls in the first run of five ticks; timer 1 is due at 7 and falls
// in the second, which ends at 10.
TEST(Scheduler, TimersThreadsWaitQueuesAndSignals) {
    sim::Machine m;
    trace.clear();
    queue = nullptr;
    struct timer_list a, b;
    init_timer(&a);
    init_timer(&b);
    a.function = b.function = note_timer;
    a.data = 1;
    a.expires = jiffies + 7;
    b.data = 2;
    b.expires = jiffies + 3;
    // The later timer is added first, so the trace shows that firing follows the expiry time and
    // not the order of adding.
    add_timer(&a);
    add_timer(&b);
    EXPECT_TRUE(timer_pending(&a));

    int pid = kernel_thread(sleeper, nullptr, CLONE_FS | CLONE_FILES | CLONE_SIGHAND);
    ASSERT_GT(pid, 1);
    EXPECT_TRUE(trace.empty()) << "a new thread runs only when the creator sleeps";
    sim::run_jiffies(5);
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ(trace[0], "sleeper starts");
    EXPECT_EQ(trace[1], "timer 2 at 3");
    EXPECT_TRUE(waitqueue_active(&queue));
    sim::run_jiffies(5);
    EXPECT_EQ(trace.back(), "timer 1 at 7");
    EXPECT_FALSE(timer_pending(&a));

    // A signal ends an interruptible sleep.
    sim::kill(pid, SIGINT);
    // The signal only makes the thread runnable; it needs the creator to sleep before it can run.
    // It runs before the tick advances, which is why it records 10 and not 11.
    sim::run_jiffies(1);
    EXPECT_EQ(trace.back(), "sleeper woken, signal yes at 10");
    EXPECT_FALSE(sim::task_alive(pid));
    EXPECT_TRUE(sim::leftovers().empty());

    // A sleep that nothing ends early takes its whole time, none left over.
    unsigned long start = jiffies;
    // The state has to be set before schedule_timeout, since a task still marked running would not
    // really sleep. The return value is the number of ticks left, so a full sleep gives 0.
    current->state = TASK_INTERRUPTIBLE;
    EXPECT_EQ(schedule_timeout(4), 0);
    EXPECT_EQ(jiffies, start + 4);
}

namespace {

int irq_count;
bool line_up;
// The handler lowers the line itself, as a driver does by quieting its device. A level line left
// high would call it again.
void irq_handler(int, void *, struct pt_regs *) {
    irq_count++;
    line_up = false;
    sim::set_irq_line(5, false);
}

struct Pulse : sim::Hardware {
    uint64_t when;
    uint64_t next_event() override { return when; }
    void advance(uint64_t now) override {
        when = UINT64_MAX;
        line_up = true;
        sim::set_irq_line(5, true);
    }
};

}  // namespace

TEST(Interrupts, DeliveredWhenTheCpuTakesThem) {
    sim::Machine m;
    irq_count = 0;
    Pulse hw;
    hw.when = sim::now_us() + 50;
    sim::attach_hardware(&hw);
    ASSERT_EQ(request_irq(5, irq_handler, SA_SHIRQ, "pulse", &hw), 0);
    // Sharing needs SA_SHIRQ from both sides. The first handler allows it, but this request does
    // not, so the line counts as busy.
    EXPECT_EQ(request_irq(5, irq_handler, 0, "other", nullptr), -EBUSY);

    unsigned long flags;
    // The flags are saved while interrupts are still on, so restoring them turns interrupts back
    // on and lets the waiting one in.
    save_flags(flags);
    cli();
    udelay(100);  // the line comes up while interrupts are off
    EXPECT_TRUE(line_up);
    EXPECT_EQ(irq_count, 0);
    restore_flags(flags);  // taken here
    EXPECT_EQ(irq_count, 1);

    // Armed again for 20 microseconds ahead, the event falls inside the 30 microsecond wait.
    // Interrupts are on this time, so no restore is needed for delivery.
    hw.when = sim::now_us() + 20;
    udelay(30);
    EXPECT_EQ(irq_count, 2) << "a busy wait with interrupts on takes them";
    free_irq(5, &hw);
    // The device is a local object, so it is detached before it goes out of scope; otherwise the
    // machine would keep a pointer to it.
    sim::detach_hardware(&hw);
    EXPECT_TRUE(sim::leftovers().empty());
}

TEST(Memory, KernelMemoryIsBusAddressableAndTracked) {
    sim::Machine m;
    void *a = kmalloc(44, GFP_KERNEL);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    // A 32-bit bus address must be able to reach the block, so it has to lie below 4 GB even on a
    // 64-bit host.
    EXPECT_LT(reinterpret_cast<uintptr_t>(a), 0x100000000ull);
    EXPECT_EQ(bus_to_virt(virt_to_bus(a)), a);
    // The second argument is an order, not a count: order 1 asks for two adjacent pages. The free
    // below must pass the same order.
    unsigned long pages = __get_free_pages(GFP_KERNEL, 1);
    ASSERT_NE(pages, 0u);
    EXPECT_EQ(pages % PAGE_SIZE, 0u);
    // Memory outside the arena (a frame the sanitizer moved, static data)
    // gets a bus alias that leads back to it.
    static int outside;
    unsigned long bus = virt_to_bus(&outside);
    EXPECT_LT(bus, 0x100000000ul);
    EXPECT_EQ(bus_to_virt(bus), &outside);
    EXPECT_EQ(sim::dma_ptr(uint32_t(bus), sizeof outside), &outside);

    auto left = sim::leftovers();
    // The kmalloc block and the pair of pages count as one entry each. The bus alias made for the
    // static variable is not reported as a leftover.
    EXPECT_EQ(left.size(), 2u);
    kfree(a);
    free_pages(pages, 1);
    EXPECT_TRUE(sim::leftovers().empty());
    // Arms a single failure: the next kmalloc returns null and the one after it succeeds again.
    sim::fail_kmalloc_after(1);
    EXPECT_EQ(kmalloc(8, GFP_ATOMIC), nullptr);
    void *b = kmalloc(8, GFP_ATOMIC);
    EXPECT_NE(b, nullptr);
    kfree(b);
}

static void sleeping_timer(unsigned long) { schedule(); }

TEST(StrictChecksDeathTest, SleepingInTimerContextIsABug) {
    // In the threadsafe style the child process starts the test binary afresh and runs up to the
    // death statement, instead of carrying on from a bare fork. The machine is built inside the
    // statement, so it exists only in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            sim::Machine m;
            struct timer_list t;
            init_timer(&t);
            t.function = sleeping_timer;
            t.expires = jiffies + 1;
            add_timer(&t);
            sim::run_jiffies(2);
        },
        "scheduling in interrupt or timer context");
}

TEST(StrictChecksDeathTest, FreeingForeignMemoryIsABug) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A static variable has a valid address that no allocation returned, which is the case the
    // check must catch. The expected text is a regular expression, so .* accepts however the
    // message names the pointer.
    static int not_kmalloc;
    EXPECT_DEATH(
        {
            sim::Machine m;
            kfree(&not_kmalloc);
        },
        "kfree of .* which is not an allocated block");
}

extern "C" {
#include <linux22/joystick.h>
#include <linux22/netdevice.h>
}

TEST(NetworkAndJoystick, DevicesBuffersAndPorts) {
    sim::Machine m;
    // The names are writable arrays because the device holds only a pointer to its name, and the
    // %d is replaced in place by the number chosen.
    char name1[16] = "dummy%d", name2[16] = "dummy%d";
    struct device a {}, b {};
    a.name = name1;
    b.name = name2;
    // The size asks for a private area of 32 bytes, which the test frees itself through a.priv at
    // the end. The second device asks for none and has nothing to free.
    ASSERT_NE(init_etherdev(&a, 32), nullptr);
    ASSERT_NE(init_etherdev(&b, 0), nullptr);
    EXPECT_EQ(a.mtu, 1500);
    EXPECT_EQ(register_netdev(&a), 0);
    EXPECT_EQ(register_netdev(&b), 0);
    EXPECT_EQ(sim::netdev_names(), (std::vector<std::string>{"dummy0", "dummy1"}));

    struct sk_buff *skb = dev_alloc_skb(64);
    ASSERT_NE(skb, nullptr);
    unsigned char *p = skb_put(skb, 20);
    std::memset(p, 0xff, 6);  // broadcast
    std::memset(p + 6, 0x11, 6);
    p[12] = 0x08;
    p[13] = 0x00;
    // The call strips the 14-byte Ethernet header, leaving 20 - 14 = 6 bytes. The type bytes 08 00
    // are read as they lie in memory, which gives 0x0008 on a little-endian host.
    EXPECT_EQ(eth_type_trans(skb, &a), 0x0008);  // ETH_P_IP in network order
    EXPECT_EQ(skb->pkt_type, PACKET_BROADCAST);
    EXPECT_EQ(skb->len, 6u);
    netif_rx(skb);
    ASSERT_EQ(sim::received_frames().size(), 1u);
    // The recorded frame includes the header again: 20 bytes, although skb->len was 6 when the
    // buffer was handed over.
    EXPECT_EQ(sim::received_frames()[0].size(), 20u);

    unregister_netdev(&a);
    unregister_netdev(&b);
    kfree(a.priv);

    int info[14] = {0x201};
    struct js_port *port = js_register_port(nullptr, info, 3, sizeof info,
                                            [](void *, int **, int **) { return 0; });
    char pad[] = "pad";
    int n0 = js_register_device(port, 0, 2, 3, pad, nullptr, nullptr);
    EXPECT_EQ(n0, 0);
    EXPECT_LT(js_register_device(port, 0, 2, 3, pad, nullptr, nullptr), 0) << "slot taken";
    EXPECT_EQ(static_cast<int *>(port->info)[0], 0x201);
    EXPECT_FALSE(sim::leftovers().empty());
    // The device goes before its port, because its pointer is read from the port's own table.
    // Unregistering the port returns the next one in the chain, null here as it was registered
    // with none.
    js_unregister_device(port->devs[0]);
    EXPECT_EQ(js_unregister_port(port), nullptr);
    EXPECT_TRUE(sim::leftovers().empty());
}

// --- The layer's additions for the Ethernet and gameport drivers -----------

#include "sim/joystick.hpp"
#include "sim/net.hpp"

extern "C" {
#include <linux22/io.h>
#include <linux22/module.h>
struct module *linux22_module_record(const char *name);
}

TEST(NetNames, FirstFreeNumberOfAPatternAndEthForAnEmptyName) {
    sim::Machine m;
    struct Case {
        const char *pattern;
        int want;
        const char *name;
    };
    char taken_name[IFNAMSIZ] = "dummy0";
    struct device taken {};
    taken.name = taken_name;
    ASSERT_EQ(register_netdev(&taken), 0);
    // The wanted value is the number chosen or a negative error. In the last pattern, 15 letters
    // and one digit make 16 characters, which leaves no room for the terminator in an IFNAMSIZ of
    // 16.
    const Case cases[] = {
        {"dummy%d", 1, "dummy1"},  // dummy0 is registered
        {"eth%d", 0, "eth0"},
        {"x%dy", 0, "x0y"},
        {"plain", -EINVAL, ""},                 // no number
        {"a%d%d", -EINVAL, ""},                 // two numbers
        {"%s", -EINVAL, ""},                    // not a number
        {"abcdefghijklmno%d", -EINVAL, ""},     // longer than a name may be
    };
    for (auto &c : cases) {
        char buf[IFNAMSIZ] = "";
        struct device d {};
        d.name = buf;
        // This picks a name and writes it to the device but does not reserve it. The devices of
        // this loop are never registered, so eth0 is still free for the registrations below.
        EXPECT_EQ(dev_alloc_name(&d, c.pattern), c.want) << c.pattern;
        if (c.want >= 0)
            EXPECT_STREQ(buf, c.name) << c.pattern;
    }
    // Registration: an empty name becomes eth<n>, a pattern its first free
    // name; one device cannot register twice.
    char n1[IFNAMSIZ] = "", n2[IFNAMSIZ] = "", n3[IFNAMSIZ] = "dummy%d";
    struct device a {}, b {}, c {};
    a.name = n1;
    b.name = n2;
    c.name = n3;
    EXPECT_EQ(register_netdev(&a), 0);
    EXPECT_EQ(register_netdev(&b), 0);
    EXPECT_EQ(register_netdev(&c), 0);
    EXPECT_EQ(register_netdev(&a), -EEXIST);
    // The list is in order of registration, not sorted. The refused second registration of the
    // first device adds no entry.
    EXPECT_EQ(sim::netdev_names(), (std::vector<std::string>{"dummy0", "eth0", "eth1", "dummy1"}));
    // A device whose probe fails is not registered.
    char n4[IFNAMSIZ] = "";
    struct device d {};
    d.name = n4;
    d.init = [](struct device *) { return -ENODEV; };
    // The caller sees -EIO whatever the probe itself returned, here -ENODEV. The name eth2, next
    // in line, stays unused.
    EXPECT_EQ(register_netdev(&d), -EIO);
    EXPECT_EQ(sim::netdev("eth2"), nullptr);
    for (struct device *dev : {&taken, &a, &b, &c})
        unregister_netdev(dev);
    EXPECT_TRUE(sim::leftovers().empty());
}

namespace {

// A network driver whose transmitter is busy on demand.
struct FakeCard {
    // The driver hooks are plain C function pointers, so their lambdas cannot capture anything and
    // reach the card through this pointer. It names the card built last, so a test may use only
    // one at a time.
    static FakeCard *self;
    bool busy = false;
    int opens = 0, stops = 0, multicast_calls = 0, xmit_calls = 0;
    unsigned short flags_seen = 0;
    int mc_seen = 0;
    std::vector<sim::Frame> sent;
    net_device_stats stats{};
    char name[IFNAMSIZ] = "";
    struct device dev {};

    FakeCard() {
        self = this;
        // The device points into this object, as self does, so a card must stay where it was
        // built. The name starts empty, which makes registration choose eth<n>.
        dev.name = name;
        // Ethernet defaults come first, and the hooks below are then set on top of them.
        ether_setup(&dev);
        dev.open = [](struct device *) { return self->opens++, 0; };
        dev.stop = [](struct device *) { return self->stops++, 0; };
        // A non-zero return refuses the frame and leaves the buffer with the caller, which may
        // offer it again. Returning 0 means the driver has taken it, so the bytes are copied out
        // first and the buffer is freed here.
        dev.hard_start_xmit = [](struct sk_buff *skb, struct device *) {
            self->xmit_calls++;
            if (self->busy)
                return 1;
            self->sent.emplace_back(skb->data, skb->data + skb->len);
            self->stats.tx_packets++;
            dev_kfree_skb(skb);
            return 0;
        };
        dev.get_stats = [](struct device *) { return &self->stats; };
        // Notes the flags and the address count as they stand during the call, which proves that
        // the layer updates the device before it calls the driver.
        dev.set_multicast_list = [](struct device *d) {
            self->multicast_calls++;
            self->flags_seen = d->flags;
            self->mc_seen = d->mc_count;
        };
    }
};
FakeCard *FakeCard::self;

}  // namespace

TEST(NetLayer, UpDownFlagsMulticastAndStatistics) {
    sim::Machine m;
    FakeCard card;
    ASSERT_EQ(register_netdev(&card.dev), 0);
    EXPECT_FALSE(card.dev.flags & IFF_UP);
    EXPECT_FALSE(sim::netdev_send("eth0", sim::Frame(60))) << "an interface that is down sends nothing";
    EXPECT_EQ(card.xmit_calls, 0);

    ASSERT_EQ(sim::netdev_open("eth0"), 0);
    EXPECT_EQ(card.opens, 1);
    EXPECT_TRUE(card.dev.flags & IFF_UP);
    EXPECT_EQ(card.multicast_calls, 1) << "the filter is loaded when the interface comes up";
    EXPECT_EQ(sim::netdev_open("eth0"), 0);
    EXPECT_EQ(card.opens, 1) << "up twice opens once";

    sim::netdev_set_flags("eth0", IFF_PROMISC);
    EXPECT_EQ(card.multicast_calls, 2);
    EXPECT_TRUE(card.flags_seen & IFF_PROMISC);
    EXPECT_EQ(card.dev.promiscuity, 1);
    sim::netdev_set_flags("eth0", IFF_PROMISC | IFF_DEBUG);
    EXPECT_EQ(card.multicast_calls, 2) << "a flag that leaves the filter alone does not call the driver";
    // The new flags replace the old ones: promiscuous mode goes and all-multicast comes in the
    // same step, so the driver is called once, not twice.
    sim::netdev_set_flags("eth0", IFF_ALLMULTI | IFF_UP);
    EXPECT_EQ(card.multicast_calls, 3);
    EXPECT_TRUE(card.dev.flags & IFF_UP) << "up and down are not the user's flags here";
    EXPECT_FALSE(card.dev.flags & IFF_PROMISC);

    sim::netdev_add_multicast("eth0", {0x01, 0x00, 0x5e, 0, 0, 1});
    sim::netdev_add_multicast("eth0", {0x01, 0x00, 0x5e, 0, 0, 2});
    EXPECT_EQ(card.mc_seen, 2);
    EXPECT_EQ(card.dev.mc_count, 2);
    // The address ending in 1 leaves, so the one that remains at the head of the list must end in
    // 2.
    sim::netdev_drop_multicast("eth0", {0x01, 0x00, 0x5e, 0, 0, 1});
    EXPECT_EQ(card.mc_seen, 1);
    ASSERT_NE(card.dev.mc_list, nullptr);
    EXPECT_EQ(card.dev.mc_list->dmi_addr[5], 2);
    int calls = card.multicast_calls;
    sim::netdev_drop_multicast("eth0", {0x01, 0x00, 0x5e, 0, 0, 9});
    EXPECT_EQ(card.multicast_calls, calls) << "leaving a group never joined changes nothing";

    card.stats.rx_crc_errors = 7;
    EXPECT_EQ(sim::netdev_stats("eth0").rx_crc_errors, 7u);

    ASSERT_EQ(sim::netdev_close("eth0"), 0);
    EXPECT_EQ(card.stops, 1);
    EXPECT_FALSE(card.dev.flags & IFF_UP);
    EXPECT_EQ(sim::netdev_close("eth0"), 0);
    EXPECT_EQ(card.stops, 1);
    unregister_netdev(&card.dev);
    // One address was still joined at this point, so unregistering has to free it as well as clear
    // the pointer.
    EXPECT_EQ(card.dev.mc_list, nullptr) << "the layer lets go of its multicast list";
    EXPECT_TRUE(sim::leftovers().empty());
}

TEST(NetLayer, TransmitsWaitWhileTheDriverIsBusyAndAreRetried) {
    sim::Machine m;
    FakeCard card;
    ASSERT_EQ(register_netdev(&card.dev), 0);
    EXPECT_EQ(card.dev.tx_queue_len, 100u) << "Ethernet's default queue";
    ASSERT_EQ(sim::netdev_open("eth0"), 0);

    // Each send queues its frame and then offers the head. The second and third sends therefore
    // offer frame 1 again, which gives three driver calls that all concern the same frame.
    card.busy = true;
    for (uint8_t i = 1; i <= 3; i++)
        EXPECT_TRUE(sim::netdev_send("eth0", sim::Frame(60, i)));
    EXPECT_EQ(sim::netdev_queued("eth0"), 3u);
    EXPECT_EQ(card.xmit_calls, 3) << "each send tries the head once and stops at its refusal";

    // The bottom half runs once a tick and retries the head.
    sim::run_jiffies(2);
    EXPECT_EQ(sim::netdev_queued("eth0"), 3u);
    EXPECT_GE(card.xmit_calls, 4);

    // A driver that frees its transmitter marks the bottom half: the queue
    // drains in order at the next point the CPU takes it.
    card.busy = false;
    mark_bh(NET_BH);
    // Marking the bottom half does not run it. Turning interrupts off and on again gives the CPU
    // the point at which it takes the pending work, with no time passing.
    cli();
    sti();
    EXPECT_EQ(sim::netdev_queued("eth0"), 0u);
    ASSERT_EQ(card.sent.size(), 3u);
    for (uint8_t i = 0; i < 3; i++)
        EXPECT_EQ(card.sent[i][0], i + 1);

    // The queue has its length; without one a busy driver loses the frame.
    card.busy = true;
    // Room for two: the first two sends wait in the queue and the third is refused.
    card.dev.tx_queue_len = 2;
    EXPECT_TRUE(sim::netdev_send("eth0", sim::Frame(60)));
    EXPECT_TRUE(sim::netdev_send("eth0", sim::Frame(60)));
    EXPECT_FALSE(sim::netdev_send("eth0", sim::Frame(60)));
    EXPECT_EQ(sim::netdev_queued("eth0"), 2u);
    ASSERT_EQ(sim::netdev_close("eth0"), 0);
    EXPECT_EQ(sim::netdev_queued("eth0"), 0u) << "down drops what waited";
    // With no queue a send succeeds only if the driver takes the frame at once. So it fails while
    // the card is busy and works afterwards, as the fourth frame the card has sent.
    card.dev.tx_queue_len = 0;
    ASSERT_EQ(sim::netdev_open("eth0"), 0);
    EXPECT_FALSE(sim::netdev_send("eth0", sim::Frame(60)));
    EXPECT_EQ(sim::netdev_queued("eth0"), 0u);
    card.busy = false;
    EXPECT_TRUE(sim::netdev_send("eth0", sim::Frame(60)));
    EXPECT_EQ(card.sent.size(), 4u);
    unregister_netdev(&card.dev);
    EXPECT_TRUE(sim::leftovers().empty()) << "refused frames are freed";
}

namespace {

int line_runs;
// Counts its calls and does nothing to quiet the line. That suits edges, but on a level line that
// stays high it is called over and over.
void count_line(int, void *, struct pt_regs *) { line_runs++; }
// The disable and the enable balance, so the line is usable again when the handler returns. The
// count goes up only if both calls came back.
void disable_own_line(int irq, void *, struct pt_regs *) {
    disable_irq_nosync(irq);
    enable_irq(irq);
    line_runs++;
}
// The waiting form waits for running handlers, and here that includes the caller, so it could
// never finish.
void disable_own_line_sync(int irq, void *, struct pt_regs *) { disable_irq(irq); }

}  // namespace

TEST(Interrupts, EdgesMaskingAndTheNosyncForm) {
    sim::Machine m;
    line_runs = 0;
    ASSERT_EQ(request_irq(9, count_line, 0, "edge", nullptr), 0);
    // Each edge on an ISA line runs the handlers once, when the CPU takes it.
    cli();
    sim::pulse_irq_line(9);
    sim::pulse_irq_line(9);
    EXPECT_EQ(line_runs, 0);
    sti();
    // Edges that arrive while interrupts are off are counted, not merged: two pulses give two
    // runs.
    EXPECT_EQ(line_runs, 2);
    // A disabled line keeps its edges until it is enabled again, however
    // often it was disabled.
    disable_irq(9);
    // Disables nest. The depth is now 2, the first enable brings it to 1 and the line stays
    // masked, and the second brings it to 0 and delivers the kept edge, the third run.
    disable_irq_nosync(9);
    sim::pulse_irq_line(9);
    udelay(10);
    enable_irq(9);
    EXPECT_EQ(line_runs, 2);
    enable_irq(9);
    EXPECT_EQ(line_runs, 3);
    free_irq(9, nullptr);

    // From inside a handler of its own line only the form that does not
    // wait for running handlers returns.
    ASSERT_EQ(request_irq(9, disable_own_line, 0, "nosync", nullptr), 0);
    sim::pulse_irq_line(9);
    udelay(1);
    EXPECT_EQ(line_runs, 4);
    free_irq(9, nullptr);
    EXPECT_TRUE(sim::leftovers().empty());
}

TEST(Interrupts, LinesAKernelRefusesAndAStormIsMasked) {
    sim::Machine m;
    // Sixteen lines, the timer holding line 0.
    for (unsigned bad : {16u, 255u, unsigned(-1)})
        EXPECT_EQ(request_irq(bad, count_line, 0, "bad", nullptr), -EINVAL) << bad;
    // Offering to share does not help, because the timer's own line is refused even with SA_SHIRQ.
    EXPECT_EQ(request_irq(0, count_line, SA_SHIRQ, "timer?", nullptr), -EBUSY);
    EXPECT_EQ(request_irq(7, nullptr, 0, "none", nullptr), -EINVAL);
    EXPECT_TRUE(sim::leftovers().empty());

    // A level line that no handler quiets is masked, and said so; the
    // kernel goes on.
    line_runs = 0;
    sim::set_irq_line(7, true);
    ASSERT_EQ(request_irq(7, count_line, 0, "stuck", nullptr), 0);
    udelay(1);
    // The handler runs 10000 times within the wait before the line is masked. The longer wait
    // after it adds none, which shows that the mask holds.
    EXPECT_EQ(line_runs, 10000);
    EXPECT_EQ(sim::klog_count("<0>Disabling IRQ #7"), 1u);
    udelay(10);
    EXPECT_EQ(line_runs, 10000);
    // Freed and requested again, the line starts afresh.
    free_irq(7, nullptr);
    // The line is still high, so the new handler meets the same storm. The count of unhandled runs
    // starts from zero again, giving another 10000 calls and a second message.
    ASSERT_EQ(request_irq(7, count_line, 0, "stuck", nullptr), 0);
    udelay(1);
    EXPECT_EQ(line_runs, 20000);
    EXPECT_EQ(sim::klog_count("<0>Disabling IRQ #7"), 2u);
    sim::set_irq_line(7, false);
    free_irq(7, nullptr);
    EXPECT_TRUE(sim::leftovers().empty());
}

TEST(StrictChecksDeathTest, DisablingItsOwnLineInAHandlerIsABug) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            sim::Machine m;
            request_irq(9, disable_own_line_sync, 0, "sync", nullptr);
            sim::pulse_irq_line(9);
            udelay(1);
        },
        "disable_irq inside a handler of its own line never returns");
}

namespace {

// Stamps each access with the virtual time at which it reaches the device, so the test can tell
// whether the bus cycle passes before or after it.
struct CountingPorts : sim::PortDevice {
    std::vector<uint64_t> read_at, written_at;
    uint32_t port_read(uint32_t, int) override {
        read_at.push_back(sim::now_us());
        return 0x5a;
    }
    void port_write(uint32_t, uint32_t, int) override { written_at.push_back(sim::now_us()); }
};

}  // namespace

TEST(Ports, EachAccessTakesABusCycleOfVirtualTime) {
    sim::Machine m;
    CountingPorts ports;
    sim::map_ports(0x201, 1, &ports);
    // Ten reads take 10 microseconds and the two writes 2 more, the 16-bit one counting as a
    // single cycle. The first read reaches the device at start + 1, after its own cycle; the first
    // write at start + 10, before its own.
    uint64_t start = sim::now_us();
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(inb(0x201), 0x5a);
    EXPECT_EQ(sim::now_us() - start, 10u);
    outb(0xff, 0x201);
    outw(0x1234, 0x201);
    EXPECT_EQ(sim::now_us() - start, 12u);
    // A read sees the device after its cycle; a write reaches it first.
    EXPECT_EQ(ports.read_at[0], start + 1);
    EXPECT_EQ(ports.written_at[0], start + 10);
    EXPECT_EQ(inb(0x300), 0xff) << "nothing answers an unmapped port";
    EXPECT_EQ(inw(0x300), 0xffff);
    // The ports object is destroyed before the machine, so it is unmapped first and the machine
    // keeps no pointer to it.
    sim::unmap_ports(&ports);
}

TEST(Modules, EachDriverKeepsItsOwnRecord) {
    sim::Machine m;
    // Records are kept by name: asking twice for one name gives the same record, and different
    // names give different ones. A use count that is not zero is reported as a leftover, so both
    // are reset at the end.
    struct module *a = linux22_module_record("8390"), *b = linux22_module_record("ne");
    ASSERT_NE(a, b);
    EXPECT_EQ(linux22_module_record("8390"), a);
    EXPECT_STREQ(a->name, "8390");
    EXPECT_EQ(a->size_of_struct, sizeof(struct module));
    a->usecount = 2;
    b->usecount = 1;
    EXPECT_EQ(sim::module_use_count("8390"), 2);
    EXPECT_EQ(sim::module_use_count("ne"), 1);
    EXPECT_EQ(sim::module_use_count("never-loaded"), 0);
    auto left = sim::leftovers();
    EXPECT_EQ(left, (std::vector<std::string>{"module 8390 use count is 2", "module ne use count is 1"}));
    a->usecount = b->usecount = 0;
    EXPECT_TRUE(sim::leftovers().empty());
}

namespace {

int js_reads, js_opens, js_closes;
// One read fills the state of the whole port. The first two values are the axes of device 0, the
// third is the axis of device 1, and the fourth is the result returned. Button value 5 means
// buttons 0 and 2 are down.
int js_read(void *info, int **axes, int **buttons) {
    js_reads++;
    int *v = static_cast<int *>(info);
    axes[0][0] = v[0];
    axes[0][1] = v[1];
    axes[1][0] = v[2];
    buttons[0][0] = 0x5;
    return v[3];
}

}  // namespace

TEST(JoystickCore, PollsThroughTheReadFunctionAndCorrectsEachAxis) {
    sim::Machine m;
    js_reads = js_opens = js_closes = 0;
    int info[4] = {100, -300, 40, 0};
    struct js_port *port = js_register_port(nullptr, info, 2, sizeof info, js_read);
    info[0] = 999;  // the core keeps its own copy of the info block
    char name[32] = "First pad";
    auto open = [](struct js_dev *) { return js_opens++, 0; };
    auto close = [](struct js_dev *) { js_closes++; };
    int n0 = js_register_device(port, 0, 2, 3, name, open, close);
    std::strcpy(name, "Second stick");  // one buffer, formatted again
    int n1 = js_register_device(port, 1, 1, 0, name, open, close);
    std::strcpy(name, "overwritten");
    auto devs = sim::js_devices();
    ASSERT_EQ(devs.size(), 2u);
    EXPECT_EQ(devs[0].name, "First pad");
    EXPECT_EQ(devs[1].name, "Second stick");
    EXPECT_EQ(devs[1].slot, 1);
    EXPECT_EQ(devs[0].axes, 2);
    EXPECT_EQ(devs[0].buttons, 3);

    EXPECT_EQ(sim::js_open(n0), 0);
    EXPECT_EQ(sim::js_open(42), -ENODEV);
    EXPECT_EQ(js_opens, 1);

    // Broken-line corrections: a dead zone between the break points, each
    // side scaled by its slope (14 fraction bits).
    port->corr[0][0] = js_corr{JS_CORR_BROKEN, 0, {90, 110, 1 << 14, 1 << 15}};
    // Both break points are 0 and 1 << 13 is a slope of one half, so -300 becomes -300 * 8192 /
    // 16384 = -150.
    port->corr[0][1] = js_corr{JS_CORR_BROKEN, 0, {0, 0, 1 << 13, 1 << 13}};
    port->corr[1][0] = js_corr{JS_CORR_NONE, 0, {}};
    sim::JsReading r = sim::js_poll(n0);
    EXPECT_EQ(js_reads, 1);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.raw, (std::vector<int>{100, -300}));
    EXPECT_EQ(r.corrected, (std::vector<int>{0, -150}));
    EXPECT_EQ(r.buttons, 5u);
    sim::JsReading r1 = sim::js_poll(n1);
    EXPECT_EQ(r1.raw, std::vector<int>{40});
    EXPECT_EQ(r1.corrected, std::vector<int>{40});
    EXPECT_EQ(sim::js_correction(n0, 1).coef[2], 1 << 13);

    struct Case {
        int value;
        int want;
    };
    // Slope 1 below -4 and 4 above 4. So -5 is one step below and gives -1, while 5 is one step
    // above and gives 4. The value 100000 would give 99996 * 4 = 399984 and is held at 32767; the
    // lower limit is -32767, not -32768.
    const js_corr c{JS_CORR_BROKEN, 0, {-4, 4, 1 << 14, 1 << 16}};
    for (auto cs : {Case{0, 0}, Case{-4, 0}, Case{4, 0}, Case{-5, -1}, Case{5, 4}, Case{100000, 32767},
                    Case{-100000, -32767}})
        EXPECT_EQ(sim::js_correct(cs.value, c), cs.want) << cs.value;

    // A failed read is counted by the port.
    static_cast<int *>(port->info)[3] = -1;
    EXPECT_EQ(sim::js_poll(n0).result, -1);
    EXPECT_EQ(port->fail, 1);
    // Two polls of the first device and one of the second make three. Each runs the port's read
    // function once, whichever device was asked for, and failed reads count too.
    EXPECT_EQ(port->total, 3);

    EXPECT_EQ(sim::js_close(n0), 0);
    EXPECT_EQ(js_closes, 1);
    // Only what is open is closed: the driver is not asked again.
    EXPECT_EQ(sim::js_close(n0), -EBADF);
    // The second device was polled but never opened, so closing it fails just as a second close
    // does.
    EXPECT_EQ(sim::js_close(n1), -EBADF);
    EXPECT_EQ(sim::js_close(42), -ENODEV);
    EXPECT_EQ(js_closes, 1);
    js_unregister_device(port->devs[0]);
    js_unregister_device(port->devs[1]);
    EXPECT_EQ(js_unregister_port(port), nullptr);
    EXPECT_TRUE(sim::leftovers().empty());
}

// --- Card models ---------------------------------------------------------

#include "sim/ns8390.hpp"

TEST(Ns8390Model, ARingPlacedBeyondTheCardsMemoryLosesFramesNotTheModel) {
    // A driver may program ring pages past the card's 32 KB: what the chip
    // writes there is lost, like writes to memory the card does not have.
    sim::Machine m;
    sim::Ns8390Card card;
    card.install();
    outb(0x21, 0x300);        // page 0, stopped
    outb(0x40, 0x300 + 1);    // first ring page
    outb(0xff, 0x300 + 2);    // stop page, far beyond the memory
    outb(0x40, 0x300 + 3);    // boundary
    outb(0x04, 0x300 + 12);   // broadcasts accepted
    // The same port offsets mean different registers on each page: offset 7 is the current page
    // only on page 1. The page has to be switched before that write and back again before the chip
    // is started.
    outb(0x61, 0x300);        // page 1
    outb(0xf0, 0x300 + 7);    // current page, outside the memory
    outb(0x22, 0x300);        // page 0, started
    ASSERT_TRUE(card.started());
    ASSERT_TRUE(card.wire().feed(sim::ether_frame(std::vector<uint8_t>(6, 0xff), {2, 0, 0, 0, 0, 1}, 0x0800,
                                                   std::vector<uint8_t>(300, 0x5a))));
    // The frame is 14 + 300 = 314 bytes, and with the chip's 4-byte ring header it still fits two
    // pages of 256. The current page therefore moves from 0xf0 to 0xf2, short of the stop page, so
    // the ring does not wrap.
    EXPECT_EQ(card.curr(), 0xf2) << "the frame took its pages";
    // Bit 0 reports a packet received without error: to the driver the reception looks normal
    // although the bytes were lost.
    EXPECT_EQ(card.isr() & 0x01, 0x01);
    EXPECT_EQ(card.overruns(), 0u);
}
