// nsether with the test card driver "ne" on the simulated kernel and the
// NS8390 card model: the chip's initialisation, padding, the two transmit
// buffers and lasttx, "No Tx buffers free!", the stalled transmitter's
// timings, transmit outcomes, reception with ring wrap, overrun, bad
// headers and sizes, tally counters, the multicast filter, the interrupt
// loop's limit, the checks of its entry points, and unload with the leak
// checks.
#include "cards.hpp"
#include "sim/kernel.hpp"
#include "sim/net.hpp"
#include "sim/ns8390.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

extern "C" {
#include "8390.h"
#include <linux22/io.h>
#include <linux22/sched.h>
// Declared by hand so that a test can compare NS8390_module with the simulated kernel's own record
// of the module "8390".
struct module *linux22_module_record(const char *name);
}

namespace {

// The open test expects these six bytes again as the values written to registers 1 to 6 of page 1,
// and the load test expects them in the probe's log line.
const std::vector<uint8_t> kStation = {0x00, 0x00, 0xc0, 0x12, 0x34, 0x56};
using cards::frame_to;
using cards::kPeer;

// Port 0x80, where every register access leaves its pause.
struct PausePort : sim::PortDevice {
    // A running total, so a test takes it before and after an action and compares the difference.
    unsigned writes = 0;
    // Reads are not counted; a pause is a write to the port.
    uint32_t port_read(uint32_t, int) override { return 0xff; }
    void port_write(uint32_t, uint32_t, int) override { writes++; }
};

// Tests that walk a table call SetUp and TearDown themselves for each case, on top of the calls
// gtest makes around the test. Both must therefore work when run repeatedly on one fixture object,
// and per-case state belongs in what SetUp rebuilds.
class NsetherTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine = std::make_unique<sim::Machine>();
        card = std::make_unique<sim::Ns8390Card>();
        card->install();
        sim::map_ports(0x80, 1, &pause);
    }
    // Undoes SetUp in reverse order. The leak check has to come after both modules are unloaded,
    // when what is still held counts as left over, and before the machine is destroyed.
    void TearDown() override {
        // After a fatal failure the close is skipped, since the device may be in any state; the
        // unload below still runs if the modules were loaded.
        if (open_ && !HasFatalFailure())
            EXPECT_EQ(sim::netdev_close("eth0"), 0);
        // The card driver goes before nsether, the reverse of load(), because "ne" uses the entry
        // points of "8390".
        if (loaded_) {
            cleanup_module_ne();
            cleanup_module_8390();
            for (auto &l : sim::leftovers())
                ADD_FAILURE() << "left after unload: " << l;
        }
        // With both flags down, gtest's own TearDown after a table-driven test skips the close and
        // the unload that the last case already did.
        open_ = loaded_ = false;
        sim::unmap_ports(&pause);
        card.reset();
        machine.reset();
    }
    // loaded_ is set only once both modules are in, so TearDown does not unload a pair that never
    // loaded completely.
    void load() {
        ASSERT_EQ(init_module_8390(), 0);
        ASSERT_EQ(init_module_ne(), 0);
        loaded_ = true;
    }
    // The usual starting point of a test: modules loaded and eth0 open. Tests that look at the
    // opening itself call load() and open the device on their own, and must then set open_ so that
    // TearDown closes it.
    void up() {
        load();
        ASSERT_EQ(sim::netdev_open("eth0"), 0);
        open_ = true;
    }
    device *dev() { return sim::netdev("eth0"); }
    // The driver's private state, read directly to see tx1, tx2, lasttx and interface_num; usable
    // only while eth0 exists and its priv is set.
    ei_device &ei() { return *static_cast<ei_device *>(dev()->priv); }
    net_device_stats stats() { return sim::netdev_stats("eth0"); }
    // A test saves klog().size() before an action and passes it as from, so that lines logged
    // earlier, by the load for instance, cannot satisfy the check.
    bool has(const std::string &line, size_t from = 0) { return sim::klog_count(line, from) > 0; }
    // The values written to a register of a page, in order, from write index from.
    std::vector<int> written(int page, int reg, size_t from = 0) {
        std::vector<int> v;
        auto &w = card->writes();
        // The index counts all writes to the card, not just the matching ones; callers get it from
        // card->writes().size().
        for (size_t i = from; i < w.size(); i++)
            if (w[i].page == page && w[i].reg == reg)
                v.push_back(w[i].value);
        return v;
    }

    std::unique_ptr<sim::Machine> machine;
    std::unique_ptr<sim::Ns8390Card> card;
    // Mapped by address in SetUp and unmapped in TearDown, so the mapping ends before this object
    // does.
    PausePort pause;
    bool loaded_ = false, open_ = false;
};

// Loads without opening: the address, the transmit entry and the MTU must already be filled in by
// the probe.
TEST_F(NsetherTest, CardDriverFindsTheCardAndNsetherHoldsItsRecord) {
    load();
    EXPECT_EQ(NS8390_module, linux22_module_record("8390"));
    EXPECT_EQ(std::vector<uint8_t>(dev()->dev_addr, dev()->dev_addr + 6), kStation);
    EXPECT_TRUE(has("eth0: NE2000 at 0x300, IRQ 9, 00 00 c0 12 34 56."));
    EXPECT_EQ(dev()->hard_start_xmit != nullptr, true);
    EXPECT_EQ(dev()->mtu, 1500);
}

TEST_F(NsetherTest, OpenProgramsTheChipInItsOrder) {
    load();
    card->clear_writes();
    // Loading has already left pauses on the port, so only the growth from here on belongs to the
    // open.
    unsigned pauses = pause.writes;
    ASSERT_EQ(sim::netdev_open("eth0"), 0);
    open_ = true;
    struct W {
        int page, reg, value;
    };
    // The ring is pages 0x4c up to but not including 0x80, 52 in all. The boundary starts at 0x7f,
    // the last page, one behind CURR at 0x4c, which means an empty ring. The station address and
    // CURR are written on page 1 while the chip is stopped (0x61). Pending interrupts are cleared
    // and the mask is set before the start command 0x22, and only after it does the transmitter
    // leave loopback (register 13 from 0x02 to 0).
    std::vector<W> want = {
        {0, 0, 0x21}, {0, 14, 0x49}, {0, 10, 0}, {0, 11, 0}, {0, 12, 0x20}, {0, 13, 0x02}, {0, 4, 0x40},
        {0, 1, 0x4c}, {0, 3, 0x7f},  {0, 2, 0x80}, {0, 7, 0xff}, {0, 15, 0}, {0, 0, 0x61},
        {1, 1, 0x00}, {1, 2, 0x00},  {1, 3, 0xc0}, {1, 4, 0x12}, {1, 5, 0x34}, {1, 6, 0x56}, {1, 7, 0x4c},
        {1, 0, 0x21}, {0, 7, 0xff},  {0, 15, 0x3f}, {0, 0, 0x22}, {0, 13, 0x00}, {0, 12, 0x04},
        {0, 0, 0x60}, {1, 8, 0},    {1, 9, 0},    {1, 10, 0},   {1, 11, 0},   {1, 12, 0},
        {1, 13, 0},   {1, 14, 0},    {1, 15, 0},   {1, 0, 0x20}, {0, 12, 0x04},
    };
    // The layer then uploads the multicast list once more.
    auto &w = card->writes();
    // Stops here if writes are missing, so the loop cannot index past the end; further writes
    // after the expected ones are allowed.
    ASSERT_GE(w.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(w[i].page, want[i].page) << i;
        EXPECT_EQ(w[i].reg, want[i].reg) << i;
        EXPECT_EQ(w[i].value, want[i].value) << i;
    }
    // Each register access, the six read-backs too, pauses on port 0x80.
    EXPECT_EQ(pause.writes - pauses, w.size() + 6);
    EXPECT_TRUE(card->started());
    EXPECT_EQ(sim::module_use_count("ne"), 1);
}

// Byte 2, counted from 0, reads back wrong. The mismatch is logged for that byte, and the open
// still succeeds.
TEST_F(NsetherTest, AStationAddressThatReadsBackWrongIsReported) {
    card->set_par_fault(2);
    load();
    size_t from = sim::klog().size();
    ASSERT_EQ(sim::netdev_open("eth0"), 0);
    open_ = true;
    EXPECT_EQ(sim::klog_count("<3>Hw. address read/write mismap 2", from), 1u);
    EXPECT_EQ(sim::klog_count("<3>Hw. address read/write mismap 1", from), 0u);
}

// Each frame is on the wire before the next is sent, so each finds an idle transmitter. The byte
// count follows the padded lengths: 1514 + 61 + 60 + 60 = 1695, not the 1645 handed in.
TEST_F(NsetherTest, FramesArePaddedWithZerosAndCounted) {
    up();
    // Longer frames first: a short one in the same buffer after them is
    // padded with zeros, not with what they left.
    struct Case {
        size_t len, sent;
    } cases[] = {{1514, 1514}, {61, 61}, {10, 60}, {60, 60}};
    unsigned long bytes = 0;
    for (auto &c : cases) {
        card->wire().clear_sent();
        EXPECT_EQ(sim::netdev_xmit("eth0", frame_to(kPeer, c.len)), 0);
        sim::run_jiffies(1);
        ASSERT_EQ(card->wire().sent().size(), 1u) << c.len;
        sim::Wire::Frame want = frame_to(kPeer, c.len);
        want.resize(c.sent, 0);
        EXPECT_EQ(card->wire().sent()[0], want) << c.len;
        bytes += c.sent;
    }
    auto s = stats();
    EXPECT_EQ(s.tx_packets, 4u);
    EXPECT_EQ(s.tx_bytes, bytes);
}

// In tx1 and tx2 a positive value is the length of a frame loaded and waiting, -1 a frame being
// sent. With the transmitter silent no completion arrives, so both buffers stay occupied: tx1 is
// -1 and tx2 is 100.
TEST_F(NsetherTest, TwoBuffersPingPongAndAThirdFrameFindsNone) {
    up();
    // The first frame stays on the wire while the others come.
    auto a = frame_to(kPeer, 1514, 0xa1), b = frame_to(kPeer, 100, 0xb2), c = frame_to(kPeer, 100, 0xc3);
    size_t from_w = card->writes().size();
    card->set_tx_silent(true);
    ASSERT_EQ(sim::netdev_xmit("eth0", a), 0);
    EXPECT_EQ(ei().tx1, -1);
    EXPECT_EQ(ei().lasttx, -1);
    ASSERT_EQ(sim::netdev_xmit("eth0", b), 0);
    EXPECT_EQ(ei().tx2, 100) << "loaded, waiting for the first";
    EXPECT_TRUE(dev()->tbusy);
    // A layer that sends anyway while the device is busy.
    dev()->tbusy = 0;
    size_t from = sim::klog().size();
    // A result of 1 refuses the frame and leaves it with the caller; 0 means the driver has taken
    // it. The refusal also sets tbusy again and counts as a transmit error.
    EXPECT_EQ(sim::netdev_xmit("eth0", c), 1);
    EXPECT_TRUE(has("<7>eth0: No Tx buffers free! irq=0 tx1=-1 tx2=100 last=-1", from));
    EXPECT_TRUE(dev()->tbusy);
    EXPECT_EQ(stats().tx_errors, 1u);
    card->set_tx_silent(false);
    sim::run_jiffies(1);
    EXPECT_EQ(ei().lasttx, 10) << "buffer 2 went from buffer 1's completion, then the transmitter idled";
    ASSERT_EQ(card->wire().sent().size(), 2u);
    EXPECT_EQ(card->wire().sent()[0], a);
    EXPECT_EQ(card->wire().sent()[1], b);
    // Each buffer is six pages, 6 * 256 = 1536 bytes, enough for a 1514-byte frame. The second
    // therefore starts at 0x46 and ends where the receive ring begins, at 0x4c.
    EXPECT_EQ(written(0, 4, from_w), (std::vector<int>{0x40, 0x46})) << "TPSR: buffer 1, then 2";
    EXPECT_FALSE(dev()->tbusy);
    // The layer's queue retries a refused frame until a buffer is free.
    for (int i = 0; i < 5; i++)
        EXPECT_TRUE(sim::netdev_send("eth0", frame_to(kPeer, 80, uint8_t(i))));
    sim::run_jiffies(5);
    // The two frames from before and the five just queued.
    EXPECT_EQ(card->wire().sent().size(), 7u);
    EXPECT_EQ(sim::netdev_queued("eth0"), 0u);
}

// lasttx is -1 after a direct send from buffer 1, 2 or 1 when that buffer was started by the
// other's completion, and 20 or 10 when the transmitter went idle after buffer 1 or buffer 2. The
// delays are chosen to stop between those steps, so changing a frame length means choosing them
// again.
TEST_F(NsetherTest, LasttxFollowsWhichBufferWentLast) {
    up();
    // Time is virtual: a long frame (1.2 ms on the wire) is still being sent
    // when the next one comes.
    const sim::Frame small = frame_to(kPeer, 100), big = frame_to(kPeer, 1514);
    card->set_tx_silent(true);
    ASSERT_EQ(sim::netdev_xmit("eth0", small), 0);
    EXPECT_EQ(ei().lasttx, -1) << "sent directly from buffer 1";
    ASSERT_EQ(sim::netdev_xmit("eth0", big), 0);
    card->set_tx_silent(false);
    udelay(5);
    EXPECT_EQ(ei().lasttx, 2) << "buffer 2 went from buffer 1's completion";
    ASSERT_EQ(sim::netdev_xmit("eth0", big), 0);
    // The small frame's completion freed buffer 1, so this frame is loaded there while buffer 2 is
    // still on the wire.
    EXPECT_GT(ei().tx1, 0) << "buffer 1 waits for buffer 2";
    // 1300 microseconds outlast the long frame in buffer 2 (about 1220 with preamble and checksum
    // at 10 Mbit/s) but not the equally long one that follows from buffer 1, so lasttx is caught
    // at 1 before the idle value replaces it.
    udelay(1300);
    EXPECT_EQ(ei().lasttx, 1) << "buffer 1 went from buffer 2's completion";
    sim::run_jiffies(1);
    EXPECT_EQ(ei().lasttx, 20) << "idle after buffer 1";
    EXPECT_EQ(card->wire().sent().size(), 3u);
    EXPECT_EQ(stats().tx_errors, 0u);
}

TEST_F(NsetherTest, AStalledTransmitterIsResetAfterItsTime) {
    // The time allowed depends on the transmit status. If an earlier frame went out, the status
    // still reads 0x1 and the stall is acted on by 21 ticks, though not at 19. If nothing was ever
    // sent it reads 0x0, and 24 ticks are still refused while 25 bring the reset.
    struct Case {
        bool sent_before;
        long after;
        int result;
    } cases[] = {{true, 19, 1}, {true, 21, 0}, {false, 21, 1}, {false, 24, 1}, {false, 25, 0}};
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.after << " ticks, sent before " << c.sent_before);
        // A fresh machine and card for each case, so that the log, the statistics and the reset
        // count start anew.
        SetUp();
        up();
        if (c.sent_before) {
            ASSERT_EQ(sim::netdev_xmit("eth0", frame_to(kPeer, 100)), 0);
            sim::run_jiffies(1);
        }
        card->set_tx_silent(true);
        ASSERT_EQ(sim::netdev_xmit("eth0", frame_to(kPeer, 100)), 0);
        // The second frame fills the other buffer, which sets tbusy; the timeout is examined only
        // for a busy device.
        ASSERT_EQ(sim::netdev_xmit("eth0", frame_to(kPeer, 100)), 0);
        ASSERT_TRUE(dev()->tbusy);
        sim::run_jiffies(c.after);
        size_t from = sim::klog().size();
        unsigned resets = card->resets();
        EXPECT_EQ(sim::netdev_xmit("eth0", frame_to(kPeer, 100)), c.result);
        card->set_tx_silent(false);
        if (c.result == 0) {
            std::string tsr = c.sent_before ? "0x1" : "0x0";
            EXPECT_TRUE(has("<7>eth0: Tx timed out, cable problem? TSR=" + tsr + ", ISR=0x0, t=" +
                                std::to_string(c.after) + ".",
                            from))
                << sim::klog().back();
            EXPECT_EQ(card->resets(), resets + 1);
            EXPECT_EQ(ei().interface_num, c.sent_before ? 0 : 1) << "nothing ever sent: the other transceiver";
            sim::run_jiffies(1);
            // The reset discards the two stalled frames, and the frame whose transmit triggered it
            // goes out. That makes two on the wire with the earlier frame, one without.
            EXPECT_EQ(card->wire().sent().size(), c.sent_before ? 2u : 1u);
        } else {
            EXPECT_EQ(card->resets(), resets);
        }
        TearDown();
    }
}

TEST_F(NsetherTest, TransmitOutcomesAreCounted) {
    // Bit 0x01 marks a frame as sent and outweighs the rest: 0x11 counts as a packet although 0x10
    // alone is a carrier error. A collision bit on a sent frame (0x05) adds the chip's collision
    // count, here 1, while an abort (0x08) stands for 16 collisions.
    struct Case {
        uint8_t tsr;
        unsigned long packets, errors, collisions, aborted, carrier, fifo, heartbeat, window;
    } cases[] = {
        {0x01, 1, 0, 0, 0, 0, 0, 0, 0},  {0x05, 1, 0, 1, 0, 0, 0, 0, 0},  {0x11, 1, 0, 0, 0, 0, 0, 0, 0},
        {0x08, 0, 1, 16, 1, 0, 0, 0, 0}, {0x20, 0, 1, 0, 0, 0, 1, 0, 0},  {0x10, 0, 1, 0, 0, 1, 0, 0, 0},
        {0x40, 0, 1, 0, 0, 0, 0, 1, 0},  {0x80, 0, 1, 0, 0, 0, 0, 0, 1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(int(c.tsr));
        SetUp();
        up();
        // Sets the status with which the card ends the next transmission, in place of a plain
        // success.
        card->queue_tx_status(c.tsr);
        ASSERT_EQ(sim::netdev_xmit("eth0", frame_to(kPeer, 100)), 0);
        sim::run_jiffies(1);
        auto s = stats();
        EXPECT_EQ(s.tx_packets, c.packets);
        EXPECT_EQ(s.tx_errors, c.errors);
        EXPECT_EQ(s.collisions, c.collisions);
        EXPECT_EQ(s.tx_aborted_errors, c.aborted);
        EXPECT_EQ(s.tx_carrier_errors, c.carrier);
        EXPECT_EQ(s.tx_fifo_errors, c.fifo);
        EXPECT_EQ(s.tx_heartbeat_errors, c.heartbeat);
        EXPECT_EQ(s.tx_window_errors, c.window);
        TearDown();
    }
}

TEST_F(NsetherTest, ReceptionWrapsTheRingAndRecoversFromOverrun) {
    up();
    // Many laps of the 52-page ring, a frame at a time.
    for (int i = 0; i < 120; i++) {
        // Lengths grow from 60 to 60 + 119 * 11 = 1369 bytes, so frames take differing numbers of
        // pages and meet the ring's end at different offsets.
        ASSERT_TRUE(card->wire().feed(frame_to(kStation, 60 + size_t(i) * 11, uint8_t(i))));
        sim::run_jiffies(1);
    }
    // A reference to the live list, which keeps growing below; got must therefore copy the size.
    auto &rx = sim::received_frames("eth0");
    EXPECT_EQ(card->overruns(), 0u);
    ASSERT_EQ(rx.size(), 120u);
    for (int i = 0; i < 120; i++)
        ASSERT_EQ(rx[size_t(i)], frame_to(kStation, 60 + size_t(i) * 11, uint8_t(i))) << i;
    // More than the ring holds before the CPU gets to it.
    for (int i = 0; i < 15; i++)
        card->wire().feed(frame_to(kStation, 1000, uint8_t(i)));
    // No time has passed since the first of these frames, so the driver has removed none. Each
    // takes four pages, and 15 * 4 = 60 exceeds the ring's 52.
    EXPECT_GT(card->overruns(), 0u);
    sim::run_jiffies(2);
    EXPECT_EQ(stats().rx_over_errors, 1u);
    size_t got = rx.size();
    // A lower bound only: frames that found the ring full are lost, those stored before must still
    // come up.
    EXPECT_GE(got, 120u + 9u);
    card->wire().feed(frame_to(kStation, 100));
    sim::run_jiffies(1);
    EXPECT_GT(rx.size(), got) << "receiving again after the overrun";
    EXPECT_EQ(stats().rx_errors, 0u);
}

TEST_F(NsetherTest, HeaderSizesOutsideTheFrameLimitsAreLengthErrors) {
    // The count in the header includes the header's own 4 bytes, so the limits 64 and 1522 stand
    // for frames of 60 and 1518 bytes. The cases sit on both sides of each limit.
    struct Case {
        uint16_t count;
        bool accepted;
    } cases[] = {{63, false}, {64, true}, {1522, true}, {1523, false}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.count);
        SetUp();
        up();
        uint8_t cur = card->curr();
        // The page after the frame, which keeps the next-page check content so that only the size
        // is judged. For 1522 bytes at page 0x4c it is 0x4c + 1 + 5 = 0x52.
        uint8_t next = uint8_t(cur + 1 + c.count / 256);
        size_t from = sim::klog().size();
        card->store_raw(0x01, next, c.count, std::vector<uint8_t>(c.count - 4, 0x11), next);
        sim::run_jiffies(1);
        auto s = stats();
        EXPECT_EQ(s.rx_packets, c.accepted ? 1u : 0u);
        EXPECT_EQ(s.rx_length_errors, c.accepted ? 0u : 1u);
        if (!c.accepted) {
            char line[96];
            std::snprintf(line, sizeof line, "<7>eth0: bogus packet size: %d, status=0x1 nxpg=%#x.", c.count, next);
            EXPECT_TRUE(has(line, from)) << line;
        }
        // The boundary moves up to one page behind the next frame in either case: a rejected frame
        // is consumed too, or the driver would meet it again.
        EXPECT_EQ(card->bnry(), uint8_t(next - 1));
        TearDown();
    }
}

TEST_F(NsetherTest, CorruptHeadersResynchroniseOrRestartTheRing) {
    // Each header describes 100 bytes at page 0x4c, so the right next page is 0x4d, and CURR is
    // put there whatever the header claims. The boundary ends one below the page where the driver
    // continues: 0x4c when that is CURR, 0x4b when it is the ring's first page. Status 0x0a lacks
    // the good-reception bit 0x01, and its 0x08 is the FIFO overrun bit.
    struct Case {
        const char *what;
        uint8_t status, next;
        std::string line;
        unsigned long rx_errors, fifo;
        uint8_t bnry;
    } cases[] = {
        // A next page nowhere near the frame's end: start again at CURR.
        {"far", 0x01, 0x10, "", 1, 0, 0x4c},
        // One ring below the expected page passes the check but lies below
        // the first receive page: the ring starts over at its first page.
        {"below", 0x01, 0x4d - 52, "eth0: next frame inconsistency, 0x19", 0, 0, 0x4b},
        // A bad status: counted, the frame skipped.
        {"status", 0x0a, 0x4d, "<7>eth0: bogus packet: status=0xa nxpg=0x4d size=100", 1, 1, 0x4c},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        up();
        size_t from = sim::klog().size();
        card->store_raw(c.status, c.next, 100, std::vector<uint8_t>(96, 0), 0x4d);
        sim::run_jiffies(1);
        if (!c.line.empty())
            EXPECT_TRUE(has(c.line, from)) << c.line;
        auto s = stats();
        EXPECT_EQ(s.rx_errors, c.rx_errors);
        EXPECT_EQ(s.rx_fifo_errors, c.fifo);
        EXPECT_EQ(card->bnry(), c.bnry);
        TearDown();
    }
}

TEST_F(NsetherTest, NoMemoryLeavesTheFrameInTheRing) {
    up();
    card->wire().feed(frame_to(kStation, 100));
    sim::fail_kmalloc_after(1);
    sim::run_jiffies(1);
    EXPECT_EQ(stats().rx_dropped, 1u);
    EXPECT_TRUE(sim::received_frames("eth0").empty());
    // Nothing announces the kept frame again; the interrupt for this second one makes the driver
    // empty the ring, and the older frame comes up first.
    card->wire().feed(frame_to(kStation, 120));
    sim::run_jiffies(1);
    ASSERT_EQ(sim::received_frames("eth0").size(), 2u);
    EXPECT_EQ(sim::received_frames("eth0")[0].size(), 100u);
}

TEST_F(NsetherTest, TallyCountersReachTheStatistics) {
    up();
    card->count_errors(3, 5, 7);
    // No time passes here, so the counts come from the chip when the statistics are read, not
    // through an interrupt.
    auto s = stats();
    EXPECT_EQ(s.rx_frame_errors, 3u);
    EXPECT_EQ(s.rx_crc_errors, 5u);
    EXPECT_EQ(s.rx_missed_errors, 7u);
    // A tally raises its interrupt once its top bit is set, at 128. The total of 5 + 130 = 135
    // also shows that the earlier 5 were not added a second time.
    card->count_errors(0, 130, 0);  // the counter overflow interrupt
    sim::run_jiffies(1);
    EXPECT_EQ(stats().rx_crc_errors, 135u);
}

TEST_F(NsetherTest, MulticastFilterFlagsAndReceiveMode) {
    up();
    sim::netdev_add_multicast("eth0", {0x01, 0x00, 0x5e, 0x00, 0x00, 0x01});
    auto mar = card->mar();
    int bits = 0;
    for (uint8_t b : mar)
        bits += __builtin_popcount(b);
    EXPECT_EQ(bits, 1);
    uint8_t addr[6] = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x01};
    int bit = sim::ns8390_hash_bit(addr);
    // The upper bits of the hash choose the byte and the lower three the bit within it: hash 13
    // would be byte 1, bit 5.
    EXPECT_EQ((mar[size_t(bit >> 3)] >> (bit & 7)) & 1, 1) << "the bit the chip hashes the address to";
    // In the receive configuration 0x04 accepts broadcasts, 0x08 adds multicast through the hash
    // filter and 0x10 adds every unicast address, giving 0x04, 0x0c and 0x1c in this test.
    EXPECT_EQ(card->page0(12), 0x0c);
    card->wire().feed(frame_to({0x01, 0x00, 0x5e, 0x00, 0x00, 0x01}, 64));
    sim::run_jiffies(1);
    EXPECT_EQ(sim::received_frames("eth0").size(), 1u);
    EXPECT_EQ(stats().multicast, 1u);

    sim::netdev_set_flags("eth0", IFF_PROMISC);
    EXPECT_EQ(card->page0(12), 0x1c);
    EXPECT_EQ(card->mar(), (std::array<uint8_t, 8>{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}));
    sim::netdev_set_flags("eth0", IFF_ALLMULTI);
    EXPECT_EQ(card->page0(12), 0x0c);
    // Clearing the flags is not enough to return to 0x04: the joined group alone keeps multicast
    // reception on until it is dropped.
    sim::netdev_set_flags("eth0", 0);
    sim::netdev_drop_multicast("eth0", {0x01, 0x00, 0x5e, 0x00, 0x00, 0x01});
    EXPECT_EQ(card->page0(12), 0x04);
    size_t from = sim::klog().size();
    sim::netdev_add_multicast("eth0", {0x01, 0x02, 0x03});
    EXPECT_TRUE(has("<6>eth0: invalid multicast address length given.", from));
}

TEST_F(NsetherTest, AnInterruptSourceThatNeverClearsEndsTheLoop) {
    up();
    card->set_stuck_isr(0x01);
    sim::run_jiffies(1);
    // The handler gives up after its limit of rounds and logs once. The interrupt line never
    // falls, so an edge-triggered controller does not call it again.
    EXPECT_EQ(sim::klog_count("<4>eth0: Too much work at interrupt, status 0x01"), 1u) << "no new edge";
    // Released before TearDown closes the device.
    card->set_stuck_isr(0);
}

TEST_F(NsetherTest, EntryPointsRefuseWhatTheyCannotServe) {
    up();
    // ei_open on a device without its state.
    char name[IFNAMSIZ] = "eth9";
    // Value-initialised, so priv is null, which is what ei_open has to notice.
    struct device bare {};
    bare.name = name;
    EXPECT_EQ(ei_open(&bare), -ENXIO);
    EXPECT_TRUE(has("<0>eth9: ei_open passed a non-existent device!"));
    ei_interrupt(9, nullptr, nullptr);
    EXPECT_TRUE(has("net_interrupt(): irq 9 for unknown device."));
    // The handler running: a transmit request is dropped.
    dev()->interrupt = 1;
    // The result is 0 although nothing is sent: the frame counts as taken and is lost, and only
    // tx_errors records it.
    EXPECT_EQ(sim::netdev_xmit("eth0", frame_to(kPeer, 100)), 0);
    EXPECT_TRUE(has("<4>eth0: Tx request while isr active."));
    EXPECT_EQ(stats().tx_errors, 1u);
    ei_interrupt(9, dev(), nullptr);
    EXPECT_TRUE(has("eth0: Reentering the interrupt handler! isr=0x0 imr=0x0."));
    // Back to normal before the close, which must not find the handler marked as running.
    dev()->interrupt = 0;
    // A stopped card.
    EXPECT_EQ(sim::netdev_close("eth0"), 0);
    // Closed by hand here, so TearDown must not close it again.
    open_ = false;
    card->count_errors(0, 0, 0);
    card->set_stuck_isr(0x01);
    ei_interrupt(9, dev(), nullptr);
    EXPECT_TRUE(has("<4>eth0: interrupt from stopped card"));
    card->set_stuck_isr(0);
    dev()->tbusy = 1;
    // 30 ticks are past the 25 at which even a transmitter that never sent is given up, so the
    // refusal cannot be put down to calling too early.
    dev()->trans_start = jiffies - 30;
    // Called directly, past the layer's queue; with a null frame the driver has to return before
    // it looks at the buffer.
    EXPECT_EQ(dev()->hard_start_xmit(nullptr, dev()), 1);
    EXPECT_TRUE(has("<4>eth0: xmit on stopped card"));
    dev()->tbusy = 0;
}

// One frame each way first, so that buffers have been in use when TearDown looks for leaks after
// the unload.
TEST_F(NsetherTest, CloseStopsTheChipAndUnloadLeavesNothing) {
    up();
    ASSERT_EQ(sim::netdev_xmit("eth0", frame_to(kPeer, 100)), 0);
    card->wire().feed(frame_to(kStation, 100));
    sim::run_jiffies(1);
    EXPECT_EQ(sim::netdev_close("eth0"), 0);
    open_ = false;
    EXPECT_FALSE(card->started());
    EXPECT_EQ(sim::module_use_count("ne"), 0);
    card->wire().feed(frame_to(kStation, 100));
    sim::run_jiffies(1);
    // Still the one frame from before the close; the one fed to the stopped chip did not come up.
    EXPECT_EQ(sim::received_frames("eth0").size(), 1u);
}

}  // namespace
