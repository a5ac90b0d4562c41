// apricnet on the simulated kernel with the 82596 model: probe and ports,
// the chip's initialisation, transmission with padding, the stalled
// transmitter, the receive ring with its wrap and overrun, receive and
// transmit errors, the cable test's lines by debug level, multicast and
// promiscuous set-up, the command unit's time-out, a chip that never
// answers, allocation failures, and unload with the leak checks.
#include "sim/i82596.hpp"
#include "cards.hpp"
#include "sim/kernel.hpp"
#include "sim/net.hpp"

#include <gtest/gtest.h>

#include <memory>

extern "C" {
#include <linux22/io.h>
#include <linux22/irq.h>
#include <linux22/sched.h>
// Runs the 82596 network driver against a simulated machine and chip model, comparing what reached
// the model and the wire with what the driver logged and counted. A fixture builds a new machine
// and board for each test, and up() loads the module and opens eth0. Tests then alternate an
// action with run_jiffies, which gives the chip model and the driver's interrupt time to work. Log
// checks usually start from an offset taken just before the action, so that older lines cannot
// satisfy them. TearDown closes, unloads and reports whatever the driver left in the simulated
// kernel.
extern int i596_debug;
extern unsigned char init_setup[14];
}

namespace {

// The board model's own address: frames sent to it pass the chip's filter, and the probe result
// and the address set-up are compared with it.
const std::vector<uint8_t> kStation = {0x02, 0x00, 0x82, 0x59, 0x60, 0x01};
using cards::frame_to;
using cards::kPeer;

// The flags loaded_ and open_ tell TearDown what is left to undo, so a test that closes the
// interface itself must also clear open_. Some tests call SetUp and TearDown once per case, so
// both have to work repeatedly within one test.
class ApricnetTest : public ::testing::Test {
protected:
    void SetUp() override {
        i596_debug = 2;
        machine = std::make_unique<sim::Machine>();
        board = std::make_unique<sim::I82596>();
        board->install();
    }
    void TearDown() override {
        // After a fatal failure the close is skipped, but the unload below still runs if the
        // module was loaded.
        if (open_ && !HasFatalFailure())
            EXPECT_EQ(sim::netdev_close("eth0"), 0);
        if (loaded_) {
            cleanup_module_apricot();
            for (auto &l : sim::leftovers())
                ADD_FAILURE() << "left after unload: " << l;
        }
        // Cleared because a test that runs TearDown per case gets it once more from the framework
        // at the end, which must then find nothing to close or unload.
        open_ = loaded_ = false;
        // The board goes before the machine it was installed in, the reverse of SetUp.
        board.reset();
        machine.reset();
        i596_debug = 2;
    }
    // A failing ASSERT leaves only this helper, not the calling test; loaded_ then stays false and
    // TearDown does not unload a module that failed to load.
    void load() {
        ASSERT_EQ(init_module_apricot(), 0);
        loaded_ = true;
    }
    void open() {
        ASSERT_EQ(sim::netdev_open("eth0"), 0);
        open_ = true;
        // One tick lets the commands queued by the open complete before a test looks at the chip.
        sim::run_jiffies(1);
    }
    void up() {
        load();
        open();
    }
    // Returned by value, so a test can keep one result as a snapshot and compare it with a later
    // one.
    net_device_stats stats() { return sim::netdev_stats("eth0"); }
    bool has(const std::string &line, size_t from = 0) { return sim::klog_count(line, from) > 0; }

    std::unique_ptr<sim::Machine> machine;
    std::unique_ptr<sim::I82596> board;
    bool loaded_ = false, open_ = false;
};

TEST_F(ApricnetTest, ProbeNamesTheBoardAndClaimsItsPorts) {
    load();
    EXPECT_EQ(sim::netdev_names(), std::vector<std::string>{"eth0"});
    EXPECT_TRUE(has("eth0: 82596 at 0x300, 02 00 82 59 60 01 IRQ 10."));
    EXPECT_TRUE(has("apricot.c:v1.0 15/07/98"));
    EXPECT_EQ(check_region(0x300, 17), -EBUSY);
    // The driver holds 17 ports, 0x300 to 0x310, so 0x311 is the first one past its range and must
    // still be free.
    EXPECT_EQ(check_region(0x311, 1), 0);
    device *d = sim::netdev("eth0");
    EXPECT_EQ(std::vector<uint8_t>(d->dev_addr, d->dev_addr + 6), kStation);
}

TEST_F(ApricnetTest, PortsHeldByAnotherDriverFailTheLoad) {
    // Two ports in the middle of the driver's range are enough to make the load fail.
    request_region(0x308, 2, "other");
    EXPECT_EQ(init_module_apricot(), -EIO);
    // Released before the leak check, which would otherwise list the test's own region.
    release_region(0x308, 2);
    EXPECT_TRUE(sim::leftovers().empty());
}

TEST_F(ApricnetTest, NoMemoryForThePrivateBlockFailsTheLoad) {
    // The argument is the position of the allocation that fails, counted from here: 1 fails the
    // very next one.
    sim::fail_kmalloc_after(1);
    EXPECT_EQ(init_module_apricot(), -EIO);
    EXPECT_EQ(check_region(0x300, 17), 0) << "the ports are not kept";
    EXPECT_TRUE(sim::leftovers().empty());
}

TEST_F(ApricnetTest, OpenInitialisesTheChipThroughSharedMemory) {
    up();
    EXPECT_TRUE(board->initialised());
    EXPECT_EQ(board->resets(), 1u);
    EXPECT_EQ(board->commands(), (std::vector<uint8_t>{2, 1, 5})) << "CONFIGURE, IA set-up, TDR";
    auto conf = board->configuration();
    // Compared with the driver's own table rather than a copy, so the test follows a change to
    // init_setup.
    EXPECT_EQ(conf, std::vector<uint8_t>(init_setup, init_setup + 14));
    auto ia = board->station();
    EXPECT_EQ(std::vector<uint8_t>(ia.begin(), ia.end()), kStation);
    EXPECT_TRUE(board->receive_ready());
    EXPECT_EQ(board->status() & 0xf000, 0) << "every event acknowledged with a channel attention";
    for (const char *line : {"eth0: i596_open() irq 10.", "eth0: init_rx_bufs 16.", "eth0: starting i82596."})
        EXPECT_TRUE(has(line)) << line;
    EXPECT_FALSE(has("eth0: link ok.")) << "only above level 3";
    EXPECT_EQ(sim::module_use_count("apricot"), 1);
}

TEST_F(ApricnetTest, CableTestLinesFollowTheResultAndTheDebugLevel) {
    // The upper bits of the result pick the line and the low eleven bits are the time: 0x17ff is
    // 0x1000, the short circuit, plus 0x7ff, printed as 2047. The time appears from level 2 on,
    // the link line only at level 4.
    struct Case {
        uint16_t result;
        int debug;
        std::vector<std::string> lines;
        std::vector<std::string> absent;
    } cases[] = {
        {0x8000, 4, {"eth0: link ok."}, {}},
        {0x8000, 3, {}, {"eth0: link ok."}},
        {0x2005, 2, {"eth0: Termination problem.", "eth0: Time 5."}, {}},
        {0x2005, 1, {"eth0: Termination problem."}, {"eth0: Time 5."}},
        {0x4000, 2, {"eth0: Transceiver problem.", "eth0: Time 0."}, {}},
        {0x17ff, 2, {"eth0: Short circuit.", "eth0: Time 2047."}, {"eth0: Transceiver problem."}},
    };
    load();
    for (auto &c : cases) {
        SCOPED_TRACE(c.result);
        i596_debug = c.debug;
        // Set before the open, because the cable test runs as part of it.
        board->set_tdr_result(c.result);
        size_t from = sim::klog().size();
        open();
        for (auto &l : c.lines)
            EXPECT_TRUE(has(l, from)) << l;
        for (auto &l : c.absent)
            EXPECT_FALSE(has(l, from)) << l;
        EXPECT_EQ(sim::netdev_close("eth0"), 0);
        open_ = false;
    }
}

TEST_F(ApricnetTest, FramesArePaddedToSixtyBytesAndCounted) {
    up();
    // The second number is the length on the wire: 42 grows to 60, while 61 is already past the
    // minimum and stays. 1514 is a full frame, a 14-byte header and 1500 bytes of data.
    struct Case {
        size_t len, sent;
    } cases[] = {{42, 60}, {60, 60}, {61, 61}, {1514, 1514}};
    unsigned long bytes = 0;
    for (auto &c : cases) {
        // Emptied for each case, so that sent()[0] is this case's frame.
        board->wire().clear_sent();
        ASSERT_TRUE(sim::netdev_send("eth0", frame_to(kPeer, c.len)));
        sim::run_jiffies(1);
        ASSERT_EQ(board->wire().sent().size(), 1u) << c.len;
        auto &f = board->wire().sent()[0];
        EXPECT_EQ(f.size(), c.sent);
        for (size_t i = c.len; i < f.size(); i++)
            ASSERT_EQ(f[i], 0) << "padding is zeros, byte " << i;
        bytes += c.sent;
    }
    auto s = stats();
    EXPECT_EQ(s.tx_packets, 4u);
    // Padding counts as sent: 60 + 60 + 61 + 1514 = 1695 bytes, not the 1677 handed in.
    EXPECT_EQ(s.tx_bytes, bytes);
    EXPECT_EQ(s.tx_errors, 0u);
}

TEST_F(ApricnetTest, AStalledTransmitterIsRefusedThenKickedOrReset) {
    // A busy transmitter is refused with 1 up to four ticks after trans_start; at five the driver
    // acts and takes the frame. A frame sent earlier makes it kick the board, none makes it reset
    // the board.
    struct Case {
        bool sent_before;
        long after;
        int result;
        const char *line;
    } cases[] = {
        {false, 3, 1, nullptr},
        {false, 4, 1, nullptr},
        {false, 5, 0, "Resetting board."},
        {true, 5, 0, "Kicking board."},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.after << " ticks, sent before " << c.sent_before);
        SetUp();
        up();
        if (c.sent_before) {
            ASSERT_TRUE(sim::netdev_send("eth0", frame_to(kPeer, 100)));
            sim::run_jiffies(1);
        }
        device *d = sim::netdev("eth0");
        // The stall is made by hand: the device is marked busy from this tick although nothing is
        // being sent.
        d->tbusy = 1;
        d->trans_start = jiffies;
        sim::run_jiffies(c.after);
        size_t from = sim::klog().size();
        unsigned resets = board->resets();
        // Remembers how many commands the chip has had, so that scb_commands()[cas] below is the
        // first one issued by the kick.
        size_t cas = board->scb_commands().size();
        EXPECT_EQ(sim::netdev_xmit("eth0", frame_to(kPeer, 100)), c.result);
        if (!c.line) {
            EXPECT_FALSE(has("eth0: transmit timed out, status resetting.", from));
            // The test set the busy mark itself, so it clears it after a refusal.
            d->tbusy = 0;
        } else {
            EXPECT_TRUE(has("eth0: transmit timed out, status resetting.", from));
            EXPECT_TRUE(has(c.line, from));
            EXPECT_EQ(stats().tx_errors, 1u);
            if (std::string(c.line) == "Resetting board.") {
                EXPECT_EQ(board->resets(), resets + 1);
            } else {
                EXPECT_EQ(board->resets(), resets);
                ASSERT_GT(board->scb_commands().size(), cas);
                EXPECT_EQ(board->scb_commands()[cas], 0x0110);
            }
        }
        sim::run_jiffies(1);
        // A refused frame never reaches the wire: the counts are 0, 0, 1 after the reset and 2
        // after the kick, where the earlier frame is included.
        EXPECT_EQ(board->wire().sent().size(), (c.sent_before ? 1u : 0u) + (c.result == 0 ? 1u : 0u));
        TearDown();
    }
}

TEST_F(ApricnetTest, ReceivedFramesGoUpAndTheRingWrapsAndRecoversFromOverrun) {
    up();
    // Three laps of the 16-frame ring, one frame at a time.
    for (int i = 0; i < 48; i++) {
        // Length and fill both follow i, so the last frame has 64 + 47 = 111 bytes and its byte
        // 20, past the 14-byte header, holds 47.
        ASSERT_TRUE(board->wire().feed(frame_to(kStation, 64 + size_t(i), uint8_t(i))));
        sim::run_jiffies(1);
    }
    ASSERT_EQ(sim::received_frames("eth0").size(), 48u);
    EXPECT_EQ(sim::received_frames("eth0")[47].size(), 64u + 47u);
    EXPECT_EQ(sim::received_frames("eth0")[47][20], 47);
    // Twenty at once: the ring holds 16, the rest finds no room.
    for (int i = 0; i < 20; i++)
        board->wire().feed(frame_to(kStation, 100, uint8_t(i)));
    // The clock has not moved since the first of the twenty, so the driver has emptied nothing: 16
    // are held and 4 are lost.
    EXPECT_EQ(board->dropped(), 4u);
    size_t from = sim::klog().size();
    sim::run_jiffies(1);
    EXPECT_TRUE(has("eth0: i596 interrupt receive unit inactive 20.", from));
    // 48 from the laps and the 16 that fitted.
    EXPECT_EQ(sim::received_frames("eth0").size(), 64u);
    // The receive unit runs again.
    board->wire().feed(frame_to(kStation, 70));
    sim::run_jiffies(1);
    EXPECT_EQ(sim::received_frames("eth0").size(), 65u);
    auto s = stats();
    EXPECT_EQ(s.rx_packets, 65u);
    // Frames lost for want of room do not show up as receive errors.
    EXPECT_EQ(s.rx_errors, 0u);
}

TEST_F(ApricnetTest, FramesForOthersAreFilteredByTheChip) {
    up();
    board->wire().feed(frame_to({0x52, 0x54, 0, 1, 2, 3}, 80));
    board->wire().feed(frame_to({0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, 80));
    sim::run_jiffies(1);
    EXPECT_EQ(sim::received_frames("eth0").size(), 1u) << "only the broadcast";
}

TEST_F(ApricnetTest, ReceiveErrorsAreCountedAndTheFrameRecycled) {
    // The pointer to member names the detailed counter each status bit must raise; two different
    // bits share the length counter.
    struct Case {
        uint16_t bits;
        unsigned long net_device_stats::*counter;
    } cases[] = {
        {0x0800, &net_device_stats::rx_crc_errors},   {0x0400, &net_device_stats::rx_frame_errors},
        {0x0200, &net_device_stats::rx_fifo_errors},  {0x0100, &net_device_stats::rx_over_errors},
        {0x0080, &net_device_stats::rx_length_errors}, {0x1000, &net_device_stats::rx_length_errors},
        {0x0001, &net_device_stats::collisions},
    };
    up();
    for (auto &c : cases) {
        SCOPED_TRACE(c.bits);
        auto before = stats();
        board->receive_bad(frame_to(kStation, 80), c.bits);
        sim::run_jiffies(1);
        auto after = stats();
        EXPECT_EQ(after.rx_errors, before.rx_errors + 1);
        // The member access c.counter binds first, so this reads the counter chosen by the case.
        // Counters add up over the loop, hence the comparison with the snapshot.
        EXPECT_EQ(after.*c.counter, before.*c.counter + 1);
        EXPECT_EQ(after.rx_packets, before.rx_packets);
    }
    // 20 more frames: every recycled frame is in the ring again.
    for (int i = 0; i < 20; i++) {
        board->wire().feed(frame_to(kStation, 60));
        sim::run_jiffies(1);
    }
    // Twenty frames are more than the ring's 16, so they pass every place where a bad frame was
    // received.
    EXPECT_EQ(stats().rx_packets, 20u);
    EXPECT_EQ(board->dropped(), 0u);
}

TEST_F(ApricnetTest, AReceiveCountBeyondTheFrameIsALengthErrorNotACopy) {
    up();
    // No error bits are set, so the count alone, 0x3000 or 12288, has to make the driver reject
    // the frame.
    board->receive_bad(frame_to(kStation, 80), 0, 0x3000);
    sim::run_jiffies(1);
    auto s = stats();
    EXPECT_EQ(s.rx_errors, 1u);
    EXPECT_EQ(s.rx_length_errors, 1u);
    EXPECT_EQ(s.rx_packets, 0u);
    EXPECT_TRUE(sim::received_frames("eth0").empty());
    board->receive_bad(frame_to(kStation, 80), 0, 1532);
    sim::run_jiffies(1);
    EXPECT_EQ(stats().rx_packets, 1u) << "1532 still fits";
}

TEST_F(ApricnetTest, TransmitErrorBitsAreCounted) {
    struct Case {
        // Every case is one transmit error. 0x0040 alone raises no detailed counter, its absence
        // counts as a heartbeat error, and the other bits are added to it: 0x0060 and 0x0840 are
        // collisions, 0x0440 carrier, 0x1040 aborted.
        uint16_t status;
        unsigned long tx_errors, collisions, heartbeat, carrier, aborted;
    } cases[] = {
        {0x0040, 1, 0, 0, 0, 0},  {0x0000, 1, 0, 1, 0, 0}, {0x0060, 1, 1, 0, 0, 0},
        {0x0440, 1, 0, 0, 1, 0},  {0x0840, 1, 1, 0, 0, 0}, {0x1040, 1, 0, 0, 0, 1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.status);
        SetUp();
        up();
        board->fail_next_transmit(c.status);
        ASSERT_TRUE(sim::netdev_send("eth0", frame_to(kPeer, 100)));
        sim::run_jiffies(1);
        auto s = stats();
        EXPECT_EQ(s.tx_errors, c.tx_errors);
        EXPECT_EQ(s.collisions, c.collisions);
        EXPECT_EQ(s.tx_heartbeat_errors, c.heartbeat);
        EXPECT_EQ(s.tx_carrier_errors, c.carrier);
        EXPECT_EQ(s.tx_aborted_errors, c.aborted);
        // The failed frame is only counted; it does not appear on the wire.
        EXPECT_TRUE(board->wire().sent().empty());
        TearDown();
    }
}

TEST_F(ApricnetTest, PromiscuousAndMulticastSetUp) {
    up();
    size_t from = sim::klog().size();
    sim::netdev_set_flags("eth0", IFF_PROMISC);
    sim::run_jiffies(1);
    EXPECT_TRUE(has("eth0: set multicast list, 0 entries, promisc ON, allmulti OFF", from));
    EXPECT_EQ(board->configuration()[8] & 1, 1);
    size_t configures = std::count(board->commands().begin(), board->commands().end(), 2);
    // One CONFIGURE comes from the open and one from the change of flags.
    EXPECT_EQ(configures, 2u);
    // The same flags again change nothing.
    sim::netdev_set_flags("eth0", IFF_PROMISC);
    sim::run_jiffies(1);
    EXPECT_EQ(size_t(std::count(board->commands().begin(), board->commands().end(), 2)), 2u);

    // A change while the configuration still waits for the chip.
    board->set_stuck(sim::I82596::Stuck::CommandUnit);
    // With the command unit stuck, this change stays queued, so the next one finds a request
    // pending.
    sim::netdev_set_flags("eth0", 0);
    from = sim::klog().size();
    sim::netdev_set_flags("eth0", IFF_ALLMULTI);
    EXPECT_TRUE(has("eth0: config change request already queued", from));
    EXPECT_EQ(sim::netdev_close("eth0"), 0);
    open_ = false;
    board->set_stuck(sim::I82596::Stuck::None);
    // Done while the interface is down, so the multicast part below opens with plain flags.
    sim::netdev_set_flags("eth0", 0);

    open();
    from = sim::klog().size();
    sim::netdev_add_multicast("eth0", {0x01, 0x00, 0x5e, 0x00, 0x00, 0x01});
    sim::netdev_add_multicast("eth0", {0x01, 0x00, 0x5e, 0x00, 0x00, 0x02});
    sim::run_jiffies(1);
    EXPECT_TRUE(has("eth0: Adding address 01:00:5e:00:00:02", from));
    // Both groups are in the chip's list; of the two frames fed next, the one for group 07 matches
    // neither and is filtered.
    ASSERT_EQ(board->multicast().size(), 2u);
    board->wire().feed(frame_to({0x01, 0x00, 0x5e, 0x00, 0x00, 0x01}, 64));
    board->wire().feed(frame_to({0x01, 0x00, 0x5e, 0x00, 0x00, 0x07}, 64));
    sim::run_jiffies(1);
    EXPECT_EQ(sim::received_frames("eth0").size(), 1u);
}

TEST_F(ApricnetTest, AStuckCommandUnitIsResetOnceTheBacklogPassesSixteen) {
    up();
    board->set_stuck(sim::I82596::Stuck::CommandUnit);
    for (int i = 0; i < 16; i++)
        ASSERT_EQ(sim::netdev_xmit("eth0", frame_to(kPeer, 100)), 0);
    sim::run_jiffies(30);
    size_t from = sim::klog().size();
    unsigned resets = board->resets();
    // The first sixteen frames were accepted and sit in the queue; this seventeenth passes the
    // limit and sets off the reset.
    ASSERT_EQ(sim::netdev_xmit("eth0", frame_to(kPeer, 100)), 0);
    EXPECT_TRUE(has("eth0: command unit timed out, status resetting.", from));
    EXPECT_TRUE(has("i596_reset", from));
    EXPECT_EQ(board->resets(), resets + 1);
    auto s = stats();
    // Sixteen queued frames and the one that caused the reset.
    EXPECT_EQ(s.tx_aborted_errors, 17u) << "the queued frames are dropped with the list";
    EXPECT_EQ(s.tx_errors, 17u);
    board->set_stuck(sim::I82596::Stuck::None);
}

TEST_F(ApricnetTest, AChipThatIgnoresChannelAttentionOnlyTimesOut) {
    board->set_stuck(sim::I82596::Stuck::IgnoresAttention);
    // The open still succeeds: each wait gives up with a log line instead of an error.
    up();
    EXPECT_TRUE(has("eth0: i82596 initialization timed out with status 0000, cmd 0000."));
    EXPECT_TRUE(has("eth0: receive unit start timed out with status 0000, cmd 0100."));
    EXPECT_TRUE(has("i82596 init timed out with status 0000, cmd 0010."));
    size_t from = sim::klog().size();
    EXPECT_EQ(sim::netdev_close("eth0"), 0);
    open_ = false;
    EXPECT_TRUE(has("eth0: close1 timed out with status 0000, cmd 0010.", from));
}

TEST_F(ApricnetTest, OpenWithFewReceiveBuffersOrABusyLine) {
    load();
    // Ten buffers: open goes on after saying so.
    sim::fail_kmalloc_after(11);
    // The eleventh allocation fails, which leaves ten receive buffers.
    open();
    EXPECT_TRUE(has("eth0: only able to allocate 10 receive buffers"));
    EXPECT_EQ(sim::netdev_close("eth0"), 0);
    open_ = false;
    // Three: open fails and gives everything back.
    sim::fail_kmalloc_after(4);
    EXPECT_EQ(sim::netdev_open("eth0"), -EAGAIN);
    EXPECT_TRUE(has("eth0: only able to allocate 3 receive buffers"));
    // The failed open must not leave the module's use count raised.
    EXPECT_EQ(sim::module_use_count("apricot"), 0);
    // The line is taken.
    ASSERT_EQ(request_irq(10, [](int, void *, struct pt_regs *) {}, 0, "other", nullptr), 0);
    EXPECT_EQ(sim::netdev_open("eth0"), -EAGAIN);
    // The test's own handler has to go before TearDown looks for leftovers.
    free_irq(10, nullptr);
}

TEST_F(ApricnetTest, MemorySqueezesDropWithTheirLines) {
    up();
    // The layer's socket buffer takes two allocations, the command the third.
    sim::fail_kmalloc_after(3);
    // The result is 0 although the frame is lost: it counts as taken and dropped, not as refused.
    EXPECT_EQ(sim::netdev_xmit("eth0", frame_to(kPeer, 100)), 0);
    EXPECT_TRUE(has("eth0: i596_xmit Memory squeeze, dropping packet."));
    EXPECT_EQ(stats().tx_dropped, 1u);
    board->wire().feed(frame_to(kStation, 100));
    sim::fail_kmalloc_after(1);
    // The frame is already in the ring, so the allocation that fails is the one made while the
    // driver receives it.
    sim::run_jiffies(1);
    EXPECT_TRUE(has("eth0: i596_rx Memory squeeze, dropping packet."));
    EXPECT_EQ(stats().rx_dropped, 1u);
}

TEST_F(ApricnetTest, TracingAtHighDebugLevels) {
    i596_debug = 5;
    up();
    size_t from = sim::klog().size();
    ASSERT_EQ(sim::netdev_xmit("eth0", frame_to(kPeer, 60)), 0);
    sim::run_jiffies(1);
    // Destination and source show the same address because frame_to makes kPeer the sender of
    // every frame.
    for (const char *line : {"eth0: 82596 start xmit", "eth0: i596_start_xmit() called", "i596_add_cmd",
                             "Dest   52 54 00 AA BB CC", "Source 52 54 00 AA BB CC", "type 0800",
                             "eth0: i596 interrupt completed command.", "eth0: exiting interrupt."})
        EXPECT_TRUE(has(line, from)) << line;
}

}  // namespace
