// The mouse tools against a simulated PS/2 mouse on a simulated line: what
// each tool prints, every byte the mouse receives, the flushes and the
// one-second waits on the virtual clock.
#include "mousetools.h"
#include "probe_run.h"
#include "sim_devices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ToolRun = probetest::Run;

ToolRun runTool(const char *name, SerialLineIo &io, std::vector<std::string> args) {
    return probetest::runMain(name, std::move(args), [name, &io](int argc, char **argv, FILE *out, FILE *err) {
        return mouse_tool_main(*mouse_tool(name), argc, argv, io, out, err);
    });
}

std::string bytes(std::initializer_list<unsigned char> list) {
    return std::string(list.begin(), list.end());
}

// The bytes every reset sequence sends: disable, type, reset, type.
const std::string RESET_SENT = bytes({0xF5, 0xF2, 0xFF, 0xF2});
const std::string RESET_PRINTED =
    "<FA>device type=00(   0)\n"
    "<FA><AA>reset response=00(   0)\n"
    "<FA>device type=00(   0)\n";
const std::string WHEEL_BLOCK = bytes({0xF3, 0xC8, 0xF3, 0x64, 0xF3, 0x50});
const std::string ARM_BLOCKS = bytes({0xE6, 0xE8, 0x00, 0xE8, 0x03, 0xE8, 0x02, 0xE8, 0x01, 0xE6, 0xE8, 0x03,
                                      0xE8, 0x01, 0xE8, 0x02, 0xE8, 0x03,
                                      0xF6, 0xE6, 0xF4, 0xF3, 0x64, 0xE8, 0x03});

class MouseSim : public ::testing::Test {
protected:
    SimSerialLine *attach(SimPs2Mouse &mouse) {
        try {
            line_ = std::make_unique<SimSerialLine>(mouse);
        } catch (const std::runtime_error &) {
            return nullptr;
        }
        return line_.get();
    }
    ToolRun run(const char *tool) { return runTool(tool, *line_, {line_->port_path()}); }
    // What each flush dropped, in order.
    std::vector<std::string> flushed() const {
        std::vector<std::string> v;
        for (const SimLineEvent &e : line_->events())
            if (e.kind == SimLineEvent::Flush)
                v.push_back(e.bytes);
        return v;
    }
    std::unique_ptr<SimSerialLine> line_;
};

#define ATTACH(mouse) \
    if (!attach(mouse)) \
    GTEST_SKIP() << "no pseudo-terminals"

// Each tool's whole sequence: what the mouse heard, what the tool printed,
// and one virtual second for each query.
TEST_F(MouseSim, TheFourSequences) {
    struct Case {
        const char *tool;
        std::string sent;
        std::string printed;
        int queries;
    } cases[] = {
        {"mousident", bytes({0xF2}), "<FA>device type=00(   0)\n", 1},
        {"mousreset", RESET_SENT, RESET_PRINTED, 3},
        {"mouswhel", RESET_SENT + WHEEL_BLOCK + bytes({0xF2, 0xF2}),
         RESET_PRINTED + "<FA>device type=03(   3)\n<FA>device type=03(   3)\n", 5},
        {"mousarm", RESET_SENT + ARM_BLOCKS + bytes({0xF2, 0xF2}),
         RESET_PRINTED + "<FA>device type=08(   8)\n<FA>device type=08(   8)\n", 5},
    };
    for (const Case &c : cases) {
        SimPs2Mouse::Model model;
        model.extended_id = 0x08;
        SimPs2Mouse mouse(model);
        ATTACH(mouse);
        ToolRun r = run(c.tool);
        EXPECT_EQ(r.status, 0) << c.tool;
        EXPECT_EQ(r.err, "") << c.tool;
        EXPECT_EQ(r.out, c.printed) << c.tool;
        EXPECT_EQ(mouse.heard(), c.sent) << c.tool;
        EXPECT_EQ(line_->now(), 1000 * c.queries) << c.tool;
        EXPECT_EQ(line_->events().back().kind, SimLineEvent::Close) << c.tool;
    }
}

// The sends are single writes, and the flushes drop the acknowledgements
// that nobody reads.
TEST_F(MouseSim, BlocksAreSingleWritesAndFlushesDropTheirAnswers) {
    SimPs2Mouse mouse({});
    ATTACH(mouse);
    run("mouswhel");
    std::vector<std::string> writes;
    for (const SimLineEvent &e : line_->events())
        if (e.kind == SimLineEvent::HostSent)
            writes.push_back(e.bytes);
    EXPECT_EQ(writes, (std::vector<std::string>{bytes({0xF5}), bytes({0xF2}), bytes({0xFF}), bytes({0xF2}),
                                                 WHEEL_BLOCK, bytes({0xF2}), bytes({0xF2})}));
    EXPECT_EQ(flushed(), (std::vector<std::string>{bytes({0xFA}), "", std::string(6, '\xFA'), ""}));
}

// A mouse without the wheel stays a plain mouse after the switch.
TEST_F(MouseSim, MouseWithoutWheelStaysPlain) {
    SimPs2Mouse::Model model;
    model.wheel_id = 0;
    SimPs2Mouse mouse(model);
    ATTACH(mouse);
    ToolRun r = run("mouswhel");
    EXPECT_EQ(r.out, RESET_PRINTED + "<FA>device type=00(   0)\n<FA>device type=00(   0)\n");
}

// An acknowledgement and then nothing: the answer is the last byte read,
// 0xFA, a signed -6; a silent mouse prints that no answer came. Neither
// holds the tool longer than the wait for a byte.
TEST_F(MouseSim, ShortAndMissingAnswers) {
    struct Case {
        SimPs2Mouse::Answering answering;
        std::string printed;
    } cases[] = {
        {SimPs2Mouse::AcksTypeThenStops, "<FA>device type=FA(  -6)\n"},
        {SimPs2Mouse::Silent, "device type=none (no answer)\n"},
    };
    for (const Case &c : cases) {
        SimPs2Mouse::Model model;
        model.answering = c.answering;
        SimPs2Mouse mouse(model);
        ATTACH(mouse);
        ToolRun r = run("mousident");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.printed);
        EXPECT_EQ(line_->now(), 1000 + MOUSE_BYTE_WAIT_MS);
    }
}

// A device that sends acknowledgements (or self-test bytes) without end,
// as a flood or one every 200 ms: each query still ends within the wait for
// an answer and prints a bounded run of them, whose last byte is the
// answer. (The device stops after ten virtual minutes, so that a tool that
// would read for ever fails here instead of hanging.)
class Chatter : public SimDevice {
public:
    Chatter(std::function<unsigned char(uint64_t)> byte_at, int interval_ms)
        : stream_(std::move(byte_at), interval_ms) {}
    void advance(SimSerialLine &line, long long until_ms) override {
        stream_.advance(line, std::min(until_ms, kStopMs));
    }
    static constexpr long long kStopMs = 600 * 1000;

private:
    SimStreamDevice stream_;
};

TEST_F(MouseSim, EndlessAcknowledgementsEndEachQuery) {
    auto acks = [](uint64_t) { return static_cast<unsigned char>(0xFA); };
    auto selfTests = [](uint64_t) { return static_cast<unsigned char>(0xAA); };
    auto both = [](uint64_t i) { return static_cast<unsigned char>(i % 2 ? 0xAA : 0xFA); };
    struct Case {
        const char *what;
        std::function<unsigned char(uint64_t)> byte_at;
        int interval_ms;
        const char *tool;
        int queries;
    } cases[] = {
        {"a flood of FA", acks, 2, "mousident", 1},
        {"a flood of AA", selfTests, 2, "mousident", 1},
        {"FA and AA in turn", both, 3, "mousreset", 3},
        {"one FA every 200 ms", acks, 200, "mousident", 1},
        {"one FA every 200 ms, a whole wheel switch", acks, 200, "mouswhel", 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Chatter device(c.byte_at, c.interval_ms);
        line_.reset();
        try {
            line_ = std::make_unique<SimSerialLine>(device);
        } catch (const std::runtime_error &) {
            GTEST_SKIP() << "no pseudo-terminals";
        }
        ToolRun r = run(c.tool);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // Each query: one second's pause, at most the wait for an answer.
        EXPECT_LE(line_->now(), static_cast<long long>(c.queries) * (1000 + MOUSE_BYTE_WAIT_MS));
        // Each printed line: at most MOUSE_ACKS_MAX bytes in "<%02X>" form,
        // and the last byte read as the answer.
        size_t lines = 0, start = 0;
        for (size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1, lines++) {
            std::string line = r.out.substr(start, end - start);
            size_t printed = 0;
            while (line.compare(printed, 4, "<FA>") == 0 || line.compare(printed, 4, "<AA>") == 0)
                printed += 4;
            EXPECT_LE(printed, 4u * MOUSE_ACKS_MAX) << line.substr(0, 200);
            if (printed == 0) {
                ADD_FAILURE() << "no acknowledgement printed: " << line.substr(0, 200);
                continue;
            }
            std::string last = line.substr(printed - 3, 2);
            std::string answer = line.substr(printed);
            EXPECT_TRUE(answer == "device type=" + last + "(" + (last == "FA" ? "  -6" : " -86") + ")" ||
                        answer == "reset response=" + last + "(" + (last == "FA" ? "  -6" : " -86") + ")")
                << answer.substr(0, 200);
        }
        EXPECT_EQ(start, r.out.size()) << "a line without its end";
        EXPECT_EQ(lines, static_cast<size_t>(c.queries));
    }
}

TEST_F(MouseSim, DefaultDeviceIsDevMouse) {
    SimPs2Mouse mouse({});
    ATTACH(mouse);
    line_->add_alias("/dev/mouse");
    ToolRun r = runTool("mousident", *line_, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "<FA>device type=00(   0)\n");
    EXPECT_EQ(line_->events().front().bytes, "/dev/mouse");
}

// A device that does not open is reported, and nothing is printed as if
// it had answered.
TEST_F(MouseSim, DeviceThatCannotBeOpened) {
    SimPs2Mouse mouse({});
    ATTACH(mouse);
    for (const char *tool : {"mousident", "mousreset", "mouswhel", "mousarm"}) {
        ToolRun r = runTool(tool, *line_, {"/dev/psaux"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string(tool) + ": cannot open /dev/psaux: No such file or directory\n");
    }
    EXPECT_EQ(mouse.heard(), "");
}

}  // namespace
