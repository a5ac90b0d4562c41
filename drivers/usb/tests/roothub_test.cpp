// The virtual root hub's answers and the interrupt tree's balancing, seen
// through raw requests to the running stack.
#include "fixture.hpp"
#include "rh_harness.h"

#include <cstring>

TEST_F(UsbStackTest, RootHubAnswersFromItsRegisters) {
    sim::OhciConfig cfg;
    cfg.ports = 3;
    cfg.removable = 0x04;
    boot(cfg);
    load();
    unsigned char buf[32];

    std::memset(buf, 0xee, sizeof buf);
    ASSERT_EQ(rh_request(0xa0, 6, 0x2900, 0, 8, buf, 8), 0);
    const unsigned char hub_desc[8] = {0x09, 0x29, 0x03, 0x00, 0x00, 0x01, 0x00, 0x04};
    EXPECT_EQ(std::memcmp(buf, hub_desc, 8), 0);
    EXPECT_EQ(buf[8], 0xee) << "no more than asked";

    ASSERT_EQ(rh_request(0x80, 0, 0, 0, 2, buf, 2), 0);
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[1], 0);
    ASSERT_EQ(rh_request(0x80, 6, 0x0100, 0, 18, buf, 18), 0);
    EXPECT_EQ(buf[0], 0x12);
    EXPECT_EQ(buf[4], 9);
    ASSERT_EQ(rh_request(0x80, 8, 0, 0, 1, buf, 1), 0);
    EXPECT_EQ(buf[0], 1);

    // An unlisted request completes with the data untouched.
    std::memset(buf, 0x5a, sizeof buf);
    EXPECT_EQ(rh_request(0x81, 10, 0, 0, 1, buf, 1), 0);
    EXPECT_EQ(buf[0], 0x5a);

    // A reset of an empty port writes nothing to it and still completes.
    hc->clear_writes();
    EXPECT_EQ(rh_request(0x23, 3, 4, 2, 0, nullptr, 0), 0);
    for (auto &w : hc->writes())
        EXPECT_NE(w.offset, 0x58u) << "port 2 register written";

    // Port 3 with a connect change and nothing else: bitmap 0x08.
    EXPECT_EQ(rh_status_bitmap(buf), 0);
    sim::BootMouse mouse;
    hc->attach(3, &mouse);
    ASSERT_EQ(rh_status_bitmap(buf), 1);
    EXPECT_EQ(buf[0], 0x08);
    sim::run_jiffies(200);
    EXPECT_NE(find_line("USB mouse found"), std::string::npos);
}

TEST_F(UsbStackTest, RootHubDescriptorOfAControllerWithManyPorts) {
    // More ports than OHCI allows: the descriptor still comes whole, its
    // length from the port count and nothing in it left unset.
    sim::OhciConfig cfg;
    cfg.ports = 40;
    cfg.removable = 0x06;
    boot(cfg);
    load();
    unsigned char buf[80];
    std::memset(buf, 0xee, sizeof buf);
    ASSERT_EQ(rh_request(0xa0, 6, 0x2900, 0, 64, buf, 64), 0);
    const unsigned char head[11] = {19, 0x29, 40, 0x00, 0x00, 0x01, 0x00, 0x06, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(buf, head, sizeof head), 0);
    for (int i = 11; i < 19; i++)
        EXPECT_EQ(buf[i], 0) << "byte " << i;
    EXPECT_EQ(buf[19], 0xee) << "no more than bLength";
}

TEST_F(UsbStackTest, InterruptEndpointsAreSpreadOverTheFrames) {
    boot();
    load();
    struct Case {
        int devnum, interval, node_from, node_to;
    };
    // On an idle controller two interval-8 endpoints land on nodes 8 and 9;
    // 0 counts as 1, 20 as 16, 100 as 32.
    const Case cases[] = {{20, 8, 8, 8}, {21, 8, 9, 9}, {22, 0, 1, 1}, {23, 20, 16, 31}, {24, 100, 32, 63}};
    for (auto &c : cases) {
        ASSERT_EQ(rh_add_int_ep(c.devnum, 1, c.interval), 0);
        int node = rh_tree_node_of(c.devnum, 1);
        EXPECT_GE(node, c.node_from) << "interval " << c.interval;
        EXPECT_LE(node, c.node_to) << "interval " << c.interval;
    }
    // Two endpoints after one node: removing the first keeps the second.
    ASSERT_EQ(rh_add_int_ep(30, 1, 1), 0);
    ASSERT_EQ(rh_add_int_ep(31, 1, 1), 0);
    ASSERT_EQ(rh_tree_node_of(30, 1), 1);
    ASSERT_EQ(rh_tree_node_of(31, 1), 1);
    EXPECT_EQ(rh_remove_ep(31, 1), 1);
    sim::run_jiffies(2);
    EXPECT_EQ(rh_tree_node_of(31, 1), 0);
    EXPECT_EQ(rh_tree_node_of(30, 1), 1);
    EXPECT_EQ(rh_tree_node_of(22, 1), 1);
}
