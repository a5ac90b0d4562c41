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
        char want[9];
        std::snprintf(want, sizeof want, "%08lx",
                      crc32(0, reinterpret_cast<const Bytef *>(name.data()), uInt(name.size())));
        EXPECT_EQ(crc, want) << name;
        EXPECT_TRUE(seen.insert(name).second) << "listed twice: " << name;
        EXPECT_TRUE(defined.count(name) || defined.count("linux22_" + name) || from_libc.count(name))
            << "the layer does not export " << name;
        n++;
    }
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
    auto fmt = [&](const std::string &want, auto... args) {
        sprintf(buf, args...);
        cases.push_back({want, buf});
    };
    fmt("ffffff80", "%2x", int(static_cast<signed char>(0x80)));
    fmt(" 5", "%2x", 5);
    fmt("00001234", "%p", reinterpret_cast<void *>(0x1234));
    fmt("   9 (!!!)", "%4d%s", 9, " (!!!)");
    fmt("0A:1f", "%02X:%02x", 10, 31);
    fmt("ab   |", "%-5s|", "ab");
    fmt("0040", "%04x", 64);
    fmt("100%", "%d%%", 100);
    const char *volatile none = nullptr;
    fmt("<NULL>", "%s", none);
    fmt("-12 4294967295", "%ld %u", -12L, 0xffffffffu);
    fmt("x", "%c", 'x');
    for (auto &c : cases)
        EXPECT_EQ(c.got, c.want);
    printk("<6>one ");
    printk("line\nsecond\n");
    ASSERT_EQ(sim::klog().size(), 2u);
    EXPECT_EQ(sim::klog()[0], "<6>one line");
    EXPECT_EQ(sim::klog()[1], "second");
}

namespace {

std::vector<std::string> trace;
struct wait_queue *queue;

void note_timer(unsigned long data) { trace.push_back("timer " + std::to_string(data) + " at " + std::to_string(jiffies)); }

int sleeper(void *arg) {
    std::strcpy(current->comm, "sleeper");
    trace.push_back("sleeper starts");
    interruptible_sleep_on(&queue);
    trace.push_back(std::string("sleeper woken, signal ") + (signal_pending(current) ? "yes" : "no") +
                    " at " + std::to_string(jiffies));
    return 0;
}

}  // namespace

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
    sim::run_jiffies(1);
    EXPECT_EQ(trace.back(), "sleeper woken, signal yes at 10");
    EXPECT_FALSE(sim::task_alive(pid));
    EXPECT_TRUE(sim::leftovers().empty());

    // A sleep that nothing ends early takes its whole time, none left over.
    unsigned long start = jiffies;
    current->state = TASK_INTERRUPTIBLE;
    EXPECT_EQ(schedule_timeout(4), 0);
    EXPECT_EQ(jiffies, start + 4);
}

namespace {

int irq_count;
bool line_up;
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
    EXPECT_EQ(request_irq(5, irq_handler, 0, "other", nullptr), -EBUSY);

    unsigned long flags;
    save_flags(flags);
    cli();
    udelay(100);  // the line comes up while interrupts are off
    EXPECT_TRUE(line_up);
    EXPECT_EQ(irq_count, 0);
    restore_flags(flags);  // taken here
    EXPECT_EQ(irq_count, 1);

    hw.when = sim::now_us() + 20;
    udelay(30);
    EXPECT_EQ(irq_count, 2) << "a busy wait with interrupts on takes them";
    free_irq(5, &hw);
    sim::detach_hardware(&hw);
    EXPECT_TRUE(sim::leftovers().empty());
}

TEST(Memory, KernelMemoryIsBusAddressableAndTracked) {
    sim::Machine m;
    void *a = kmalloc(44, GFP_KERNEL);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    EXPECT_LT(reinterpret_cast<uintptr_t>(a), 0x100000000ull);
    EXPECT_EQ(bus_to_virt(virt_to_bus(a)), a);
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
    EXPECT_EQ(left.size(), 2u);
    kfree(a);
    free_pages(pages, 1);
    EXPECT_TRUE(sim::leftovers().empty());
    sim::fail_kmalloc_after(1);
    EXPECT_EQ(kmalloc(8, GFP_ATOMIC), nullptr);
    void *b = kmalloc(8, GFP_ATOMIC);
    EXPECT_NE(b, nullptr);
    kfree(b);
}

static void sleeping_timer(unsigned long) { schedule(); }

TEST(StrictChecksDeathTest, SleepingInTimerContextIsABug) {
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
    char name1[16] = "dummy%d", name2[16] = "dummy%d";
    struct device a {}, b {};
    a.name = name1;
    b.name = name2;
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
    EXPECT_EQ(eth_type_trans(skb, &a), 0x0008);  // ETH_P_IP in network order
    EXPECT_EQ(skb->pkt_type, PACKET_BROADCAST);
    EXPECT_EQ(skb->len, 6u);
    netif_rx(skb);
    ASSERT_EQ(sim::received_frames().size(), 1u);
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
    js_unregister_device(port->devs[0]);
    EXPECT_EQ(js_unregister_port(port), nullptr);
    EXPECT_TRUE(sim::leftovers().empty());
}
