// usbstack against an independent peer: QEMU's emulated OHCI controller,
// hub, mouse and keyboard, driven over qtest and QMP with the guest RAM
// shared as the kernel's memory. Skipped where qemu-system-x86_64 is absent.
#include "klog_match.hpp"
#include "sim/kernel.hpp"
#include "sim/qemu.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

extern "C" {
#include <linux22/fs.h>
#include <linux22/sched.h>
// Runs the module against QEMU's OHCI controller in one long test: enumeration, a key press, mouse
// input, hot-unplug and replug, then the stop. The stages share one machine and one log, so later
// ones rely on the devices found earlier. Guest memory has to become the kernel's arena before the
// machine is created, and is given up after the machine is destroyed.
int init_module(void);
void cleanup_module(void);
}

TEST(QemuPeer, EnumeratesHubKeyboardAndMouseAndDeliversInput) {
    if (std::system("command -v qemu-system-x86_64 > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "qemu-system-x86_64 is not installed";
    sim::QemuOhciPeer peer;
    sim::QemuOhciPeer::Options opt;
    opt.ports = 2;
    // Port 1.2 is port 2 of the hub on root port 1, so the keyboard is reached through a hub and
    // the mouse directly.
    opt.devices = {"usb-hub,id=hub,bus=ohci.0,port=1", "usb-kbd,id=kbd,bus=ohci.0,port=1.2",
                   "usb-mouse,id=mouse,bus=ohci.0,port=2"};
    std::string why;
    // An installed QEMU that does not start is a failure, not a skip, so a broken setup cannot
    // pass unnoticed.
    if (!peer.start(opt, &why))
        FAIL() << "QEMU is installed but could not serve as a peer: " << why;

    sim::use_shared_arena(peer.shared_base(), peer.shared_size(), peer.shared_bus());
    {
        sim::Machine machine;
        peer.install();
        ASSERT_EQ(init_module(), 0);
        // The result is ignored on purpose: after a time-out the checks below tell which device is
        // missing.
        sim::run_until([] { return klog_has("USB mouse found") &&
                                   klog_has("<6>USB HID boot protocol keyboard detected."); },
                       1500);
        EXPECT_EQ(klog_count("USB hub found"), 2u) << "the root hub and QEMU's hub";
        EXPECT_TRUE(klog_has("hub: 2-ports detected"));
        EXPECT_TRUE(klog_has("USB mouse found"));
        EXPECT_TRUE(klog_has("<6>USB HID boot protocol keyboard detected."));

        // A key press through QEMU's keyboard reaches the console as scancodes.
        sim::scancodes_clear();
        peer.qmp("{\"execute\":\"send-key\",\"arguments\":{\"keys\":[{\"type\":\"qcode\",\"data\":\"a\"}],"
                 "\"hold-time\":100}}");
        // Waits for two codes, the press and the release that follows the hold time.
        sim::run_until([] { return sim::scancodes().size() >= 2; }, 800);
        ASSERT_GE(sim::scancodes().size(), 2u);
        EXPECT_EQ(sim::scancodes()[0].code, 0x1e);
        EXPECT_EQ(sim::scancodes()[0].down, 1);
        // The release is taken from the end, so extra codes between press and release do not
        // matter.
        EXPECT_EQ(sim::scancodes().back().code, 0x1e);
        EXPECT_EQ(sim::scancodes().back().down, 0);

        // Mouse movement and a button through the misc device.
        int r;
        sim::OpenFile *f = sim::misc_open(32, &r);
        ASSERT_NE(f, nullptr) << r;
        peer.qmp("{\"execute\":\"input-send-event\",\"arguments\":{\"events\":["
                 "{\"type\":\"rel\",\"data\":{\"axis\":\"x\",\"value\":5}},"
                 "{\"type\":\"rel\",\"data\":{\"axis\":\"y\",\"value\":3}},"
                 "{\"type\":\"btn\",\"data\":{\"down\":true,\"button\":\"left\"}}]}}");
        sim::run_until([&] { return (sim::misc_poll(f) & POLLIN) != 0; }, 800);
        unsigned char pkt[3] = {};
        ASSERT_EQ(sim::misc_read(f, pkt, 3), 3);
        // The low three bits are the buttons; 1 is the left one alone.
        EXPECT_EQ(pkt[0] & 7, 1);
        EXPECT_EQ(pkt[1], 5);
        // A movement of 3 arrives as -3, which as a byte is 256 - 3 = 0xfd.
        EXPECT_EQ(pkt[2], 0xfd) << "y is inverted";
        sim::misc_release(f);

        // Hot-unplug and hot-plug on QEMU's side.
        size_t mice = klog_count("USB mouse found");
        peer.qmp("{\"execute\":\"device_del\",\"arguments\":{\"id\":\"mouse\"}}");
        // Presence is tested by opening the device; a successful open is released at once so that
        // polling keeps no file open.
        auto mouse_present = [] {
            int r;
            sim::OpenFile *m = sim::misc_open(32, &r);
            if (m)
                sim::misc_release(m);
            return m != nullptr;
        };
        EXPECT_TRUE(sim::run_until([&] { return !mouse_present(); }, 800))
            << "the mouse is still present after its unplug";
        peer.qmp("{\"execute\":\"device_add\",\"arguments\":{\"driver\":\"usb-mouse\","
                 "\"id\":\"mouse2\",\"bus\":\"ohci.0\",\"port\":\"2\"}}");
        EXPECT_TRUE(sim::run_until([&] { return klog_count("USB mouse found") > mice; }, 1500));

        // The real stop: the root-hub thread tears down; nothing is left.
        task_struct *t = sim::find_task("root-hub");
        ASSERT_NE(t, nullptr);
        int pid = t->pid;
        sim::kill(pid, SIGINT);
        EXPECT_TRUE(sim::run_until([&] { return !sim::task_alive(pid); }, 500));
        cleanup_module();
        for (auto &l : sim::leftovers())
            ADD_FAILURE() << "left after stop: " << l;
    }
    // Comes after the block, when the machine is gone, and before peer, which owns the memory, is
    // destroyed.
    sim::use_shared_arena(nullptr, 0, 0);
}
