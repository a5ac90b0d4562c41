// lptsniff against a simulated IEEE 1284 peripheral in a simulated port
// space: the printed record or failure line for each device, and the exact
// register steps and pauses on the space's virtual clock.
#include "ieee1284.h"
#include "lpt_fixtures.h"
#include "lptsniff.h"
#include "probe_run.h"
#include "simports.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using lptfix::deviceId;
using lptfix::lptText;
using qnportio::PortAccess;
using qnportio::SimIeee1284Peripheral;
using qnportio::SimPortSpace;

using LptRun = probetest::Run;

LptRun runLptsniff(SimPortSpace &space, std::vector<std::string> args) {
    return probetest::runMain("lptsniff", std::move(args), [&space](int argc, char **argv, FILE *out, FILE *err) {
        return lptsniff_main(argc, argv, space, out, err);
    });
}

// A port space with the three device files and, unless `behaviour` is
// null, a peripheral on the port at `base`.
struct Bench {
    SimPortSpace space;
    std::unique_ptr<SimIeee1284Peripheral> printer;
    explicit Bench(const SimIeee1284Peripheral::Behaviour *behaviour, uint16_t base = 0x378) {
        for (const char *node : {"/dev/lp0", "/dev/lp1", "/dev/lp2"})
            space.add_node(node);
        if (behaviour) {
            printer = std::make_unique<SimIeee1284Peripheral>(*behaviour);
            space.attach(*printer, base, 3);
        }
    }
    int count(PortAccess::Kind kind) const {
        int n = 0;
        for (const PortAccess &a : space.accesses())
            n += a.kind == kind;
        return n;
    }
    bool allPermitted() const {
        for (const PortAccess &a : space.accesses())
            if (!a.permitted)
                return false;
        return true;
    }
};

SimIeee1284Peripheral::Behaviour printerWith(const std::string &text) {
    SimIeee1284Peripheral::Behaviour b;
    b.device_id = deviceId(text);
    return b;
}

void expectFailure(const LptRun &r, const std::string &port) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ERROR - could not probe port " + port + "\n");
}

// A nibble of 0 as the host reads it: the host-ready edge, nAck low, the
// status read and the acknowledging edge, nAck high.
const std::string ZERO_NIBBLE =
        "inb 0x37a = 0x4\n"
        "outb 0x37a 0x6\n"
        "inb 0x379 = 0x80\n"
        "sleep 1000\n"
        "inb 0x379 = 0x80\n"
        "inb 0x37a = 0x6\n"
        "outb 0x37a 0x4\n"
        "inb 0x379 = 0xc0\n"
        "sleep 1000\n";

// The Device ID of a printer that answers at once: every register step of
// the negotiation, of the first byte's two nibbles and of the termination.
TEST(Lptsniff, DeviceIdWithItsRegisterSteps) {
    auto b = printerWith("MFG:Acme;MDL:X1;");
    Bench bench(&b);
    LptRun r = runLptsniff(bench.space, {"/dev/lp1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, lptText("/dev/lp1", {{"MFG", "Acme"}, {"MDL", "X1"}}));
    EXPECT_EQ(bench.printer->requested(), 4);
    EXPECT_EQ(bench.printer->nibbles_sent(), 2 * 18);
    EXPECT_TRUE(bench.allPermitted());

    std::string text = bench.space.text();
    const std::string negotiation =
        std::string("open /dev/lp1 = ok\n"
        "ioperm 0x378 8 on = 0\n"
        "outb 0x378 0x4\n"      // the request on the data lines
        "sleep 50\n"
        "inb 0x37a = 0xc\n"     // nSelectIn high
        "outb 0x37a 0x4\n"
        "inb 0x37a = 0x4\n"     // nAutoFd low
        "outb 0x37a 0x6\n"
        "inb 0x379 = 0xb8\n"    // nAck low, PError, Select, nFault high
        "sleep 1000\n"
        "inb 0x37a = 0x6\n"     // nStrobe low
        "outb 0x37a 0x7\n"
        "sleep 5000\n"
        "inb 0x37a = 0x7\n"     // nStrobe high
        "outb 0x37a 0x6\n"
        "sleep 50\n"
        "inb 0x37a = 0x6\n"     // nAutoFd high
        "outb 0x37a 0x4\n"
        "inb 0x379 = 0xc0\n"    // PError low: data; nFault low, nAck high
        "sleep 1000\n") +
        // The first byte, 0x00: two nibbles.
        ZERO_NIBBLE + ZERO_NIBBLE +
        "inb 0x379 = 0xc0\n";   // nFault low: more to come
    EXPECT_EQ(text.substr(0, negotiation.size()), negotiation);
    const std::string termination =
        "inb 0x379 = 0xd8\n"    // after the last byte nFault is high: done
        "inb 0x37a = 0x4\n"     // nAutoFd high, nSelectIn low
        "outb 0x37a 0xc\n"
        "inb 0x379 = 0x18\n"    // Busy, nAck low
        "sleep 1000\n"
        "inb 0x37a = 0xc\n"     // nAutoFd low
        "outb 0x37a 0xe\n"
        "inb 0x379 = 0xd8\n"    // not Busy
        "sleep 1000\n"
        "inb 0x37a = 0xe\n"     // back to rest
        "outb 0x37a 0xc\n"
        "ioperm 0x378 8 off = 0\n";
    ASSERT_GE(text.size(), termination.size());
    EXPECT_EQ(text.substr(text.size() - termination.size()), termination);
    // The device file is left open: the program ends next.
    EXPECT_EQ(bench.count(PortAccess::Close), 0);
}

// A peripheral slower than the first status read: the waits poll it every
// millisecond and the result is the same.
TEST(Lptsniff, SlowPeripheralIsPolled) {
    auto b = printerWith("MFG:Acme;MDL:X1;");
    b.answer_us = 2500;
    Bench bench(&b);
    LptRun r = runLptsniff(bench.space, {"/dev/lp1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, lptText("/dev/lp1", {{"MFG", "Acme"}, {"MDL", "X1"}}));
}

// Neither an old printer nor an empty port answers the negotiation: 21
// status reads 1 ms apart, then the host gives up, puts the lines back and
// drops its rights.
TEST(Lptsniff, NoAnswerWithinAbout21Ms) {
    SimIeee1284Peripheral::Behaviour old;
    old.negotiates = false;
    const SimIeee1284Peripheral::Behaviour *devices[] = {&old, nullptr};
    for (const SimIeee1284Peripheral::Behaviour *b : devices) {
        Bench bench(b);
        LptRun r = runLptsniff(bench.space, {"/dev/lp1"});
        expectFailure(r, "/dev/lp1");
        const std::vector<PortAccess> &a = bench.space.accesses();
        int reads = 0, sleeps = 0;
        long long first = -1, last = -1;
        for (const PortAccess &x : a) {
            if (x.kind == PortAccess::In8 && x.port == 0x379) {
                reads++;
                if (first < 0)
                    first = x.at_us;
                last = x.at_us;
            }
            if (x.kind == PortAccess::Sleep && x.value == 1000)
                sleeps++;
        }
        EXPECT_EQ(reads, 21);
        EXPECT_EQ(sleeps, 20);
        EXPECT_EQ(last - first, 20 * 1000 + 20);  // the pauses and one microsecond a read
        ASSERT_GE(a.size(), 4u);
        EXPECT_EQ(qnportio::portio_describe(a[a.size() - 3]), b ? "inb 0x37a = 0x6" : "inb 0x37a = 0xff");
        EXPECT_EQ(qnportio::portio_describe(a[a.size() - 2]), b ? "outb 0x37a 0xc" : "outb 0x37a 0xfd");
        EXPECT_EQ(qnportio::portio_describe(a.back()), "ioperm 0x378 8 off = 0");
    }
}

// Peripherals that go silent part-way, and what the parse makes of the bytes
// that came: a peripheral answers twice in the negotiation and twice for
// each nibble (four times a byte).
TEST(Lptsniff, HandshakeBrokenPartWay) {
    struct Case {
        const char *what;
        long answers;
        int status;
        std::vector<lptfix::Field> fields;
    } cases[] = {
        {"after the negotiation's first answer", 1, 0, {}},
        {"inside the length field", 2 + 4 * 1 + 1, 0, {}},
        {"inside the first value", 2 + 4 * 8 + 1, 0, {{"MFG", ""}}},
        {"right after the first pair", 2 + 4 * 11 + 1, 0, {{"MFG", "Acme"}}},
        {"inside the second key", 2 + 4 * 13 + 1, 1, {}},
    };
    for (const Case &c : cases) {
        auto b = printerWith("MFG:Acme;MDL:X1;");
        b.answers = c.answers;
        Bench bench(&b);
        LptRun r = runLptsniff(bench.space, {"/dev/lp1"});
        if (c.status == 0) {
            EXPECT_EQ(r.status, 0) << c.what;
            EXPECT_EQ(r.out, lptText("/dev/lp1", c.fields)) << c.what;
        } else {
            expectFailure(r, "/dev/lp1");
        }
        EXPECT_EQ(bench.space.accesses().back().kind, PortAccess::Ioperm) << c.what;
    }
}

// A key whose ":" never came is text without ":": the probe fails.
TEST(Lptsniff, KeyWithoutColonFails) {
    for (const char *text : {"MFG:Acme;junk", "MFG:Acme;MDL", "nothing at all"}) {
        auto b = printerWith(text);
        Bench bench(&b);
        expectFailure(runLptsniff(bench.space, {"/dev/lp1"}), "/dev/lp1");
        EXPECT_EQ(bench.space.accesses().back().kind, PortAccess::Ioperm) << text;
    }
}

TEST(Lptsniff, LastPairWithoutSemicolonHasNoValue) {
    auto b = printerWith("MFG:Acme;MDL:X1");
    Bench bench(&b);
    LptRun r = runLptsniff(bench.space, {"/dev/lp1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, lptText("/dev/lp1", {{"MFG", "Acme"}, {"MDL", ""}}));
}

// Empty keys and values, and a value holding ":", are kept as they came.
TEST(Lptsniff, OddPairsAreKept) {
    auto b = printerWith(":x;K:;CMD:PCL:PJL;");
    Bench bench(&b);
    LptRun r = runLptsniff(bench.space, {"/dev/lp1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, lptText("/dev/lp1", {{"", "x"}, {"K", ""}, {"CMD", "PCL:PJL"}}));
}

// More than 256 bytes: the ID is read to its end, the first 256 bytes are
// stored, and the parse ends with them (the value cut there becomes a field
// without value).
TEST(Lptsniff, DeviceIdOver256Bytes) {
    std::string text = "MFG:Acme;DES:" + std::string(300, 'x') + ";";
    auto b = printerWith(text);
    Bench bench(&b);
    LptRun r = runLptsniff(bench.space, {"/dev/lp1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, lptText("/dev/lp1", {{"MFG", "Acme"}, {"DES", ""}}));
    EXPECT_EQ(bench.printer->nibbles_sent(), 2 * static_cast<long>(text.size() + 2));

    // Exactly full: the last pair ends at the last byte stored.
    std::string full = "MFG:Acme;DES:" + std::string(256 - 2 - 14, 'y') + ";";
    ASSERT_EQ(full.size() + 2, 256u);
    auto b2 = printerWith(full + "MDL:X1;");
    Bench bench2(&b2);
    LptRun r2 = runLptsniff(bench2.space, {"/dev/lp1"});
    EXPECT_EQ(r2.status, 0);
    EXPECT_EQ(r2.out, lptText("/dev/lp1", {{"MFG", "Acme"}, {"DES", std::string(256 - 2 - 14, 'y')}}));
}

// A peripheral that answers every nibble and never raises nFault is
// stopped at the length its first two bytes announce (counting themselves),
// beyond the buffer too, up to the 65,535 bytes two length bytes can
// announce; one that ends sooner ends the reading as before. Each would
// otherwise be read for ever: here it goes silent after 70,000 bytes, so
// that a reader that does not stop shows as a wrong count.
TEST(Lptsniff, ReadingStopsAtTheAnnouncedLength) {
    auto raw = [](unsigned length, const std::string &text) {
        return std::string(1, static_cast<char>(length >> 8)) + static_cast<char>(length & 0xFF) + text;
    };
    const std::string des(300, 'x');
    struct Case {
        const char *what;
        std::string id;
        bool endless;
        long nibbles;
        std::vector<lptfix::Field> fields;
    } cases[] = {
        {"endless, length 11", deviceId("MFG:Acme;"), true, 2 * 11, {{"MFG", "Acme"}}},
        {"endless, length 0", raw(0, "MFG:Acme;"), true, 2 * 2, {}},
        {"endless, length 1", raw(1, "MFG:Acme;"), true, 2 * 2, {}},
        {"endless, length beyond the buffer", raw(600, "MFG:Acme;DES:" + des + ";"), true, 2 * 600,
         {{"MFG", "Acme"}, {"DES", ""}}},
        {"endless, longest length", raw(0xFFFF, "MFG:Acme;DES:" + des + ";"), true, 2 * 0xFFFF,
         {{"MFG", "Acme"}, {"DES", ""}}},
        {"sends more than it announces", raw(11, "MFG:Acme;MDL:X1;"), false, 2 * 11, {{"MFG", "Acme"}}},
        {"announces more than it sends", raw(64, "MFG:Acme;MDL:X1;"), false, 2 * 18,
         {{"MFG", "Acme"}, {"MDL", "X1"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SimIeee1284Peripheral::Behaviour b;
        b.device_id = c.id;
        b.endless = c.endless;
        b.answers = 2 + 4 * 70000;
        Bench bench(&b);
        LptRun r = runLptsniff(bench.space, {"/dev/lp1"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, lptText("/dev/lp1", c.fields));
        EXPECT_EQ(bench.printer->nibbles_sent(), c.nibbles);
        // The transfer was ended by the host, as always.
        EXPECT_EQ(bench.space.accesses().back().kind, PortAccess::Ioperm);
    }
}

// Only the first 8 characters name the port, and which port it is.
TEST(Lptsniff, PathRule) {
    struct Case {
        const char *arg;
        uint16_t base;
        const char *printed;
    } cases[] = {
        {"/dev/lp0x", 0x3BC, "/dev/lp0"},
        {"/dev/lp0", 0x3BC, "/dev/lp0"},
        {"/dev/lp2", 0x278, "/dev/lp2"},
        {"/dev/lp1/anything", 0x378, "/dev/lp1"},
    };
    for (const Case &c : cases) {
        auto b = printerWith("MFG:Acme;");
        Bench bench(&b, c.base);
        LptRun r = runLptsniff(bench.space, {c.arg});
        EXPECT_EQ(r.status, 0) << c.arg;
        EXPECT_EQ(r.out, lptText(c.printed, {{"MFG", "Acme"}})) << c.arg;
    }
}

// Not a parallel port, no device file, no port rights: the failure line,
// and no register is touched.
TEST(Lptsniff, PortsThatCannotBeProbed) {
    auto b = printerWith("MFG:Acme;");
    for (const char *arg : {"/dev/lp3", "/dev/lp", "/dev/ttyS0", "", "/DEV/LP1"}) {
        Bench bench(&b);
        expectFailure(runLptsniff(bench.space, {arg}), arg);
        EXPECT_TRUE(bench.space.accesses().empty()) << arg;
    }

    SimPortSpace bare;  // no device files at all
    expectFailure(runLptsniff(bare, {"/dev/lp1"}), "/dev/lp1");
    ASSERT_EQ(bare.accesses().size(), 1u);
    EXPECT_EQ(bare.accesses()[0].kind, PortAccess::Open);

    Bench refused(&b);
    refused.space.refuse_ioperm(EPERM);
    expectFailure(runLptsniff(refused.space, {"/dev/lp1"}), "/dev/lp1");
    EXPECT_EQ(refused.space.text(),
              "open /dev/lp1 = ok\n"
              "ioperm 0x378 8 on = -1\n"
              "close = 0\n");
}

TEST(Lptsniff, Usage) {
    SimPortSpace space;
    LptRun r = runLptsniff(space, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Usage:   lptsniff <port dev>\n   where  <port dev> is /dev/lp[012]\n\n");
    EXPECT_TRUE(space.accesses().empty());
}

// The parse on its own: it never reads past what was stored.
TEST(LptsniffParse, StoredBytesOnly) {
    struct Case {
        std::string bytes;
        size_t stored;
        int result;
        size_t fields;
    } cases[] = {
        {"", 0, 0, 0},
        {"\x00", 1, 0, 0},
        {std::string("\x00\x05", 2), 2, 0, 0},
        {std::string("\x00\x09K:V;", 6), 6, 0, 1},
        {std::string("\x00\x09K:V;", 6), 5, 0, 1},   // cut before the ";": no value
        {std::string("\x00\x09K:V;", 6), 3, -1, 0},  // only "K": no ":"
        {std::string("\x00\x09K:V;A:B;", 10), 8, 0, 2},
    };
    for (const Case &c : cases) {
        // Exactly the stored bytes on the heap, so a read beyond them shows.
        std::vector<unsigned char> buf(c.bytes.begin(), c.bytes.begin() + static_cast<long>(c.stored));
        HwsiftPtr record(hwsift_new());
        EXPECT_EQ(parse_device_id(record.get(), buf.data(), buf.size()), c.result) << c.stored;
        if (c.result == 0) {
            EXPECT_EQ(record->fields.size(), c.fields) << c.stored;
        }
    }
}

}  // namespace
