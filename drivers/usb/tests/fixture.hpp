// Test fixture for usbstack on the simulated kernel: one machine with an
// OHCI controller, the module's start and stop, and kernel-log helpers.
#pragma once

#include "sim/kernel.hpp"
#include "sim/ohci.hpp"
#include "sim/usb.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

extern "C" {
int init_module(void);
void cleanup_module(void);
}

class UsbStackTest : public ::testing::Test {
protected:
    void TearDown() override;

    // Boots a machine with one controller (not yet started).
    void boot(const sim::OhciConfig &cfg = {});
    // init_module; then lets the root hub come up.
    void load(long settle_jiffies = 100);
    // The real stop: SIGINT to the root-hub thread, wait for its teardown,
    // then cleanup_module; checks that nothing is left.
    void stop();

    // Lines of the kernel log from index from on.
    std::vector<std::string> log_from(size_t from = 0) const;
    size_t log_size() const { return sim::klog().size(); }
    // Index of the first line equal to text at or after from; npos if none.
    size_t find_line(const std::string &text, size_t from = 0) const;
    size_t count_lines(const std::string &text, size_t from = 0) const;
    // Expects the lines to appear in this order (others may lie between).
    void expect_in_order(const std::vector<std::string> &lines, size_t from = 0) const;
    // Plugs a device into a root port and runs until khubd has handled it.
    void plug(int port, sim::UsbDevice *dev, long jiffies = 150);
    void unplug(int port, long jiffies = 150);
    // Presses A on the keyboard (and keeps it down): whether a scancode
    // reached the console within 20 jiffies.
    bool key_reaches_console(sim::BootKeyboard &kb);

    std::unique_ptr<sim::Machine> machine;
    std::unique_ptr<sim::OhciController> hc;
    bool loaded = false;
};
