// Hostile and broken devices: clean refusal with the documented log lines,
// no corruption, and a bus that still works for the next device.
#include "fixture.hpp"

extern "C" {
#include <linux22/sched.h>
}

using sim::Bytes;

namespace {

// Plugs faulty or unusual devices into the simulated controller and checks the log, the addresses
// and whether later devices still work. The table-driven tests boot and load a new machine for
// each row, then stop it and drop the controller and machine before the row's device objects go
// out of scope. The log position is taken just before each action, so that lines from start-up or
// an earlier step cannot satisfy a check. The remaining tests boot once and leave the stop, with
// its leftover check, to TearDown.
Bytes vendor_device(uint8_t nconfigs) { return sim::device_descriptor(0xff, 0x1234, 0x5678, 8, nconfigs); }

// The value becomes bConfigurationValue, so tables with several configurations can number them
// from 1. The vendor class 0xff leaves the device without a driver, which makes the core dump it
// as unknown.
Bytes simple_config(uint8_t value) {
    return sim::join_config({sim::config_descriptor(1, value, 0),
                             sim::interface_descriptor(0, 0, 1, 0xff, 0, 0),
                             sim::endpoint_descriptor(0x81, 2, 64, 0)});
}

}  // namespace

TEST_F(UsbStackTest, DevicesThatFailTheFirstDescriptorReadAreGivenUp) {
    struct Case {
        const char *name;
        void (*setup)(sim::UsbDevice &);
        const char *bus_error;  // line of the first failed TD, or "" for time-outs
    };
    const Case cases[] = {
        {"stall", [](sim::UsbDevice &d) { d.stall_control = true; }, "******* USB BUS error 4 @ep 40"},
        {"silent", [](sim::UsbDevice &d) { d.dead = true; }, "******* USB BUS error 5 @ep 40"},
        {"endless NAK", [](sim::UsbDevice &d) { d.nak_forever = true; }, ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        boot();
        load();
        sim::RawDevice bad(vendor_device(1), {simple_config(1)});
        c.setup(bad);
        size_t from = log_size();
        // Twice the default wait, because all five attempts and the pauses between them must be
        // over before the log is checked.
        plug(1, &bad, 300);
        EXPECT_EQ(count_lines("get_descriptor failed, waiting", from), 5u);
        expect_in_order({"USB new device connect, assigned device number 2", "giving up"}, from);
        // A device that answers NAK forever ends in time-outs and has no bus error line to look
        // for, hence the empty string.
        if (*c.bus_error) {
            EXPECT_NE(find_line(c.bus_error, from), std::string::npos);
        }

        // It stays in its slot until unplugged; then the bus works as before
        // and its number was not lost.
        from = log_size();
        unplug(1);
        // Reported as device 0, not 2: the record gave its number up when enumeration failed. The
        // keyboard plugged in next must therefore get 2 again.
        EXPECT_NE(find_line("USB disconnect on device 0", from), std::string::npos);
        sim::BootKeyboard kb;
        from = log_size();
        plug(2, &kb);
        expect_in_order({"USB new device connect, assigned device number 2",
                         "<6>USB HID boot protocol keyboard detected."},
                        from);
        stop();
        // The controller goes first, while the machine it was installed on and the devices
        // attached to it still exist. With both pointers empty, TearDown has nothing left to do
        // after the last row.
        hc.reset();
        machine.reset();
    }
}

// A device given up on, or one that refused its address, still sits at the
// default address; its port is switched off, so that the next device set up
// there is not mistaken for it.
TEST_F(UsbStackTest, ADeviceGivenUpOnKeepsOutOfTheNextEnumeration) {
    struct Case {
        const char *name;
        void (*setup)(sim::UsbDevice &);
        const char *ends;
    };
    // The first three rows fail at the first descriptor read; the last one gets past it and
    // refuses its address. The key 0x0500 carries request 5, SET_ADDRESS, in its high byte.
    const Case cases[] = {
        {"stall", [](sim::UsbDevice &d) { d.stall_control = true; }, "giving up"},
        {"silent", [](sim::UsbDevice &d) { d.dead = true; }, "giving up"},
        {"endless NAK", [](sim::UsbDevice &d) { d.nak_forever = true; }, "giving up"},
        {"stalled SET_ADDRESS", [](sim::UsbDevice &d) { d.stall_requests[0x0500] = true; },
         "Unable to set address"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        boot();
        load();
        sim::RawDevice bad(vendor_device(1), {simple_config(1)});
        c.setup(bad);
        size_t from = log_size();
        plug(1, &bad, 300);
        expect_in_order({"USB new device connect, assigned device number 2", c.ends}, from);
        // Bit 0 of the port status is the connection, bit 1 the enable.
        EXPECT_EQ(hc->port_status(1) & 0x3, 0x1u) << "connected, not enabled";

        sim::BootKeyboard kb;
        from = log_size();
        plug(2, &kb);
        expect_in_order({"USB new device connect, assigned device number 2",
                         "<6>USB HID boot protocol keyboard detected."},
                        from);
        // The bad device is still plugged in here, unlike in the test above. Address 2 on the
        // keyboard and 0 on the bad device show that SET_ADDRESS reached the keyboard alone.
        EXPECT_EQ(kb.address(), 2);
        EXPECT_EQ(bad.address(), 0);

        // Unplugged, it leaves its slot as any other device.
        from = log_size();
        unplug(1);
        EXPECT_NE(find_line("USB disconnect on device 0", from), std::string::npos);
        stop();
        hc.reset();
        machine.reset();
    }
}

// The device holds back its answer until the first request has timed out. That answer then arrives
// with nobody waiting for it, and a later attempt must still bring the mouse up.
TEST_F(UsbStackTest, LateAnswerAfterTheTimeoutTouchesNoWaiter) {
    boot();
    load();
    sim::BootMouse slow;
    slow.nak_after_first_setup_us = 150000;  // answers after the first request gave up
    size_t from = log_size();
    plug(1, &slow, 300);
    // Proves that a time-out really happened; without it the test could pass on an ordinary
    // enumeration.
    EXPECT_GE(count_lines("get_descriptor failed, waiting", from), 1u);
    EXPECT_NE(find_line("USB mouse found", from), std::string::npos);
    EXPECT_EQ(slow.configuration(), 1);
}

TEST_F(UsbStackTest, ConfigurationLimits) {
    struct Case {
        const char *name;
        Bytes device;
        std::vector<Bytes> configs;
        std::vector<std::string> lines;
        bool enumerated;
    };
    // Most limits are tested in pairs, one past the limit and exactly at it: 9 and 8
    // configurations, 33 and 32 interfaces, 33 and 32 endpoints.
    std::vector<Bytes> nine, eight;
    for (uint8_t i = 1; i <= 9; i++)
        nine.push_back(simple_config(i));
    eight.assign(nine.begin(), nine.begin() + 8);
    std::vector<Bytes> many_ifaces{sim::config_descriptor(33, 1, 0)};
    for (uint8_t i = 0; i < 33; i++)
        many_ifaces.push_back(sim::interface_descriptor(i, 0, 0, 0xff, 0, 0));
    std::vector<Bytes> ok_ifaces{sim::config_descriptor(32, 1, 0)};
    for (uint8_t i = 0; i < 32; i++)
        ok_ifaces.push_back(sim::interface_descriptor(i, 0, 0, 0xff, 0, 0));
    std::vector<Bytes> many_eps{sim::config_descriptor(1, 1, 0), sim::interface_descriptor(0, 0, 33, 0xff, 0, 0)};
    std::vector<Bytes> ok_eps{sim::config_descriptor(1, 1, 0), sim::interface_descriptor(0, 0, 32, 0xff, 0, 0)};
    // The addresses run from 0x81 to 0x8f and then wrap: i = 15 gives 0x81 again. Repeated
    // addresses are harmless here because the limit concerns the number of descriptors.
    for (uint8_t i = 0; i < 33; i++)
        many_eps.push_back(sim::endpoint_descriptor(uint8_t(0x81 + (i % 15)), 2, 64, 0));
    for (uint8_t i = 0; i < 32; i++)
        ok_eps.push_back(sim::endpoint_descriptor(uint8_t(0x81 + (i % 15)), 2, 64, 0));
    Bytes big = sim::join_config({sim::config_descriptor(1, 1, 0), sim::interface_descriptor(0, 0, 0, 0xff, 0, 0)});
    // Starts at 9 + 9 = 18 bytes and grows by 7 until it reaches 500 or more: 18 + 69 * 7 = 501,
    // the size the truncation message must name.
    while (big.size() < 500)
        big.insert(big.end(), {7, 0x42, 1, 2, 3, 4, 5});
    // The total length still says 18 after the padding, so it is rewritten low byte first: 501 is
    // 0x01f5, stored as f5 01.
    big[2] = uint8_t(big.size());
    big[3] = uint8_t(big.size() >> 8);
    // Two configurations where the second finds under 8 bytes of room.
    Bytes first = sim::join_config({sim::config_descriptor(1, 1, 0), sim::interface_descriptor(0, 0, 0, 0xff, 0, 0)});
    // Steps of 3 from 18 reach 396 exactly, after 126 rounds, so the resize below changes nothing.
    // Of the 400 bytes for all configurations, 4 are then left, too few for the 8 bytes first read
    // of the second one.
    while (first.size() < 396)
        first.insert(first.end(), {3, 0x42, 0});
    first.resize(396);
    first[2] = uint8_t(first.size());
    first[3] = uint8_t(first.size() >> 8);

    // Exceeding a limit has different results: too many configurations or interfaces refuse the
    // device, while too many endpoints or an overlong configuration are logged and the device is
    // still accepted. Rows marked enumerated list the "Unknown new USB device:" line themselves.
    // Counts in the dump are hexadecimal, so 32 interfaces appear as 20. The zero-length row would
    // never advance a parser that steps by bLength alone, so it has to stop with "Short
    // descriptor."
    const Case cases[] = {
        {"9 configurations", vendor_device(9), nine, {"<4>usb: too many configurations.", "Unable to get configuration"}, false},
        {"8 configurations", vendor_device(8), eight, {"Unknown new USB device:", "  Configurations: 8"}, true},
        {"33 interfaces", vendor_device(1), {sim::join_config(many_ifaces)}, {"<4>usb: too many interfaces.", "Unable to get configuration"}, false},
        {"32 interfaces", vendor_device(1), {sim::join_config(ok_ifaces)}, {"Unknown new USB device:", "  bNumInterfaces      =   20"}, true},
        {"33 endpoints", vendor_device(1), {sim::join_config(many_eps)}, {"<4>usb: too many endpoints.", "Unknown new USB device:"}, true},
        {"32 endpoints", vendor_device(1), {sim::join_config(ok_eps)}, {"Unknown new USB device:"}, true},
        {"config over 400 bytes", vendor_device(1), {big}, {"<6>usb: truncated DT_CONFIG (want 501).", "Unknown new USB device:"}, true},
        {"second config without room", vendor_device(2), {first, simple_config(2)}, {"Unable to get configuration"}, false},
        {"zero-length descriptor", vendor_device(1), {Bytes{9, 2, 18, 0, 1, 1, 0, 0x80, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0}}, {"Short descriptor.", "Unknown new USB device:"}, true},
        {"foreign descriptor", vendor_device(1),
         {sim::join_config({sim::config_descriptor(1, 1, 0), sim::interface_descriptor(0, 0, 1, 0xff, 0, 0),
                            Bytes{5, 0x41, 0xaa, 0xbb, 0xcc}, sim::endpoint_descriptor(0x81, 3, 8, 10)})},
         {"Expected descriptor 05/07, got 41/05 - skipping", "   0 05", "   1 41", "   2 aa", "   3 bb", "   4 cc",
          "Found 05:07", "Unknown new USB device:", "      bEndpointAddress    =   81 (in)",
          "      bmAttributes        =   03 (Interrupt)"},
         true},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        boot();
        load();
        sim::RawDevice dev(c.device, c.configs);
        size_t from = log_size();
        plug(1, &dev, 300);
        expect_in_order(c.lines, from);
        // A refused device must not get as far as the driver search, whose failure logs this line.
        if (!c.enumerated) {
            EXPECT_EQ(find_line("Unknown new USB device:", from), std::string::npos);
        }
        from = log_size();
        unplug(1);
        // Even a refused device is device 2 here: it had its address before its configurations
        // were read, and keeps the number until it is unplugged.
        EXPECT_NE(find_line("USB disconnect on device 2", from), std::string::npos);
        stop();
        hc.reset();
        machine.reset();
    }
}

TEST_F(UsbStackTest, UnknownDeviceIsDumped) {
    boot();
    load();
    sim::RawDevice dev(vendor_device(1), {simple_config(1)});
    size_t from = log_size();
    plug(1, &dev);
    // The total 0019 is hexadecimal for 25, the sum of the 9, 9 and 7 bytes in simple_config;
    // bLength is printed in decimal.
    expect_in_order({"Unknown new USB device:", "  USB version 1.10", "  Vendor:  1234", "  Product: 5678",
                     "  Configurations: 1", "  Device Class: 255", "    Vendor class", "Configuration:",
                     "  bLength             =    9", "  bDescriptorType     =   02",
                     "  wTotalLength        = 0019", "  bNumInterfaces      =   01",
                     "  bConfigurationValue =   01", "  iConfiguration      =   00",
                     "  bmAttributes        =   a0", "  MaxPower            =  100mA", "  Interface:",
                     "    bLength             =    9", "    bInterfaceClass     =   ff", "    Endpoint:",
                     "      bLength             =    7", "      bEndpointAddress    =   81 (in)",
                     "      bmAttributes        =   02 (Bulk)", "      wMaxPacketSize      = 0040",
                     "      bInterval           =   00"},
                    from);
}

// Port 9 is the first without a child slot. Its device must be reported and left at address 0,
// while the mouse on port 2 of the same hub comes up normally.
TEST_F(UsbStackTest, HubWithMorePortsThanChildSlots) {
    boot();
    load();
    sim::UsbHub hub(10);
    sim::BootMouse far, near;
    hub.attach(9, &far);
    hub.attach(2, &near);
    size_t from = log_size();
    plug(1, &hub, 500);
    // In a hub descriptor's removable bitmap bit 0 is reserved, so port 8 is the first bit of the
    // second byte. Ports 8 and 10 show that the second byte is read as well.
    expect_in_order({"hub: 10-ports detected", "hub:  port 8 is removable", "hub:  port 10 is removable"}, from);
    EXPECT_NE(find_line("hub: port 9 connection change", from), std::string::npos);
    EXPECT_NE(find_line("<4>hub: port 9 has no child slot, connect ignored", from), std::string::npos);
    EXPECT_NE(find_line("USB mouse found", from), std::string::npos);
    EXPECT_EQ(far.address(), 0);
    EXPECT_NE(near.address(), 0);
}

// The same limit on the controller's own ports: the ignored connect on port 9 must not keep port 3
// from working.
TEST_F(UsbStackTest, RootHubWithMorePortsThanChildSlots) {
    sim::OhciConfig cfg;
    cfg.ports = 10;
    boot(cfg);
    load();
    EXPECT_NE(find_line("hub: 10-ports detected"), std::string::npos);
    sim::BootMouse far, near;
    size_t from = log_size();
    plug(9, &far);
    EXPECT_NE(find_line("<4>hub: port 9 has no child slot, connect ignored", from), std::string::npos);
    plug(3, &near);
    EXPECT_NE(find_line("USB mouse found", from), std::string::npos);
}

TEST_F(UsbStackTest, UnpluggedHubDuringActivityLeavesNoDanglingRecords) {
    // Unplug and replug a hub with a keyboard behind it repeatedly while
    // the keyboard reports: every completion must find live records.
    boot();
    load();
    for (int round = 0; round < 3; round++) {
        sim::UsbHub hub(2);
        sim::BootKeyboard kb;
        hub.attach(1, &kb);
        plug(1, &hub, 300);
        for (int i = 0; i < 4; i++)
            kb.keys(0, {uint8_t(4 + i)});
        // Just 3 jiffies pass after four key changes, so that the hub is pulled out while its
        // keyboard is in use.
        sim::run_jiffies(3);
        unplug(1, 200);
    }
    // All rounds share one log, which is counted from the start: one removal per round makes
    // three.
    EXPECT_EQ(count_lines("<6>USB HID boot protocol keyboard removed."), 3u);
}

TEST_F(UsbStackTest, DisconnectWhileCompletionsComeAtEveryPoint) {
    // A port bounce makes khubd disconnect devices that are still there and
    // still polled; with the hardware running wherever the CPU lets
    // interrupts in, their endpoints complete in the middle of the
    // disconnect, and the records freed there must be out of their reach.
    boot();
    load();
    sim::UsbHub hub(2);
    sim::BootKeyboard kb;
    hub.attach(2, &kb);
    plug(1, &hub, 400);
    // Without an enumerated keyboard there would be no polled endpoint to race with, and the
    // rounds below would prove nothing.
    ASSERT_NE(kb.address(), 0);
    sim::stress_interrupt_points(true);
    for (int round = 0; round < 3; round++) {
        // Key codes stay within 4 to 23, and each round starts one further on: round 1 begins at 5
        // and wraps to 4 on its last step.
        for (int i = 0; i < 20; i++)
            kb.keys(0, {uint8_t(4 + (i + round) % 20)});
        size_t from = log_size();
        hc->bounce(1);
        // Detection of the keyboard is the last event of a bounce, so once it is logged the
        // disconnect and removal lines must be there too.
        ASSERT_TRUE(sim::run_until([&] { return find_line("<6>USB HID boot protocol keyboard detected.", from) !=
                                                std::string::npos; },
                                   800));
        // The hub is device 2 in every round, which also shows that its number is given back at
        // each disconnect.
        expect_in_order({"USB disconnect on device 2", "<6>USB HID boot protocol keyboard removed."}, from);
    }
    // Turned off before TearDown stops the module, so the stop runs under ordinary interrupt
    // timing.
    sim::stress_interrupt_points(false);
}
