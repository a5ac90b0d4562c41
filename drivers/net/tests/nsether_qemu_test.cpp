// nsether and the test card driver "ne" against an independent peer: QEMU's
// NE2000 on the ISA bus (ne2k_isa), its ports and interrupt line reached over
// qtest, its network a datagram socket whose other end is the test. The
// station address comes from QEMU's PROM, frames cross both ways, QEMU's
// own receive filter judges the multicast hash that nsether programs.
// Skipped where qemu-system-x86_64 is absent.
#include "cards.hpp"
#include "sim/kernel.hpp"
#include "sim/net.hpp"
#include "sim/ns8390.hpp"
#include "sim/qemu.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

extern "C" {
#include "8390.h"
}

namespace {

const std::vector<uint8_t> kMac = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
const std::vector<uint8_t> kOther = {0x52, 0x54, 0x00, 0x99, 0x88, 0x77};
const std::vector<uint8_t> kBroadcast(6, 0xff);

sim::Frame numbered(const std::vector<uint8_t> &dst, size_t len, int n) {
    sim::Frame f = sim::ether_frame(dst, kOther, 0x88b5, {});
    f.resize(len);
    for (size_t i = 14; i < len; i++)
        f[i] = uint8_t(n + i);
    return f;
}

// Bounds a wait on QEMU, whose clock runs in real time; never a speed check.
constexpr long kPatience = 500;

class NsetherQemu : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v qemu-system-x86_64 > /dev/null 2>&1") != 0)
            GTEST_SKIP() << "qemu-system-x86_64 is not installed";
        std::string why;
        if (!peer.start({}, &why))
            FAIL() << "QEMU is installed but could not serve as a peer: " << why;
        machine = std::make_unique<sim::Machine>();
        peer.install();
        ASSERT_EQ(init_module_8390(), 0);
        ASSERT_EQ(init_module_ne(), 0);
        loaded = true;
        ASSERT_EQ(sim::netdev_open("eth0"), 0);
    }
    void TearDown() override {
        if (!loaded)
            return;
        EXPECT_EQ(sim::netdev_close("eth0"), 0);
        cleanup_module_ne();
        cleanup_module_8390();
        for (auto &l : sim::leftovers())
            ADD_FAILURE() << "left after unload: " << l;
    }
    sim::Wire &wire() { return peer.wire(); }
    const std::vector<sim::Frame> &received() { return sim::received_frames("eth0"); }
    bool sent_reaches(size_t n) {
        return sim::run_until([&] { return wire().sent().size() >= n; }, kPatience);
    }
    bool received_reaches(size_t n) {
        return sim::run_until([&] { return received().size() >= n; }, kPatience);
    }
    // Feeds a frame that QEMU's filter should drop, then one it takes: once
    // the second is up, the first had its chance.
    bool dropped(const sim::Frame &f) {
        size_t before = received().size();
        wire().feed(f);
        sim::Frame marker = numbered(kBroadcast, 60, 0xee);
        wire().feed(marker);
        if (!received_reaches(before + 1))
            return false;
        return received().size() == before + 1 && received().back() == marker;
    }

    sim::QemuNe2kPeer peer;
    std::unique_ptr<sim::Machine> machine;
    bool loaded = false;
};

TEST_F(NsetherQemu, TheCardDriverReadsQemusPromAndTheChipStarts) {
    EXPECT_EQ(sim::klog_count("eth0: NE2000 at 0x300, IRQ 9, 52 54 00 12 34 56."), 1u);
    EXPECT_EQ(std::vector<uint8_t>(sim::netdev("eth0")->dev_addr, sim::netdev("eth0")->dev_addr + 6), kMac);
    EXPECT_EQ(sim::klog_count("<3>Hw. address read/write mismap 0"), 0u);
    EXPECT_EQ(sim::module_use_count("ne"), 1);
}

TEST_F(NsetherQemu, FramesGoOutPaddedWholeAndInOrder) {
    // A short frame leaves as 60 bytes, a full one whole.
    sim::Frame small = numbered(kBroadcast, 42, 1), full = numbered(kBroadcast, 1514, 2);
    ASSERT_TRUE(sim::netdev_send("eth0", small));
    ASSERT_TRUE(sim::netdev_send("eth0", full));
    ASSERT_TRUE(sent_reaches(2));
    ASSERT_EQ(wire().sent()[0].size(), 60u);
    EXPECT_EQ(sim::Frame(wire().sent()[0].begin(), wire().sent()[0].begin() + 42), small);
    EXPECT_EQ(wire().sent()[1], full);

    // A burst through the layer's queue: the two buffers take turns, nothing
    // is lost or reordered.
    wire().clear_sent();
    std::vector<sim::Frame> burst;
    for (int i = 0; i < 24; i++) {
        burst.push_back(numbered(kOther, 60 + size_t(i) * 61, i));
        ASSERT_TRUE(sim::netdev_send("eth0", burst.back())) << i;
    }
    ASSERT_TRUE(sent_reaches(burst.size())) << wire().sent().size();
    EXPECT_EQ(wire().sent(), burst);
    net_device_stats s = sim::netdev_stats("eth0");
    EXPECT_EQ(s.tx_packets, 26u);
    EXPECT_EQ(s.tx_errors, 0u);
    EXPECT_EQ(sim::netdev_queued("eth0"), 0u);
}

TEST_F(NsetherQemu, FramesComeInThroughTheRingAcrossItsWrap) {
    // Unicast to us and broadcast, the shortest and the longest.
    std::vector<sim::Frame> want = {numbered(kMac, 60, 1), numbered(kBroadcast, 1514, 2), numbered(kMac, 61, 3)};
    for (auto &f : want)
        wire().feed(f);
    ASSERT_TRUE(received_reaches(want.size()));
    EXPECT_EQ(received(), want);

    // Many more than the ring holds (52 pages, four a frame), one at a time
    // as a real segment would bring them; the ring wraps several times.
    for (int i = 0; i < 40; i++) {
        want.push_back(numbered(kMac, 1000, 10 + i));
        wire().feed(want.back());
        ASSERT_TRUE(received_reaches(want.size())) << i;
    }
    EXPECT_EQ(received(), want);
    net_device_stats s = sim::netdev_stats("eth0");
    EXPECT_EQ(s.rx_packets, want.size());
    EXPECT_EQ(s.rx_errors, 0u);
    EXPECT_EQ(s.rx_over_errors, 0u);
    size_t bytes = 0;
    for (auto &f : want)
        bytes += f.size();
    EXPECT_EQ(s.rx_bytes, bytes);
}

TEST_F(NsetherQemu, HeadersAtPageBoundariesPassTheNextPageCheck) {
    // QEMU's header count and next page for frames that end just before,
    // on and just after a page boundary: each within the tolerance nsether
    // allows (the expected page or one more), none a ring error.
    std::vector<sim::Frame> want;
    for (size_t len : {251, 252, 253, 507, 508, 509, 1019, 1020, 1021, 1514}) {
        want.push_back(numbered(kMac, len, int(len)));
        wire().feed(want.back());
        ASSERT_TRUE(received_reaches(want.size())) << len;
    }
    EXPECT_EQ(received(), want);
    EXPECT_EQ(sim::netdev_stats("eth0").rx_errors, 0u);
    for (auto &line : sim::klog())
        EXPECT_EQ(line.find("mismatched read page pointers"), std::string::npos) << line;
}

TEST_F(NsetherQemu, QemusFilterTakesWhatNsetherProgrammed) {
    // Another station's unicast is not ours.
    EXPECT_TRUE(dropped(numbered(kOther, 60, 1)));

    // A joined group passes QEMU's hash filter; a group whose hash falls on
    // another bit does not.
    const std::vector<uint8_t> group = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x01};
    std::vector<uint8_t> stranger = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x02};
    while (sim::ns8390_hash_bit(stranger.data()) == sim::ns8390_hash_bit(group.data()))
        stranger[5]++;
    sim::netdev_add_multicast("eth0", group);
    sim::Frame to_group = numbered(group, 100, 2);
    size_t before = received().size();
    wire().feed(to_group);
    ASSERT_TRUE(received_reaches(before + 1));
    EXPECT_EQ(received().back(), to_group);
    EXPECT_TRUE(dropped(numbered(stranger, 100, 3)));
    // The chip flags every group frame, the broadcast markers too.
    EXPECT_EQ(sim::netdev_stats("eth0").multicast, 3u);

    // Promiscuous: everything comes in.
    sim::netdev_set_flags("eth0", IFF_PROMISC);
    sim::Frame other = numbered(kOther, 70, 4);
    before = received().size();
    wire().feed(other);
    ASSERT_TRUE(received_reaches(before + 1));
    EXPECT_EQ(received().back(), other);
}

}  // namespace
