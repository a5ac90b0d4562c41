// serprobe against simulated devices on a pseudo-terminal: the exact Hwsift
// text or failure line and status for each device, and the DTR/RTS sequence
// with its pauses as the device saw it, on the virtual clock.
#include "pnp_fixtures.h"
#include "probe_run.h"
#include "serprobe.h"
#include "sim_devices.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using pnpfix::legacyText;
using pnpfix::pnpId;
using pnpfix::pnpText;

using ProbeRun = probetest::Run;

ProbeRun runSerprobe(SimSerialLine &line, std::vector<std::string> args) {
    return probetest::runMain("serprobe", std::move(args), [&line](int argc, char **argv, FILE *out, FILE *err) {
        return serprobe_main(argc, argv, line, out, err);
    });
}

std::string escaped(const std::string &bytes) {
    std::string s;
    for (unsigned char c : bytes) {
        if (c == '\r')
            s += "\\r";
        else if (c == '\n')
            s += "\\n";
        else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            s += hex;
        } else
            s += static_cast<char>(c);
    }
    return s;
}

// The line as the device saw it, one event a line, with virtual times.
std::string trace(const SimSerialLine &line, bool with_device = true) {
    std::string s;
    for (const SimLineEvent &e : line.events()) {
        std::string what;
        switch (e.kind) {
        case SimLineEvent::Open: what = "open"; break;
        case SimLineEvent::Close: what = "close"; break;
        case SimLineEvent::Lines:
            what = "lines ";
            what += (e.lines & SERIAL_LINE_DTR) ? (e.lines & SERIAL_LINE_RTS ? "DTR+RTS" : "DTR")
                                                : (e.lines & SERIAL_LINE_RTS ? "RTS" : "-");
            break;
        case SimLineEvent::Settings:
            what = std::to_string(e.data_bits) + "N" + std::to_string(e.stop_bits) +
                   (e.speed == B1200 ? " 1200" : " other");
            break;
        case SimLineEvent::HostSent: what = "host " + escaped(e.bytes); break;
        case SimLineEvent::Flush: what = "flush " + escaped(e.bytes); break;
        case SimLineEvent::DeviceSent:
            if (!with_device)
                continue;
            what = "device " + escaped(e.bytes);
            break;
        }
        s += std::to_string(e.at_ms) + " " + what + "\n";
    }
    return s;
}

// The first enumeration pass on a device without DSR, from the open on.
const std::string FIRST_PASS =
    "0 open\n"
    "0 lines -\n"
    "200 lines DTR+RTS\n"
    "200 7N2 1200\n"
    "200 lines -\n"
    "400 lines DTR\n"
    "600 lines DTR+RTS\n";

void expectFailure(const ProbeRun &r, const std::string &port) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ERROR - could not probe port " + port + "\n");
}

const std::vector<std::pair<std::string, std::string>> PNP_MOUSE_FIELDS = {
    {"PNP REVISION", "1.0"}, {"MANUFACTURER", "PNP"}, {"MODEL", "0F0C"}, {"CLASS", "MOUSE"}};

class SerprobeSim : public ::testing::Test {
protected:
    // Builds the line for a device, or skips when there are no pseudo-terminals.
    SimSerialLine *attach(SimDevice &device) {
        try {
            line_ = std::make_unique<SimSerialLine>(device);
        } catch (const std::runtime_error &) {
            return nullptr;
        }
        return line_.get();
    }
    ProbeRun probe() { return runSerprobe(*line_, {line_->port_path()}); }
    const std::string &port() const { return line_->port_path(); }

    std::unique_ptr<SimSerialLine> line_;
};

#define ATTACH(device) \
    if (!attach(device)) \
    GTEST_SKIP() << "no pseudo-terminals"

// The enumeration as a device sees it: RTS dropped, DTR and RTS raised (no
// DSR), 7 data bits, both lines off, DTR, then RTS, 200 ms apart; the answer
// follows the last rise and is read at once.
TEST_F(SerprobeSim, PnpMouseSevenBit) {
    SimPnpDevice mouse(pnpId(pnpfix::MOUSE_FIELDS, false, false));
    ATTACH(mouse);
    ProbeRun r = probe();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, pnpText(port(), PNP_MOUSE_FIELDS));
    EXPECT_EQ(trace(*line_),
              FIRST_PASS +
              "650 device (\\x01$PNP0F0C)\n"
              "800 8N1 other\n"
              "800 close\n");
}

// A port that refuses 7 data bits (a pseudo-terminal, an emulator's virtual
// port) is probed in 8 bits: every step runs and the device is found.
TEST_F(SerprobeSim, PortThatRefusesSevenBitsIsProbedInEightBits) {
    SimPnpDevice mouse(pnpId(pnpfix::MOUSE_FIELDS, false, false));
    ATTACH(mouse);
    line_->set_eight_bits_only(true);
    ProbeRun r = probe();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, pnpText(port(), PNP_MOUSE_FIELDS));
    EXPECT_EQ(trace(*line_, false),
              "0 open\n"
              "0 lines -\n"
              "200 lines DTR+RTS\n"
              "200 8N1 1200\n"
              "200 lines -\n"
              "400 lines DTR\n"
              "600 lines DTR+RTS\n"
              "800 8N1 other\n"
              "800 close\n");

    // Nothing there: every later step still runs, in 8 bits, and finds nothing.
    SimDevice nothing;
    ATTACH(nothing);
    line_->set_eight_bits_only(true);
    expectFailure(probe(), port());
    std::string sent;
    for (const SimLineEvent &e : line_->events()) {
        if (e.kind == SimLineEvent::HostSent)
            sent += e.bytes;
        if (e.kind == SimLineEvent::Settings) {
            EXPECT_EQ(e.data_bits, 8);
        }
    }
    EXPECT_EQ(sent, "AT\rATI9\rAT\r");
}

TEST_F(SerprobeSim, PnpMouseSixBitGivesTheSameRecord) {
    SimPnpDevice mouse(pnpId(pnpfix::MOUSE_FIELDS, true, false));
    ATTACH(mouse);
    ProbeRun r = probe();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, pnpText(port(), PNP_MOUSE_FIELDS));
}

TEST_F(SerprobeSim, PnpMouseWithExtensionsInBothForms) {
    const std::string fields = "LGI8001\\00012345\\MOUSE\\PNP0F0C\\LOGITECH MOUSEMAN";
    for (bool six : {false, true}) {
        SimPnpDevice mouse(pnpId(fields, six, true));
        ATTACH(mouse);
        ProbeRun r = probe();
        EXPECT_EQ(r.status, 0) << six;
        EXPECT_EQ(r.out, pnpText(port(), {{"PNP REVISION", "1.0"},
                                          {"MANUFACTURER", "LGI"},
                                          {"MODEL", "8001"},
                                          {"SERIAL NUMBER", "00012345"},
                                          {"CLASS", "MOUSE"},
                                          {"PNP COMPATIBLE", "PNP0F0C"},
                                          {"DESCRIPTION", "LOGITECH MOUSEMAN"}}))
            << six;
    }
}

// A PnP modem holds DSR, so the enumeration leaves DTR and RTS alone before
// switching to 7 data bits. Its 56 characters take 440 ms at 1200 baud; the
// probe stops at the last one.
TEST_F(SerprobeSim, PnpModemWithExtensions) {
    SimPnpDevice modem(pnpId(pnpfix::MODEM_FIELDS, false, true), 120, SERIAL_LINE_DSR);
    ATTACH(modem);
    ProbeRun r = probe();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, pnpText(port(), pnpfix::MODEM_RECORD));
    EXPECT_EQ(trace(*line_, false),
              "0 open\n"
              "0 lines -\n"
              "200 7N2 1200\n"
              "200 lines -\n"
              "400 lines DTR\n"
              "600 lines DTR+RTS\n"
              "1160 8N1 other\n"
              "1160 close\n");
}

// "M" alone answers the enumeration.
TEST_F(SerprobeSim, LegacyMouseAnsweringTheEnumeration) {
    SimLegacyMouse mouse(SimLegacyMouse::RtsRise);
    ATTACH(mouse);
    ProbeRun r = probe();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, legacyText(port(), "MOUSE"));
}

// A mouse that only speaks at power-up is found by the legacy mouse test:
// 7 data bits, both lines off for 200 ms, both on, "M".
TEST_F(SerprobeSim, LegacyMouseFoundByTheMouseTest) {
    SimLegacyMouse mouse(SimLegacyMouse::PowerUp);
    ATTACH(mouse);
    ProbeRun r = probe();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, legacyText(port(), "MOUSE"));
    std::string t = trace(*line_);
    EXPECT_NE(t.find("3000 7N2 1200\n"
                     "3000 lines -\n"
                     "3200 lines DTR+RTS\n"
                     "3220 device M\n"
                     "3220 8N1 other\n"
                     "3220 close\n"),
              std::string::npos)
        << t;
}

// The first byte is tested before parsing: "M" and an identification is
// the legacy mouse, without the identification's fields.
TEST_F(SerprobeSim, MouseSendingMThenAnIdentification) {
    for (bool extended : {false, true}) {
        SimPnpDevice mouse("M" + pnpId(extended ? "LGI8001\\00012345\\MOUSE" : "PNP0F0C", false, extended));
        ATTACH(mouse);
        ProbeRun r = probe();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, legacyText(port(), "MOUSE"));
    }
}

// A modem without plug and play: nothing in either enumeration pass, ERROR
// to ATI9, no "M"; "AT" at 8 data bits answers OK.
TEST_F(SerprobeSim, ModemAnsweringOk) {
    SimModem modem;
    ATTACH(modem);
    ProbeRun r = probe();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, legacyText(port(), "MODEM"));
    std::string t = trace(*line_, false);
    // ATI9's ERROR was read as a last identification attempt; then the
    // mouse test, and "AT" at 8 data bits.
    EXPECT_NE(t.find("2500 host ATI9\\r\n"
                     "2855 7N2 1200\n"
                     "2855 lines -\n"
                     "3055 lines DTR+RTS\n"
                     "3305 8N1 1200\n"
                     "3305 lines DTR+RTS\n"
                     "3505 host AT\\r\n"),
              std::string::npos)
        << t;
}

// ATI9 brings the identification after the echo; it is read and parsed.
TEST_F(SerprobeSim, ModemAnsweringAti9) {
    SimModem modem(pnpId(pnpfix::ATI9_FIELDS, false, true));
    ATTACH(modem);
    ProbeRun r = probe();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, pnpText(port(), {{"PNP REVISION", "1.0"},
                                      {"MANUFACTURER", "ZYX"},
                                      {"MODEL", "0490"},
                                      {"CLASS", "MODEM"},
                                      {"PNP COMPATIBLE", "PNPC107"},
                                      {"DESCRIPTION", "ZYXEL 56K"}}));
    std::string t = trace(*line_, false);
    EXPECT_NE(t.find("2100 lines DTR\n"
                     "2300 8N1 1200\n"
                     "2300 lines DTR+RTS\n"
                     "2500 host ATI9\\r\n"),
              std::string::npos)
        << t;
}

// Every step in order, each waiting its full time, then the failure line.
TEST_F(SerprobeSim, SilentPort) {
    SimDevice nothing;
    ATTACH(nothing);
    ProbeRun r = probe();
    expectFailure(r, port());
    EXPECT_EQ(trace(*line_),
              // first enumeration pass, 250 ms of silence
              FIRST_PASS +
              "1050 host AT\\r\n"
              // second pass
              "1050 lines DTR\n"
              "1250 lines DTR+RTS\n"
              "1250 7N2 1200\n"
              "1250 lines -\n"
              "1450 lines DTR\n"
              "1650 lines DTR+RTS\n"
              // ATI9, its answer and one more identification read
              "2100 lines DTR\n"
              "2300 8N1 1200\n"
              "2300 lines DTR+RTS\n"
              "2500 host ATI9\\r\n"
              // legacy mouse
              "3000 7N2 1200\n"
              "3000 lines -\n"
              "3200 lines DTR+RTS\n"
              // legacy modem
              "3450 8N1 1200\n"
              "3450 lines DTR+RTS\n"
              "3650 host AT\\r\n"
              "3900 close\n");
}

// Line noise as a device at the wrong speed makes it: never a begin
// character, an "M" or "OK". Every read ends by its byte or time limit.
TEST_F(SerprobeSim, Noise) {
    SimStreamDevice noise(sim_noise(7, std::string("\x00\x80\xc0\xe0\xf0\xf8\xfc\xfe\xff", 9)), 3);
    ATTACH(noise);
    ProbeRun r = probe();
    expectFailure(r, port());
    EXPECT_LT(line_->now(), 30000);
}

// Whatever arbitrary bytes a device sends, the probe ends in bounded time
// with a record or the failure line.
TEST_F(SerprobeSim, RandomBytesEndCleanly) {
    for (uint32_t seed = 1; seed <= 6; seed++) {
        SimStreamDevice noise(sim_noise(seed), 1 + seed % 4);
        ATTACH(noise);
        ProbeRun r = probe();
        if (r.status == 0) {
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out.rfind("---- Hwsift structure for device " + port() + " ----\n", 0), 0u);
        } else {
            expectFailure(r, port());
        }
        EXPECT_LT(line_->now(), 30000) << seed;
    }
}

// A wrong checksum is refused in both passes and after ATI9; the legacy
// tests then run and find nothing.
TEST_F(SerprobeSim, WrongChecksumIsRefusedEverywhere) {
    std::string id = pnpId(pnpfix::MODEM_FIELDS, false, true);
    id[id.size() - 2] = id[id.size() - 2] == '0' ? '1' : '0';
    SimPnpDevice device(id, 10);
    ATTACH(device);
    ProbeRun r = probe();
    expectFailure(r, port());
    // Both passes, ATI9's RTS pulse and the mouse test's power-up.
    EXPECT_GE(device.answers(), 4);
    std::string t = trace(*line_, false);
    EXPECT_NE(t.find("host ATI9\\r\n"), std::string::npos);
    // The mouse test hears "(" instead of "M"; the modem test follows.
    EXPECT_NE(t.find("3000 7N2 1200\n"
                     "3000 lines -\n"
                     "3200 lines DTR+RTS\n"
                     "3210 8N1 1200\n"
                     "3210 lines DTR+RTS\n"
                     "3410 host AT\\r\n"),
              std::string::npos)
        << t;
}

// Device text can neither forge lines of the printed record nor steer the
// terminal it is shown on: every control character in it is printed as
// "\xHH", the printable text as it came.
TEST_F(SerprobeSim, ControlCharactersFromTheDevicePrintEscaped) {
    struct Case {
        const char *what;
        std::string description;
        std::string printed;
    } cases[] = {
        {"line breaks", "EVIL\r\nLINE", "EVIL\\x0D\\x0ALINE"},
        {"cursor up, erase line", "\x1B[5A\x1B[2KGOOD MOUSE", "\\x1B[5A\\x1B[2KGOOD MOUSE"},
        {"colour", "Ac \x1B[31m me", "Ac \\x1B[31m me"},
        {"window title", "\x1B]0;owned\x07X", "\\x1B]0;owned\\x07X"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SimPnpDevice device(pnpId("ACM0001\\\\\\\\" + c.description, false, true));
        ATTACH(device);
        ProbeRun r = probe();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, pnpText(port(), {{"PNP REVISION", "1.0"},
                                          {"MANUFACTURER", "ACM"},
                                          {"MODEL", "0001"},
                                          {"DESCRIPTION", c.printed}}));
    }
}

TEST_F(SerprobeSim, DefaultPortIsDevModem) {
    SimPnpDevice mouse(pnpId(pnpfix::MOUSE_FIELDS, false, false));
    ATTACH(mouse);
    line_->add_alias("/dev/modem");
    ProbeRun r = runSerprobe(*line_, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, pnpText("/dev/modem", PNP_MOUSE_FIELDS));
    ASSERT_FALSE(line_->events().empty());
    EXPECT_EQ(line_->events()[0].bytes, "/dev/modem");
}

TEST_F(SerprobeSim, PortThatCannotBeOpened) {
    SimDevice nothing;
    ATTACH(nothing);
    ProbeRun r = runSerprobe(*line_, {"/dev/ttyS9-absent"});
    expectFailure(r, "/dev/ttyS9-absent");
}

// The identification reader's own limits.
class ReadPnpString : public SerprobeSim {
protected:
    // One read at 8 data bits after DTR and then RTS rose, as at the end of
    // the enumeration; -2 when there are no pseudo-terminals.
    long read(SimDevice &device, PnpText &text) {
        if (!attach(device))
            return -2;
        int fd = open_serial(*line_, port().c_str());
        SerialPort p{*line_, fd};
        set_serial_line(p, 8);
        set_modem_lines(p, SERIAL_LINE_DTR);
        set_modem_lines(p, SERIAL_LINE_DTR | SERIAL_LINE_RTS);
        long n = read_pnp_string(p, text);
        line_->close(fd);
        return n;
    }
};

TEST_F(ReadPnpString, StopsAtTheMatchingEndCharacter) {
    struct Case {
        std::string sent, read;
    } cases[] = {
        {std::string("xx(ab\x09" "cd)ef"), std::string("xx(ab\x09" "cd)")},
        {std::string("xx\x08" "ab)cd\x09" "ef"), std::string("xx\x08" "ab)cd\x09")},
        {std::string("a)b\x09" "c"), std::string("a)b\x09" "c")},
    };
    for (const Case &c : cases) {
        SimPnpDevice device(c.sent, 0);
        PnpText text;
        long n = read(device, text);
        if (n == -2)
            GTEST_SKIP() << "no pseudo-terminals";
        EXPECT_EQ(n, static_cast<long>(c.read.size()));
        EXPECT_EQ(std::string(text.bytes, text.length), c.read);
    }
}

TEST_F(ReadPnpString, AtMost99Bytes) {
    SimStreamDevice chatter([](uint64_t i) { return static_cast<unsigned char>('a' + i % 26); }, 8);
    PnpText text;
    long n = read(chatter, text);
    if (n == -2)
        GTEST_SKIP() << "no pseudo-terminals";
    EXPECT_EQ(n, 99);
    EXPECT_EQ(text.length, 99u);
    EXPECT_EQ(text.bytes[99], 0);
}

TEST_F(ReadPnpString, AtMostFourSeconds) {
    SimStreamDevice slow([](uint64_t) { return 'z'; }, 200);
    PnpText text;
    long n = read(slow, text);
    if (n == -2)
        GTEST_SKIP() << "no pseudo-terminals";
    // One byte at 0, 200, ... 4200 ms: the byte at 4200 is read because
    // at 4000 ms no more than 4 seconds had passed.
    EXPECT_EQ(n, 22);
    EXPECT_EQ(line_->now(), 4200);
}

}  // namespace
