// dummy on the simulated kernel: its name from the pattern, the interface it
// offers (no ARP, no multicast, no queue), frames counted and thrown away,
// the use count while it is up, and a failed load that leaves nothing.
#include "sim/kernel.hpp"
#include "sim/net.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>

extern "C" {
int init_module_dummy(void);
void cleanup_module_dummy(void);
}

namespace {

class DummyTest : public ::testing::Test {
protected:
    void SetUp() override { machine = std::make_unique<sim::Machine>(); }
    void unload_and_check() {
        cleanup_module_dummy();
        for (auto &l : sim::leftovers())
            ADD_FAILURE() << "left after unload: " << l;
    }
    std::unique_ptr<sim::Machine> machine;
};

TEST_F(DummyTest, FirstInterfaceIsDummy0WithoutArpMulticastOrQueue) {
    ASSERT_EQ(init_module_dummy(), 0);
    EXPECT_EQ(sim::netdev_names(), std::vector<std::string>{"dummy0"});
    device *d = sim::netdev("dummy0");
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->flags & IFF_NOARP);
    EXPECT_FALSE(d->flags & IFF_MULTICAST);
    EXPECT_TRUE(d->flags & IFF_BROADCAST) << "the Ethernet defaults stay";
    EXPECT_EQ(d->tx_queue_len, 0u);
    EXPECT_EQ(d->mtu, 1500);
    unload_and_check();
    EXPECT_TRUE(sim::netdev_names().empty());
}

TEST_F(DummyTest, NameTakesTheFirstFreeNumber) {
    char name[IFNAMSIZ] = "dummy0";
    struct device other {};
    other.name = name;
    ASSERT_EQ(register_netdev(&other), 0);
    ASSERT_EQ(init_module_dummy(), 0);
    EXPECT_NE(sim::netdev("dummy1"), nullptr);
    unregister_netdev(&other);
    unload_and_check();
}

TEST_F(DummyTest, NoFreeNameFailsTheLoadWithTheKernelsError) {
    // Every name the pattern can make is taken.
    std::vector<std::array<char, IFNAMSIZ>> names(100);
    std::vector<struct device> devs(100);
    for (int i = 0; i < 100; i++) {
        std::snprintf(names[size_t(i)].data(), IFNAMSIZ, "dummy%d", i);
        devs[size_t(i)].name = names[size_t(i)].data();
        ASSERT_EQ(register_netdev(&devs[size_t(i)]), 0);
    }
    EXPECT_EQ(init_module_dummy(), -ENFILE);
    for (auto &d : devs)
        unregister_netdev(&d);
    EXPECT_TRUE(sim::leftovers().empty());
}

TEST_F(DummyTest, TenFramesOfAHundredBytesAreCountedAndFreed) {
    ASSERT_EQ(init_module_dummy(), 0);
    ASSERT_EQ(sim::netdev_open("dummy0"), 0);
    for (int i = 0; i < 10; i++)
        EXPECT_TRUE(sim::netdev_send("dummy0", sim::Frame(100, uint8_t(i))));
    net_device_stats s = sim::netdev_stats("dummy0");
    EXPECT_EQ(s.tx_packets, 10u);
    EXPECT_EQ(s.tx_bytes, 1000u);
    EXPECT_EQ(s.rx_packets, 0u);
    EXPECT_EQ(s.rx_bytes, 0u);
    EXPECT_EQ(sim::netdev_queued("dummy0"), 0u);
    EXPECT_TRUE(sim::received_frames().empty());
    // Joining a group changes nothing: the multicast hook does nothing.
    sim::netdev_add_multicast("dummy0", {0x01, 0x00, 0x5e, 0x00, 0x00, 0x01});
    EXPECT_EQ(sim::netdev_close("dummy0"), 0);
    unload_and_check();
}

TEST_F(DummyTest, AnInterfaceThatIsUpHoldsTheModule) {
    ASSERT_EQ(init_module_dummy(), 0);
    EXPECT_EQ(sim::module_use_count("dummy"), 0);
    ASSERT_EQ(sim::netdev_open("dummy0"), 0);
    EXPECT_EQ(sim::module_use_count("dummy"), 1);
    EXPECT_EQ(sim::netdev_close("dummy0"), 0);
    EXPECT_EQ(sim::module_use_count("dummy"), 0);
    unload_and_check();
}

TEST_F(DummyTest, NoMemoryForTheStatisticsFailsTheLoad) {
    // dummy_init's failure reaches the kernel: no device without statistics.
    sim::fail_kmalloc_after(1);
    EXPECT_EQ(init_module_dummy(), -EIO);
    EXPECT_TRUE(sim::netdev_names().empty());
    EXPECT_TRUE(sim::leftovers().empty());
    // A later load works.
    ASSERT_EQ(init_module_dummy(), 0);
    unload_and_check();
}

}  // namespace
