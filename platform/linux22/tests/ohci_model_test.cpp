// Tests of the OHCI controller model against the OHCI register semantics,
// so that drivers tested on it meet real hardware behaviour.
#include "sim/kernel.hpp"
#include "sim/ohci.hpp"

#include <gtest/gtest.h>

#include <cstring>

extern "C" {
#include <linux22/io.h>
#include <linux22/mm.h>
#include <linux22/sched.h>
}

namespace {

struct Model : ::testing::Test {
    sim::Machine m;
    sim::OhciController hc;
    void *regs = nullptr;
    void SetUp() override {
        hc.install();
        regs = ioremap_nocache(0xfebf0000, 4096);
        ASSERT_NE(regs, nullptr);
    }
    void TearDown() override { iounmap(regs); }
    uint32_t rd(uint32_t off) { return readl(static_cast<char *>(regs) + off); }
    void wr(uint32_t off, uint32_t v) { writel(v, static_cast<char *>(regs) + off); }
};

}  // namespace

TEST_F(Model, WriteOneToSetAndClearRegisters) {
    EXPECT_EQ(rd(0x00), 0x10u);
    wr(0x10, 0x80000006);  // enable
    wr(0x14, 0x4);         // disable
    EXPECT_EQ(rd(0x10), 0x80000002u);
    EXPECT_EQ(rd(0x14), 0x80000002u);
    wr(0x08, 2);  // ControlListFilled is set, not replaced
    wr(0x08, 4);
    EXPECT_EQ(rd(0x08) & 6, 6u);
    wr(0x48, 0xffffff00);  // NumberDownstreamPorts is read-only
    EXPECT_EQ(rd(0x48) & 0xff, 2u);
}

TEST_F(Model, SoftwareResetTakesTimeAndRestoresTheFrameInterval) {
    wr(0x34, 0x12345678);
    wr(0x08, 1);
    EXPECT_EQ(rd(0x08) & 1, 1u);
    udelay(5);
    EXPECT_EQ(rd(0x08) & 1, 1u);
    udelay(10);
    EXPECT_EQ(rd(0x08) & 1, 0u);
    EXPECT_EQ(rd(0x34), 0x2edfu);
    EXPECT_EQ(rd(0x04) & 0xc0, 0xc0u) << "suspended after a software reset";
}

TEST_F(Model, RootPortConnectResetAndChangeBits) {
    sim::BootMouse mouse;
    hc.attach(1, &mouse);
    EXPECT_EQ(rd(0x54) & 1, 0u) << "no connect seen without power";
    wr(0x50, 0x10000);  // SetGlobalPower
    EXPECT_EQ(rd(0x54), 0x10301u);  // CCS, PPS, LSDA, CSC
    EXPECT_NE(rd(0x0c) & 0x40, 0u);  // RootHubStatusChange
    wr(0x54, 0x10000);  // clear CSC
    EXPECT_EQ(rd(0x54), 0x301u);
    wr(0x58, 0x10);  // reset on an empty port only flags a connect change
    EXPECT_EQ(rd(0x58), 0x10100u);
    wr(0x54, 0x10);
    EXPECT_EQ(rd(0x54) & 0x10, 0x10u);
    udelay(10000);
    EXPECT_EQ(rd(0x54), 0x100303u);  // PRSC, PES, CCS
    hc.detach(1);
    EXPECT_EQ(rd(0x54), 0x130100u);  // CSC, PESC, PRSC left; CCS and PES gone
}

TEST_F(Model, ControlTransferThroughTheFrameEngine) {
    sim::BootKeyboard kb;
    hc.attach(1, &kb);
    wr(0x50, 0x10000);
    wr(0x54, 0x10);
    udelay(10000);

    // HCCA, one low-speed control ED for address 0 and a GET_DESCRIPTOR.
    auto *hcca = reinterpret_cast<uint32_t *>(__get_free_pages(GFP_KERNEL, 0));
    std::memset(hcca, 0, 256);
    auto *mem = static_cast<uint32_t *>(kmalloc(256, GFP_KERNEL));
    std::memset(mem, 0, 256);
    uint32_t *ed = mem, *setup_td = mem + 4, *data_td = mem + 8, *status_td = mem + 12, *dummy = mem + 16;
    auto *setup = reinterpret_cast<uint8_t *>(mem + 24);
    auto *data = reinterpret_cast<uint8_t *>(mem + 32);
    const uint8_t get_desc[8] = {0x80, 6, 0, 1, 0, 0, 18, 0};
    std::memcpy(setup, get_desc, 8);
    auto bus = [](void *p) { return uint32_t(virt_to_bus(p)); };
    ed[0] = (8u << 16) | (1u << 13);
    ed[1] = bus(dummy);
    ed[2] = bus(setup_td);
    setup_td[0] = 0xF2000000;
    setup_td[1] = bus(setup);
    setup_td[2] = bus(data_td);
    setup_td[3] = bus(setup + 7);
    data_td[0] = 0xF3140000;
    data_td[1] = bus(data);
    data_td[2] = bus(status_td);
    data_td[3] = bus(data + 17);
    status_td[0] = 0xF3080000;
    status_td[2] = bus(dummy);
    wr(0x18, bus(hcca));
    wr(0x20, bus(ed));
    wr(0x04, 0x90);  // operational, control list
    wr(0x08, 2);
    udelay(3000);
    EXPECT_EQ(data[0], 18);
    EXPECT_EQ(data[1], 1);
    EXPECT_EQ(ed[2] & ~0xfu, bus(dummy)) << "all three TDs retired";
    EXPECT_EQ(setup_td[0] >> 28, 0u);
    EXPECT_EQ(data_td[0] >> 28, 0u);
    EXPECT_EQ(status_td[0] >> 28, 0u);
    // Done queue written back, last completion first.
    EXPECT_EQ(hcca[0x84 / 4], bus(status_td));
    EXPECT_EQ(status_td[2], bus(data_td));
    EXPECT_NE(rd(0x0c) & 2, 0u);
    EXPECT_GT(hc.frame(), 0u);
    kfree(mem);
    free_pages(reinterpret_cast<unsigned long>(hcca), 0);
}
