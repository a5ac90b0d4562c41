// A real ping crosses each Ethernet driver: from a TAP interface in a
// network namespace of the test's own, over the bridge to the card model,
// through the driver to a responder on the simulated kernel and back.
// Built once per driver (TAP_DRIVER_APRICNET or TAP_DRIVER_NSETHER); skipped
// without root and network namespaces.
#include "cards.hpp"
#include "netlab.hpp"
#include "sim/kernel.hpp"
#include "sim/net.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>

#if defined(TAP_DRIVER_APRICNET)
using Card = cards::Apricnet;
#define TAP_SUITE ApricnetTap
#else
using Card = cards::Nsether;
#define TAP_SUITE NsetherTap
#endif

TEST(TAP_SUITE, PingFromTheNamespaceIsAnsweredThroughTheDriver) {
    if (access("/dev/net/tun", R_OK | W_OK) != 0)
        GTEST_SKIP() << "no /dev/net/tun here";
    if (std::system("command -v ping > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "ping is not installed (iputils-ping)";
    std::string why;
    if (!netlab::enter_namespace(&why))
        GTEST_SKIP() << why;
    sim::Machine machine;
    Card card;
    card.model.install();
    ASSERT_EQ(card.load(), 0);
    ASSERT_EQ(sim::netdev_open("eth0"), 0);

    netlab::PingRun r = netlab::ping_across(card.wire(), "eth0", 3);
    ASSERT_TRUE(r.why.empty()) << r.why;
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("3 packets transmitted, 3 received"), std::string::npos) << r.output;
    EXPECT_GE(r.arp_answers, 1u);
    EXPECT_EQ(r.echo_answers, 3u);
    net_device_stats s = sim::netdev_stats("eth0");
    EXPECT_GE(s.rx_packets, 4u) << "the ARP request and three echo requests";
    EXPECT_GE(s.tx_packets, 4u);
    EXPECT_EQ(s.rx_errors + s.tx_errors, 0u);

    EXPECT_EQ(sim::netdev_close("eth0"), 0);
    card.unload();
    for (auto &l : sim::leftovers())
        ADD_FAILURE() << "left after unload: " << l;
}
