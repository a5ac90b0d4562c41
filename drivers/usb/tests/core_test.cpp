// Unit tests of the USB core that need no controller: device numbers and
// configuration parsing.
#include "core_harness.h"
#include "klog_match.hpp"

#include "sim/kernel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Checks the core through its harness: number allocation, descriptor parsing and the order in
// which drivers are asked. The tests run on a simulated machine, compare return values and log
// lines, and end by requiring that no allocation is left over.
TEST(UsbCore, DeviceNumbersRunOutAt127AndAreReusedLowestFirst) {
    sim::Machine m;
    std::vector<int> numbers(130), devnums(130);
    EXPECT_EQ(harness_connect(128, numbers.data(), devnums.data(), -1), 0)
        << "bit 0 is never handed out, so the map is not all ones";
    for (int i = 0; i < 127; i++) {
        EXPECT_EQ(numbers[size_t(i)], i + 1);
        EXPECT_EQ(devnums[size_t(i)], i + 1);
    }
    // Indexes 0 to 126 used up numbers 1 to 127; the device at index 127 finds none free.
    EXPECT_GE(numbers[127], 128);
    EXPECT_EQ(devnums[127], 0) << "the 128th device keeps its number";

    // Index 4 holds number 5. Once it is disconnected, the eleventh connect, recorded at index 10,
    // gets 5 back instead of 11.
    harness_connect(10, numbers.data(), devnums.data(), 4);
    EXPECT_EQ(numbers[10], 5);
    EXPECT_TRUE(klog_has("USB disconnect on device 5"));
    EXPECT_TRUE(sim::leftovers().empty());
}

TEST(UsbCore, ParsingCases) {
    struct Case {
        const char *name;
        std::vector<unsigned char> bytes;
        int nconfigs;
        int result;
        std::vector<std::string> lines;
    };
    // The third byte of a configuration is the low byte of its total length: 12 + 9 + 7 = 28 in
    // the first row. "Found" lines print type, then length, so 02:0C is a configuration descriptor
    // of 12 bytes. A descriptor cut short still gives result 0; no configuration, or nine, gives
    // -1.
    const Case cases[] = {
        {"oversized configuration descriptor",
         {12, 2, 28, 0, 1, 1, 0, 0x80, 0, 0xaa, 0xbb, 0xcc, 9, 4, 0, 0, 1, 3, 1, 2, 0, 7, 5, 0x81, 3, 8, 0, 10},
         1, 0, {"bug: oversized descriptor.", "Found 02:0C", "Found 05:07", "  bLength             =   12 (!!!)"}},
        {"class-specific descriptors after interface and endpoint",
         {9, 2, 32, 0, 1, 1, 0, 0x80, 0, 9, 4, 0, 0, 1, 1, 2, 0, 0, 4, 0x24, 1, 2, 7, 5, 0x01, 1, 64, 0, 1, 3, 0x25, 1},
         1, 0, {"Found 04:09", "Found 05:07", "Short descriptor."}},
        {"descriptor running past the data", {9, 2, 18, 0, 1, 1, 0, 0x80, 0, 20, 4, 0, 0, 0, 0, 0, 0, 0}, 1, 0,
         {"Short descriptor."}},
        {"no configuration at all", {}, 1, -1, {}},
        {"nine configurations", {9, 2, 9, 0, 0, 1, 0, 0x80, 0}, 9, -1, {"<4>usb: too many configurations."}},
        {"endpoint of another type is skipped",
         {9, 2, 25, 0, 1, 1, 0, 0x80, 0, 9, 4, 0, 0, 1, 0xff, 0, 0, 0, 4, 0x30, 1, 2, 7, 5, 0x02},
         1, 0, {"Expected descriptor 05/07, got 30/04 - skipping", "   3 02"}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        sim::Machine m;
        EXPECT_EQ(harness_parse(c.bytes.data(), int(c.bytes.size()), c.nconfigs), c.result);
        for (auto &l : c.lines)
            EXPECT_TRUE(klog_has(l)) << "missing log line: " << l;
        EXPECT_TRUE(sim::leftovers().empty());
    }
}

TEST(UsbCore, TheDriverRegisteredLastIsAskedFirst) {
    sim::Machine m;
    // Registration went m, k, h, a. As all four decline, the whole reversed list shows up and the
    // device is logged as unknown.
    EXPECT_STREQ(harness_probe_order(), "ahkm");
    EXPECT_TRUE(klog_has("Unknown new USB device:"));
    EXPECT_TRUE(sim::leftovers().empty());
}
