// Scenarios of usbstack on the simulated machine: module start and stop,
// enumeration of mice, keyboards and hubs, hot-plug, the misc device, the
// keyboard's scancodes and repeat, suspend and resume.
#include "fixture.hpp"

extern "C" {
#include <linux22/apm.h>
#include <linux22/irq.h>
#include <linux22/fs.h>
#include <linux22/kernel.h>
#include <linux22/sched.h>
}

#include <algorithm>

namespace {

// Yields the value of the nth logged write to one register, counted from 0. The count goes down
// only on writes whose offset matches, because && skips the decrement for the others: nth = 1
// gives the second write to that register, however many writes to other registers lie between.
// With too few writes it yields the marker 0xdeadbeef, which the reset test uses as "not written".
uint32_t written(const sim::OhciController &hc, uint32_t offset, size_t nth = 0) {
    for (auto &w : hc.writes())
        if (w.offset == offset && nth-- == 0)
            return w.value;
    return 0xdeadbeef;
}

// Finds the first write of exactly this value to this register and yields its place in the log, so
// two results compared with < tell which write came first. A write that did not happen gives
// SIZE_MAX, which is less than nothing: a passing EXPECT_LT therefore also proves that its
// left-hand write was found.
size_t write_index(const sim::OhciController &hc, uint32_t offset, uint32_t value) {
    auto &w = hc.writes();
    for (size_t i = 0; i < w.size(); i++)
        if (w[i].offset == offset && w[i].value == value)
            return i;
    return SIZE_MAX;
}

}  // namespace

TEST_F(UsbStackTest, NoControllerMeansNoDevice) {
    // A bare machine takes the place of the one boot() would set up, so the driver finds no
    // controller at all.
    machine = std::make_unique<sim::Machine>();
    EXPECT_EQ(init_module(), -ENODEV);
    EXPECT_TRUE(sim::leftovers().empty());
}

TEST_F(UsbStackTest, IoSpaceBarIsRefused) {
    sim::OhciConfig cfg;
    // The controller is present, but its base address register describes I/O ports instead of
    // memory. The driver must treat this like a missing controller: same -ENODEV, and nothing left
    // allocated.
    cfg.io_bar = true;
    boot(cfg);
    EXPECT_EQ(init_module(), -ENODEV);
    EXPECT_TRUE(sim::leftovers().empty());
}

TEST_F(UsbStackTest, MappingFailureIsReported) {
    boot();
    // Armed after boot() and just before init_module(), so that the failure falls on the driver's
    // own mapping of the registers.
    sim::fail_next_ioremap();
    EXPECT_EQ(init_module(), -EFAULT);
    EXPECT_NE(find_line("Error mapping OHCI memory"), std::string::npos);
    EXPECT_TRUE(sim::leftovers().empty());
}

TEST_F(UsbStackTest, BusyInterruptLineReleasesEverything) {
    boot();
    // Another driver holds the line without sharing it.
    ASSERT_EQ(request_irq(11, [](int, void *, struct pt_regs *) {}, 0, "other", nullptr), 0);
    EXPECT_EQ(init_module(), -EBUSY);
    // The other driver's handler goes first, so that the leftovers check sees only what the module
    // itself failed to return.
    free_irq(11, nullptr);
    EXPECT_TRUE(sim::leftovers().empty());
}

// Follows one whole life of the module: register values and their order, the state of its two
// threads, the root hub's enumeration, and a stop that leaves the controller suspended. The
// register values rest on the OHCI layout and a frame interval of 11999 bit times.
TEST_F(UsbStackTest, StartProgramsTheControllerAndStopLeavesNothing) {
    boot();
    load();
    // Frame interval and periodic start from FI = 11999.
    EXPECT_EQ(written(*hc, 0x34), 11999u | (10104u << 16));
    // Periodic start is 90% of the frame interval: 11999 * 9 / 10 = 10799. The upper half of the
    // register checked before it is the largest full-speed packet, (11999 - 210) * 6 / 7 = 10104,
    // both rounded down.
    EXPECT_EQ(written(*hc, 0x40), 10799u);
    // Reset before the frame registers, operational with periodic and
    // control lists, then global power and the interrupts.
    size_t reset = write_index(*hc, 0x08, 1);
    size_t fm = write_index(*hc, 0x34, 11999u | (10104u << 16));
    // 0x97 is the operational state 0x80, control list enable 0x10, periodic list enable 0x04 and
    // a control/bulk ratio field of 3.
    size_t oper = write_index(*hc, 0x04, 0x97);
    size_t power = write_index(*hc, 0x50, 0x10000);
    // The master enable, bit 31, together with the done-queue writeback interrupt, bit 1.
    size_t ints = write_index(*hc, 0x10, 0x80000002);
    // Checked on its own because the rest of the test makes sense only if the controller was
    // started.
    ASSERT_NE(oper, SIZE_MAX);
    EXPECT_LT(reset, fm);
    EXPECT_LT(fm, oper);
    EXPECT_LT(oper, power);
    EXPECT_LT(power, ints);
    EXPECT_EQ(write_index(*hc, 0x08, 8), SIZE_MAX) << "no hand-over asked of an unowned controller";
    EXPECT_TRUE(hc->operational());

    task_struct *rh = sim::find_task("root-hub");
    task_struct *khubd = sim::find_task("khubd");
    ASSERT_NE(rh, nullptr);
    ASSERT_NE(khubd, nullptr);
    // Both threads must have let go of the address space, files and directories of the process
    // that loaded the module; otherwise they would pin them for as long as they run.
    for (task_struct *t : {rh, khubd}) {
        EXPECT_EQ(t->mm, nullptr);
        EXPECT_EQ(t->files, nullptr);
        EXPECT_EQ(t->fs, nullptr);
    }
    EXPECT_EQ(sim::module_use_count(), 1);
    std::string name;
    EXPECT_TRUE(sim::misc_registered(32, &name));
    EXPECT_EQ(name, "USB mouse");

    // The root hub is enumerated and claimed like any hub.
    expect_in_order({
        "<6>USB HID boot protocol mouse registered.",
        "USB new device connect, assigned device number 1",
        "USB root hub: adr:        0 cmd(       8): ffffff80 6 0 1 0 0 8 0 ; ",
        "queue_reply ep: c0 len: 8",
        "USB root hub: adr:        0 cmd(       8):  0 5 1 0 0 0 0 0 ; ",
        "queue_reply ep: 140 len: 0",
        "USB hub found",
        "hub: 2-ports detected",
        "hub: ganged power switching",
        "hub: standalone hub",
        "hub: global over current protection",
        "hub: power on to power good time: 2ms",
        "hub: hub controller current requirement: 0mA",
        "hub:  port 1 is removable",
        "hub:  port 2 is removable",
        "hub: local power source is good",
        "hub: no over current condition exists",
        "enabling power on all ports",
    });
    // cleanup_module alone only drops the APM callback: the stack runs on
    // and keeps the module busy until its root-hub thread is stopped.
    cleanup_module();
    // Gives the threads time to run, so that one which was wrongly told to stop would be gone
    // before the next check.
    sim::run_jiffies(10);
    EXPECT_NE(sim::find_task("root-hub"), nullptr);
    EXPECT_EQ(sim::module_use_count(), 1);
    // The log's length is taken before the event; an unchanged length afterwards shows that no
    // callback ran and printed anything.
    size_t from = log_size();
    sim::apm_event(APM_SYS_SUSPEND);
    EXPECT_EQ(log_size(), from) << "the APM callback is still registered";
    // The real stop: signal, teardown, nothing left.
    stop();
    // The order matters: the hub thread ends first, then the root hub is disconnected, and the
    // control thread goes last.
    expect_in_order({"usb_hub_thread exiting", "USB disconnect on device 1",
                     "ohci_control_thread exiting"});
    EXPECT_FALSE(hc->operational());
    // Bits 6 and 7 of the control register hold the bus state; both set means USB suspend, the
    // state in which the driver leaves the hardware.
    EXPECT_EQ(hc->reg(0x04) & 0xc0, 0xc0u);
}

TEST_F(UsbStackTest, FirmwareHandsTheControllerOver) {
    sim::OhciConfig cfg;
    cfg.smm_owned = true;
    cfg.smm_release_us = 150000;  // within the five 11-jiffy waits
    boot(cfg);
    load();
    // Bit 3 of the command register asks the firmware to give up ownership. The start test expects
    // the opposite, no such write, for a controller that nobody owns.
    EXPECT_NE(write_index(*hc, 0x08, 8), SIZE_MAX);
    EXPECT_NE(find_line("USB HC TakeOver from SMM"), std::string::npos);
    EXPECT_EQ(find_line("USB HC TakeOver timed out!"), std::string::npos);
    EXPECT_TRUE(hc->operational());
}

TEST_F(UsbStackTest, FirmwareThatNeverLetsGoTimesOut) {
    sim::OhciConfig cfg;
    cfg.smm_owned = true;
    // A negative time stands for firmware that does not release the controller.
    cfg.smm_release_us = -1;
    boot(cfg);
    // The start itself waits out the five 11-jiffy sleeps before it goes on.
    unsigned long t0 = jiffies;
    ASSERT_EQ(init_module(), 0);
    // init_module() is called directly here so that the jiffies can be measured around it alone;
    // the fixture's flag is therefore set by hand.
    loaded = true;
    EXPECT_GE(jiffies - t0, 55u);
    // Five sleeps of 11 jiffies make 55; staying under 66 shows that no sixth sleep took place.
    EXPECT_LT(jiffies - t0, 66u);
    sim::run_jiffies(100);
    size_t take = find_line("USB HC TakeOver from SMM");
    ASSERT_NE(take, std::string::npos);
    // find_line() yields a place in the log, so take + 1 demands that the timeout message directly
    // follows the take-over message.
    EXPECT_EQ(find_line("USB HC TakeOver timed out!"), take + 1);
}

TEST_F(UsbStackTest, ResetThatNeverEndsLeavesFrameRegistersAlone) {
    sim::OhciConfig cfg;
    cfg.reset_us = -1;
    boot(cfg);
    load();
    EXPECT_NE(find_line("USB HC reset timed out!"), std::string::npos);
    // 0xdeadbeef is the marker of written() for a register without a write: both frame registers
    // must stay untouched when the reset does not finish.
    EXPECT_EQ(written(*hc, 0x34), 0xdeadbeef);
    EXPECT_EQ(written(*hc, 0x40), 0xdeadbeef);
}

// Follows a mouse from the plug to the reader: enumeration in the log, then poll, SIGIO, full and
// partial reads, summed movement and the module's use count with two open handles.
TEST_F(UsbStackTest, MouseIsEnumeratedAndReadThroughTheMiscDevice) {
    boot();
    load();
    sim::BootMouse mouse;
    // Taken before the plug, so that the search skips the root hub's own enumeration, which logs
    // some of the same lines.
    size_t from = log_size();
    plug(1, &mouse);
    expect_in_order({"hub: port 1 connection change", "USB new device connect, assigned device number 2",
                     "Found 02:09", "Found 04:09", "Expected descriptor 05/07, got 21/09 - skipping",
                     "   0 09", "   1 21", "Found 05:07", "USB mouse found"},
                    from);
    EXPECT_EQ(mouse.address(), 2);
    EXPECT_EQ(mouse.configuration(), 1);
    // No SET_PROTOCOL for the mouse.
    EXPECT_EQ(std::count(mouse.requests().begin(), mouse.requests().end(), 0x0b21), 0);

    int r;
    sim::OpenFile *f = sim::misc_open(32, &r);
    ASSERT_NE(f, nullptr) << r;
    // Poll must report nothing readable before the first movement, although a read would not block
    // then either.
    EXPECT_EQ(sim::misc_poll(f) & POLLIN, 0u);
    ASSERT_EQ(sim::misc_fasync(f, true), 0);

    mouse.move(1, -5, 3);
    sim::run_jiffies(10);
    EXPECT_NE(sim::misc_poll(f) & POLLIN, 0u);
    // One report raises one signal for the handle that asked for asynchronous notice.
    EXPECT_EQ(sim::sigio_count(f), 1);
    EXPECT_GE(sim::mouse_randomness_samples(), 1u);
    unsigned char pkt[3] = {};
    ASSERT_EQ(sim::misc_read(f, pkt, 3), 3);
    // The packet has the PS/2 layout, and y is turned round. Button 1 gives 0x01, the negative x
    // sets 0x10 and the negated y sets 0x20, together 0x31; -5 becomes 0xfb and 3 becomes -3,
    // which is 0xfd.
    EXPECT_EQ(pkt[0], 0x31);
    EXPECT_EQ(pkt[1], 0xfb);
    EXPECT_EQ(pkt[2], 0xfd);
    EXPECT_EQ(sim::misc_poll(f) & POLLIN, 0u);

    // A count of 1 gives the buttons only; the next read the rest of the packet.
    mouse.move(4, 7, -2);
    sim::run_jiffies(10);
    unsigned char b[5] = {};
    ASSERT_EQ(sim::misc_read(f, b, 1), 1);
    EXPECT_EQ(b[0], 0x04);
    // Five bytes are asked for, but only the two movement bytes of the started packet are left;
    // the read ends there and does not begin another packet. The y of -2 comes out as 2.
    ASSERT_EQ(sim::misc_read(f, b, 5), 2);
    EXPECT_EQ(b[0], 7);
    EXPECT_EQ(b[1], 2);
    // Nothing new: a packet of zeros, never a block.
    ASSERT_EQ(sim::misc_read(f, b, 3), 3);
    EXPECT_EQ(b[0] | b[1] | b[2], 0);
    EXPECT_EQ(sim::misc_read(f, b, 0), 0);
    EXPECT_EQ(sim::misc_write(f, b, 3), -EINVAL);

    // Movement adds up between reads; a second open does not clear it.
    mouse.move(0, 2, 0);
    mouse.move(0, 3, 0);
    sim::run_jiffies(10);
    sim::OpenFile *g = sim::misc_open(32, &r);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(sim::misc_read(g, b, 3), 3);
    // The two reports of 2 and 3 arrive before anyone reads, and the second handle gets their sum,
    // 5: the handles share one set of counters.
    EXPECT_EQ(b[1], 5);
    // Each open handle holds the module besides the root-hub thread.
    EXPECT_EQ(sim::module_use_count(), 3);
    EXPECT_EQ(sim::misc_release(g), 0);
    EXPECT_EQ(sim::module_use_count(), 2);
    EXPECT_EQ(sim::misc_release(f), 0);
    EXPECT_EQ(sim::module_use_count(), 1);
}

// Without a mouse the misc device refuses to open, both before the first plug and after the
// unplug. Movement made while no handle is open must not show up in the first read after an open.
TEST_F(UsbStackTest, MouseReportsAreIgnoredWhileClosedAndUnplugEndsOpens) {
    boot();
    load();
    sim::BootMouse mouse;
    int r;
    EXPECT_EQ(sim::misc_open(32, &r), nullptr);
    EXPECT_EQ(r, -EINVAL);
    // A use count raised for a failed open and not lowered again would keep the module from being
    // unloaded.
    EXPECT_EQ(sim::module_use_count(), 1) << "a refused open holds the module";
    plug(1, &mouse);
    mouse.move(0, 50, 50);
    sim::run_jiffies(10);
    sim::OpenFile *f = sim::misc_open(32, &r);
    ASSERT_NE(f, nullptr);
    unsigned char b[3];
    ASSERT_EQ(sim::misc_read(f, b, 3), 3);
    EXPECT_EQ(b[1], 0) << "a report while nobody had the device open counted";
    sim::misc_release(f);

    size_t from = log_size();
    unplug(1);
    expect_in_order({"hub: port 1 connection change", "USB disconnect on device 2"}, from);
    EXPECT_EQ(sim::misc_open(32, &r), nullptr);
    EXPECT_EQ(r, -EINVAL);

    // The number is handed out again, lowest first.
    sim::BootMouse again;
    from = log_size();
    plug(2, &again);
    expect_in_order({"USB new device connect, assigned device number 2", "USB mouse found"}, from);
}

// Covers the boot keyboard from its setup to the console: the delay and rate of key repeat, the
// two-byte codes, the modifiers, the roll-over report, and an unplug while a key is held.
TEST_F(UsbStackTest, KeyboardTurnsReportsIntoScancodesWithRepeat) {
    boot();
    load();
    sim::BootKeyboard kb;
    size_t from = log_size();
    plug(2, &kb);
    expect_in_order({"<6>USB HID boot protocol keyboard detected."}, from);
    EXPECT_EQ(kb.last_protocol, 0);
    // With an idle duration of 0 a HID keyboard reports only on a change, so a held key sends
    // nothing more and the repeats seen below must come from the driver's own timer.
    EXPECT_EQ(kb.last_idle_duration, 0);
    sim::scancodes_clear();

    kb.keys(0, {4});  // A
    ASSERT_TRUE(sim::run_until([] { return !sim::scancodes().empty(); }, 50));
    // The time of the first code is the zero point of the repeat times, because the report may
    // arrive some jiffies after the key is pressed.
    unsigned long t0 = sim::scancodes()[0].jiffies;
    EXPECT_EQ(sim::scancodes()[0].code, 0x1e);
    EXPECT_EQ(sim::scancodes()[0].down, 1);
    sim::run_jiffies(40);
    kb.keys(0, {});
    sim::run_jiffies(20);
    // A copy, not a reference: its size is later compared with the live list to show that nothing
    // was added.
    auto codes = sim::scancodes();
    // Held for 40 jiffies: repeats at 25, 30, 35 (and 40 when it comes first).
    std::vector<unsigned long> repeats;
    // Starts after the first press and ends at the first release, so only the repeated presses are
    // collected.
    for (size_t i = 1; i < codes.size() && codes[i].down; i++)
        repeats.push_back(codes[i].jiffies - t0);
    // A fourth repeat, at 40, may or may not beat the release; only the first three are certain.
    ASSERT_GE(repeats.size(), 3u);
    EXPECT_EQ(repeats[0], 25u);
    EXPECT_EQ(repeats[1], 30u);
    EXPECT_EQ(repeats[2], 35u);
    EXPECT_EQ(codes.back().code, 0x1e);
    EXPECT_EQ(codes.back().down, 0);
    sim::run_jiffies(50);
    EXPECT_EQ(sim::scancodes().size(), codes.size()) << "repeat went on after the release";

    struct Case {
        uint8_t modifiers;
        std::vector<uint8_t> keys;
        std::vector<std::pair<uint8_t, int>> expect;
    };
    // The rows share one keyboard and depend on their order: a release row has meaning only after
    // the press row before it. For the two-byte codes the prefix 0xe0 is sent as a press even on
    // release, and only the second byte carries the up state.
    const Case cases[] = {
        {0, {0x4f}, {{0xe0, 1}, {0x4d, 1}}},  // right arrow
        {0, {}, {{0xe0, 1}, {0x4d, 0}}},
        {0x02, {}, {{0x2a, 1}}},              // left shift
        {0x00, {}, {{0x2a, 0}}},
        {0x40, {}, {{0xe0, 1}, {0x38, 1}}},   // right alt
        {0x00, {}, {{0xe0, 1}, {0x38, 0}}},
        {0, {1, 1, 1, 1, 1, 1}, {}},          // ErrorRollOver: nothing
    };
    for (auto &c : cases) {
        sim::scancodes_clear();
        kb.keys(c.modifiers, c.keys);
        sim::run_jiffies(15);
        std::vector<std::pair<uint8_t, int>> got;
        for (auto &s : sim::scancodes())
            got.emplace_back(s.code, s.down);
        EXPECT_EQ(got, c.expect) << "modifiers " << int(c.modifiers);
    }
    // The same report twice changes nothing.
    sim::scancodes_clear();
    kb.keys(0, {1, 1, 1, 1, 1, 1});
    sim::run_jiffies(15);
    EXPECT_TRUE(sim::scancodes().empty());

    // Unplugging while a key repeats stops the repeat and frees the record.
    kb.keys(0, {5});
    // 30 jiffies is past the first repeat at 25, so the timer is running when the keyboard is
    // unplugged.
    sim::run_jiffies(30);
    from = log_size();
    unplug(2);
    expect_in_order({"USB disconnect on device 2", "<6>USB HID boot protocol keyboard removed."}, from);
    // Counted after the unplug; a timer that outlived the keyboard would add codes during the next
    // 30 jiffies.
    size_t n = sim::scancodes().size();
    sim::run_jiffies(30);
    EXPECT_EQ(sim::scancodes().size(), n);
}

// An external hub with a keyboard on port 1 and a mouse on port 3: its descriptor is decoded, both
// devices work through it, and they go away singly or along with the hub.
TEST_F(UsbStackTest, HubWithDevicesBehindItAndItsUnplug) {
    boot();
    load();
    // In 0x09 bit 0 selects individual power switching and bit 3 individual over-current
    // protection. In 0x04 bit 2 marks port 2 as fixed, since bit 0 belongs to no port.
    sim::UsbHub hub(4, 0x09, 0x04);  // individual power, individual over-current, port 2 fixed
    sim::BootKeyboard kb;
    sim::BootMouse mouse;
    hub.attach(1, &kb);
    hub.attach(3, &mouse);
    size_t from = log_size();
    // Allows 400 jiffies because the hub must be enumerated and its ports powered before the two
    // devices behind it can be.
    plug(1, &hub, 400);
    expect_in_order({
        "USB new device connect, assigned device number 2",
        "USB hub found",
        "hub: 4-ports detected",
        "hub: individual port power switching",
        "hub: standalone hub",
        "hub: individual port over current protection",
        "hub: power on to power good time: 100ms",
        "hub: hub controller current requirement: 100mA",
        "hub:  port 1 is removable",
        "hub:  port 2 is not removable",
        "hub:  port 3 is removable",
        "hub:  port 4 is removable",
        "enabling power on all ports",
    }, from);
    EXPECT_NE(find_line("<6>USB HID boot protocol keyboard detected.", from), std::string::npos);
    EXPECT_NE(find_line("USB mouse found", from), std::string::npos);
    // Only a nonzero address is asked for, so the test does not depend on which of the two devices
    // gets its number first.
    EXPECT_NE(kb.address(), 0);
    EXPECT_NE(mouse.address(), 0);

    sim::scancodes_clear();
    kb.keys(0, {0x1e});  // "1"
    sim::run_jiffies(20);
    ASSERT_FALSE(sim::scancodes().empty());
    // 0x1e is here the HID usage of the key "1", whose console code is 0x02; the same 0x1e as a
    // console code would mean A.
    EXPECT_EQ(sim::scancodes()[0].code, 0x02);

    // A device unplugged from the hub.
    from = log_size();
    hub.detach(3);
    sim::run_jiffies(200);
    expect_in_order({"hub: port 3 connection change", "USB disconnect on device " +
                                                         std::to_string(mouse.address())},
                    from);

    // The hub itself goes: everything behind it is disconnected.
    from = log_size();
    unplug(1, 200);
    expect_in_order({"USB disconnect on device 2", "USB disconnect on device " +
                                                      std::to_string(kb.address()),
                     "<6>USB HID boot protocol keyboard removed."},
                    from);
}

// Both interfaces of the audio device are recognised, control before streaming, and the driver
// reports its removal on unplug.
TEST_F(UsbStackTest, AudioDeviceIsRecognised) {
    boot();
    load();
    sim::AudioDevice audio;
    size_t from = log_size();
    plug(1, &audio);
    expect_in_order({"<6>USB audio device detected.",
                     "<6>audio: Control device.", "<6>USB audio device detected.",
                     "<6>audio: streaming."},
                    from);
    from = log_size();
    unplug(1);
    expect_in_order({"USB disconnect on device 2", "<6>USB audio driver removed."}, from);
}

// The controller loses power between suspend and resume, so the driver must rebuild the whole bus.
// A suspend while suspended and a resume while running are only logged.
TEST_F(UsbStackTest, SuspendAndResumeThenHotPlug) {
    boot();
    load();
    sim::BootMouse mouse;
    plug(1, &mouse);
    ASSERT_EQ(mouse.address(), 2);

    size_t from = log_size();
    sim::apm_event(APM_SYS_SUSPEND);
    sim::apm_event(APM_SYS_SUSPEND);
    // Equality with from makes the message the very first line after the mark: the first suspend
    // logged nothing, and the second one is the extra event.
    EXPECT_EQ(find_line("<7>ohci: received extra suspend event", from), from);
    hc->lose_power();
    sim::run_jiffies(10);
    sim::apm_event(APM_NORMAL_RESUME);
    sim::run_jiffies(400);
    // The old devices are disconnected, the new root hub starts at 1 again,
    // and the mouse still plugged in is found anew.
    expect_in_order({"USB disconnect on device 1", "USB disconnect on device 2",
                     "USB new device connect, assigned device number 1",
                     "USB root hub: adr:        0 cmd(       8): ffffff80 6 0 1 0 0 8 0 ; ",
                     "USB hub found", "hub: port 1 connection change",
                     "USB new device connect, assigned device number 2", "USB mouse found"},
                    from);
    EXPECT_TRUE(hc->operational());

    // Hot-plug still works after the resume.
    sim::BootKeyboard kb;
    from = log_size();
    plug(2, &kb);
    expect_in_order({"hub: port 2 connection change", "USB new device connect, assigned device number 3",
                     "<6>USB HID boot protocol keyboard detected."},
                    from);
    // Shows that interrupt transfers run again after the resume, not only the control requests
    // used by enumeration.
    ASSERT_TRUE(key_reaches_console(kb));

    from = log_size();
    sim::apm_event(APM_NORMAL_RESUME);
    EXPECT_EQ(find_line("<7>ohci: received bogus resume event", from), from);
}

// Here the controller keeps its power, so no port sees a real unplug, and yet both devices must be
// set up from the start.
TEST_F(UsbStackTest, DevicesThatKeptPowerThroughASuspendAreFoundAgain) {
    boot();
    load();
    sim::BootMouse mouse;
    sim::BootKeyboard kb;
    plug(1, &mouse);
    plug(2, &kb);
    // The controller was not switched off: its ports still see the devices
    // when the driver starts it over, and report them connected anew.
    size_t from = log_size();
    sim::apm_event(APM_SYS_SUSPEND);
    sim::apm_event(APM_NORMAL_RESUME);
    sim::run_jiffies(400);
    expect_in_order({"USB disconnect on device 2", "USB disconnect on device 3",
                     "USB new device connect, assigned device number 1", "USB hub found",
                     "hub: port 1 connection change", "USB mouse found",
                     "hub: port 2 connection change", "<6>USB HID boot protocol keyboard detected."},
                    from);
    // The numbers come out as before: the old ones went back to the bus, the root hub takes 1
    // again, and the ports are then served in order.
    EXPECT_EQ(mouse.address(), 2);
    EXPECT_EQ(kb.address(), 3);
    ASSERT_TRUE(key_reaches_console(kb));
}

// A resume at any moment of a hub's and its keyboard's enumeration: the bus
// is set up anew only once khubd has finished with the devices it was
// working on, so it never finds one freed under it; both are found again.
TEST_F(UsbStackTest, AResumeWhileKhubdEnumeratesWaitsForIt) {
    // Each pass moves the resume one jiffy later, from 0 to 40, so that it falls into different
    // steps of the enumeration. A fresh machine per pass keeps the passes independent.
    for (long delay = 0; delay <= 40; delay++) {
        SCOPED_TRACE("resume " + std::to_string(delay) + " jiffies after the plug");
        boot();
        load();
        sim::UsbHub hub(4);
        sim::BootKeyboard kb;
        hub.attach(3, &kb);
        plug(1, &hub, delay);
        size_t from = log_size();
        sim::apm_event(APM_SYS_SUSPEND);
        sim::apm_event(APM_NORMAL_RESUME);
        sim::run_jiffies(400);
        expect_in_order({"USB disconnect on device 1",
                         "USB new device connect, assigned device number 1",
                         "hub: port 1 connection change", "hub: 4-ports detected",
                         "hub: port 3 connection change",
                         "<6>USB HID boot protocol keyboard detected."},
                        from);
        EXPECT_NE(hub.address(), 0);
        EXPECT_NE(kb.address(), 0);
        EXPECT_TRUE(key_reaches_console(kb));
        // The key is released before the stop, so that no repeat is pending during the teardown.
        kb.keys(0, {});
        sim::run_jiffies(20);
        stop();
        // The first failing delay ends the test; SCOPED_TRACE has already named it in the message.
        if (HasFailure())
            return;
        // The controller handle goes before the machine, and both go within the pass, while hub
        // and kb still exist.
        hc.reset();
        machine.reset();
    }
}
