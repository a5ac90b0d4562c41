// padstick on the simulated kernel with the gameport model: probing the
// four pads, decoding their packets into axes and buttons, analog joysticks
// and their layouts and names, the Panther XL's rudder, the corrections the
// driver sets, bad checksums and silence that keep the old values, the
// module parameter, the use count while a device is open, and unload with
// the leak checks.
#include "sim/gameport.hpp"
#include "sim/joystick.hpp"
#include "sim/kernel.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>

extern "C" {
#include <linux22/io.h>
int init_module_padstick(void);
void cleanup_module_padstick(void);
// The size must match the driver's array: eight triples and a ninth whose -1 ends the list.
extern int js_as[27];
}

namespace {

// Gives a test its own simulated machine with a gameport. Tests that need several loads call
// TearDown and SetUp themselves between them; loaded_ tells TearDown whether there is a module to
// unload.
class PadstickTest : public ::testing::Test {
protected:
    void SetUp() override {
        // js_as is a global that outlives a test, so it is put back to its defaults. With -1 as
        // the first address the driver probes its built-in port list.
        for (int i = 0; i < 27; i++)
            js_as[i] = i % 3 == 0 ? -1 : 0;
        machine = std::make_unique<sim::Machine>();
        port = std::make_unique<sim::Gameport>();
        port->install();
    }
    void TearDown() override {
        if (loaded_) {
            cleanup_module_padstick();
            for (auto &l : sim::leftovers())
                ADD_FAILURE() << "left after unload: " << l;
        }
        loaded_ = false;
        // The port goes before the machine it was installed on, the reverse of SetUp.
        port.reset();
        machine.reset();
    }
    void load(const sim::GamePad &pad) {
        port->plug(pad);
        // A failed assertion leaves only this function, not the calling test, and loaded_ stays
        // false, so TearDown does not unload a module that never loaded.
        ASSERT_EQ(init_module_padstick(), 0);
        loaded_ = true;
    }
    // Afresh: a pad at 0x201 with these analog readings and the first
    // analog joystick's option word; the analog joystick's device.
    sim::JsDevice loadWithOption(int option, const std::array<int, 4> &analog) {
        TearDown();
        SetUp();
        js_as[0] = 0x201;
        js_as[1] = option;
        sim::GamePad pad;
        pad.analog = analog;
        load(pad);
        auto devs = sim::js_devices();
        EXPECT_EQ(devs.size(), 2u);
        // The expectation above does not stop the test, so a missing second device yields an empty
        // one instead of an index past the end.
        return devs.size() > 1 ? devs[1] : sim::JsDevice{};
    }
    std::vector<std::string> names() {
        std::vector<std::string> v;
        for (auto &d : sim::js_devices())
            v.push_back(d.name);
        return v;
    }
    bool has(const std::string &line) { return sim::klog_count(line) > 0; }

    std::unique_ptr<sim::Machine> machine;
    std::unique_ptr<sim::Gameport> port;
    bool loaded_ = false;
};

// Covers two ways to find nothing: no pad on the port, and a pad that gives no id symbol. Neither
// may leave the I/O region claimed.
TEST_F(PadstickTest, NothingOnThePortFailsTheLoad) {
    EXPECT_EQ(init_module_padstick(), -ENODEV);
    EXPECT_TRUE(has("<4>joy-assasin: no joysticks found"));
    port->plug(sim::GamePad{});
    port->set_silent(true);
    EXPECT_EQ(init_module_padstick(), -ENODEV) << "a pad that sends nothing";
    EXPECT_TRUE(sim::leftovers().empty());
}

TEST_F(PadstickTest, UnknownPadIdsAreWarnedAboutAndSkipped) {
    // The values around the valid ids 1 to 4; 7 is the largest a three-bit symbol can carry.
    for (int id : {0, 5, 7}) {
        SCOPED_TRACE(id);
        sim::GamePad pad;
        pad.id = id;
        port->plug(pad);
        sim::run_jiffies(1);  // the last packet is over
        // Counting from here keeps the messages of earlier rounds out of the result.
        size_t from = sim::klog().size();
        EXPECT_EQ(init_module_padstick(), -ENODEV);
        EXPECT_EQ(sim::klog_count("<4>joy-assasin: unknown joystick device detected at 0x201 (id " +
                                      std::to_string(id) + ")",
                                  from),
                  1u);
    }
    EXPECT_TRUE(sim::leftovers().empty());
}

TEST_F(PadstickTest, EachPadOfTheFamilyIsFoundByItsId) {
    const char *names[] = {"", "FP-Gaming Assasin 3D", "MadCatz Panther", "OEM Assasin 3D"};
    for (int id = 1; id <= 3; id++) {
        SCOPED_TRACE(id);
        if (id > 1) {
            TearDown();
            SetUp();
        }
        sim::GamePad pad;
        pad.id = id;
        load(pad);
        // The local array hides the fixture's method, hence this->.
        EXPECT_EQ(this->names(), std::vector<std::string>{names[id]});
        EXPECT_TRUE(has(std::string("<6>js0: ") + names[id] + " at 0x201"));
        // The driver must hold the region while it is loaded, so another claim is refused.
        EXPECT_EQ(check_region(0x201, 1), -EBUSY);
    }
}

// Takes both ends of the nine-bit range and alternating button patterns. Buttons 0x15 travel as 5
// in symbol 2 and 1 in the upper two bits of symbol 3: (5 << 2) | 1 = 21.
TEST_F(PadstickTest, PacketsDecodeIntoAxesAndButtons) {
    sim::GamePad pad;
    load(pad);
    struct Case {
        int x, y, buttons;
    } cases[] = {{0, 0, 0}, {-256, 255, 0x1f}, {255, -1, 0x15}, {-1, -256, 0x0a}};
    ASSERT_EQ(sim::js_open(0), 0);
    for (auto &c : cases) {
        pad.x = c.x;
        pad.y = c.y;
        pad.buttons = c.buttons;
        port->plug(pad);
        sim::run_jiffies(1);
        auto r = sim::js_poll(0);
        ASSERT_EQ(r.result, 0);
        EXPECT_EQ(r.raw, (std::vector<int>{c.x, c.y}));
        EXPECT_EQ(r.buttons, uint32_t(c.buttons));
    }
    sim::js_close(0);
}

TEST_F(PadstickTest, SymbolValuesAtTheEdgesOfTheNineBitRange) {
    sim::GamePad pad;
    load(pad);
    struct Case {
        std::vector<uint8_t> xs;
        int x;
    } cases[] = {{{4, 0, 0}, -256}, {{3, 7, 7}, 255}, {{7, 7, 7}, -1}, {{0, 0, 1}, 1}};
    for (auto &c : cases) {
        auto s = port->packet();
        // Symbols 5 to 7 carry x, highest first: 4, 0, 0 is 256, and with the sign bit set 256 -
        // 512 = -256.
        s[5] = c.xs[0];
        s[6] = c.xs[1];
        s[7] = c.xs[2];
        // The changed symbols need a new checksum, or the driver would drop the packet. It is the
        // low six bits of the sum of the others, split in two: 75 becomes 1 and 3.
        unsigned sum = 0;
        for (size_t i = 0; i + 2 < s.size(); i++)
            sum += s[i];
        s[s.size() - 2] = uint8_t((sum >> 3) & 7);
        s[s.size() - 1] = uint8_t(sum & 7);
        port->set_raw_packet(s);
        sim::run_jiffies(1);
        auto r = sim::js_poll(0);
        ASSERT_EQ(r.result, 0);
        EXPECT_EQ(r.raw[0], c.x);
    }
}

TEST_F(PadstickTest, BadChecksumsShortPacketsAndSilenceKeepTheOldValues) {
    sim::GamePad pad;
    pad.x = 100;
    pad.y = -100;
    load(pad);
    auto good = sim::js_poll(0);
    ASSERT_EQ(good.result, 0);
    auto s = port->packet();
    // An x of 100 is sent as 1, 4, 4, so clearing the first of them makes the sum 1 too small.
    s[5] = 0;  // the sum no longer matches
    port->set_raw_packet(s);
    sim::run_jiffies(1);
    auto r = sim::js_poll(0);
    EXPECT_EQ(r.result, -1);
    // js_as_read returns before it stores anything, so the last good values must still be there.
    EXPECT_EQ(r.raw, good.raw);
    s = port->packet();
    // A 29-symbol packet cut to 20: the read ends on the strobe timeout and its count is wrong.
    s.resize(20);
    port->set_raw_packet(s);
    EXPECT_EQ(sim::js_poll(0).result, -1) << "short";
    port->set_raw_packet({});
    port->set_silent(true);
    sim::run_jiffies(1);
    r = sim::js_poll(0);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.raw, good.raw);
    port->set_silent(false);
    sim::run_jiffies(1);
    // A failed poll leaves no lasting state: the same device works again without a reload.
    EXPECT_EQ(sim::js_poll(0).result, 0);
}

// A reading of -1 stands for an axis that is not connected. The cases give the presence masks 0,
// 0x3, 0xb, 0xc, 0xf and 0x1; the last is no known layout, so the pad is registered alone.
TEST_F(PadstickTest, AnalogLayoutsWithoutOptions) {
    struct Case {
        std::array<int, 4> analog;
        std::vector<std::string> names;
    } cases[] = {
        {{-1, -1, -1, -1}, {"FP-Gaming Assasin 3D"}},
        {{120, 130, -1, -1}, {"FP-Gaming Assasin 3D", "Analog 2-axis 4-button joystick"}},
        {{120, 130, -1, 100}, {"FP-Gaming Assasin 3D", "Analog 3-axis 4-button joystick"}},
        {{-1, -1, 120, 130}, {"FP-Gaming Assasin 3D", "Analog 2-axis 2-button joystick"}},
        {{120, 130, 110, 140},
         {"FP-Gaming Assasin 3D", "Analog 2-axis 2-button joystick", "Analog 2-axis 2-button joystick"}},
        {{120, -1, -1, -1}, {"FP-Gaming Assasin 3D"}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.names.size());
        TearDown();
        SetUp();
        sim::GamePad pad;
        pad.analog = c.analog;
        load(pad);
        EXPECT_EQ(names(), c.names);
    }
    EXPECT_TRUE(has("<4>joy-analog: unknown joystick device detected (presence mask 0x1)"));
}

TEST_F(PadstickTest, TwoAnalogSticksReportTheirAxesButtonsAndCorrections) {
    sim::GamePad pad;
    pad.analog = {120, 130, 110, 140};
    load(pad);
    EXPECT_TRUE(has("<6>js1: Analog 2-axis 2-button joystick on FP-Gaming Assasin 3D"));
    EXPECT_TRUE(has("<6>js2: Analog 2-axis 2-button joystick on FP-Gaming Assasin 3D"));
    auto devs = sim::js_devices();
    ASSERT_EQ(devs.size(), 3u);
    EXPECT_EQ(devs[1].axes, 2);
    EXPECT_EQ(devs[1].buttons, 2);
    // The stick moves after loading, so the corrections checked below must still come from the
    // readings at probe.
    pad.analog = {10, 250 - 2, 200, 40};
    pad.analog_buttons = 0x9;  // buttons 0 and 3
    port->plug(pad);
    sim::run_jiffies(1);
    auto a = sim::js_poll(1);
    auto b = sim::js_poll(2);
    EXPECT_EQ(a.raw, (std::vector<int>{10, 248}));
    EXPECT_EQ(b.raw, (std::vector<int>{200, 40}));
    EXPECT_EQ(a.buttons, 1u);
    EXPECT_EQ(b.buttons, 2u) << "the second device's buttons count from 0";
    // The centre taken at probe: 120 - 15 .. 120 + 15, slope 2^29 / (120 - 30 + 1).
    js_corr c = sim::js_correction(1, 0);
    EXPECT_EQ(c.type, JS_CORR_BROKEN);
    EXPECT_EQ(c.coef[0], 105);
    EXPECT_EQ(c.coef[1], 135);
    EXPECT_EQ(c.coef[2], (1 << 29) / 91);
    EXPECT_EQ(sim::js_correct(120, c), 0);
    // The raw value 10 lies 95 below the lower edge of 105, which is close to full deflection.
    EXPECT_LT(a.corrected[0], -30000);
}

// In the first case FCS turns axis 3 into a hat, leaving three axes; with the CHF hat that makes 3
// + 2 * 2 = 7 axes, and the CHF buttons make 4 + 2 = 6. In the third, X and Y add two buttons to
// the two of mask 0x33.
TEST_F(PadstickTest, OptionWordsShapeTheFirstAnalogJoystick) {
    struct Case {
        int option;
        std::string name;
        int axes, buttons;
    } cases[] = {
        {0x0b00 | 0x0f, "Analog 3-axis 6-button 2-hat joystick with CHF FCS extensions", 7, 6},
        {0x0100 | 0xff, "Analog 4-axis 6-button joystick with CHF extensions", 4, 6},
        {0x3000 | 0x33, "Analog 2-axis 4-button joystick with XY-button extensions", 2, 4},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.option);
        sim::JsDevice dev = loadWithOption(c.option, {120, 130, 110, 140});
        EXPECT_EQ(dev.name, c.name);
        EXPECT_EQ(dev.axes, c.axes);
        EXPECT_EQ(dev.buttons, c.buttons);
    }
}

TEST_F(PadstickTest, ThrottlesAreCentredWhereTheStickRests) {
    // Readings 50, 60, 80, 80: an axis centred on itself breaks at v - v/8,
    // the throttle of a mask with bits 0, 1 and 3 (and the fourth axis of
    // 0x0F) on the mean of the stick's axes, 55.
    struct Case {
        int option;
        // The lower edges use whole-number shifts: 60 - 7 = 53 and 55 - 6 = 49. Mask 0x07 lacks
        // bit 3, so its third axis is no throttle and keeps its own centre: 80 - 10 = 70.
        std::vector<int> low;
    } cases[] = {
        {0x0b, {44, 53, 49}},
        {0x0f, {44, 53, 49, 49}},
        {0x07, {44, 53, 70}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.option);
        ASSERT_EQ(loadWithOption(c.option, {50, 60, 80, 80}).axes, int(c.low.size()));
        for (size_t j = 0; j < c.low.size(); j++)
            EXPECT_EQ(sim::js_correction(1, int(j)).coef[0], c.low[j]) << "axis " << j;
    }
}

TEST_F(PadstickTest, ChfCodesPressButtonsAndMoveHats) {
    js_as[0] = 0x201;
    // The two real axes come first, then x and y of each hat, so the hats are raw values 2 to 5.
    js_as[1] = 0x0700 | 0x33;  // CHF buttons and both hats
    sim::GamePad pad;
    pad.analog = {120, 130, -1, -1};
    load(pad);
    struct Case {
        int code;
        uint32_t buttons;
        std::vector<int> hats;
    } cases[] = {
        {0x0, 0, {0, 0, 0, 0}},  {0x1, 0x01, {0, 0, 0, 0}},  {0x5, 0x10, {0, 0, 0, 0}},
        {0x9, 0x20, {0, 0, 0, 0}}, {0xf, 0, {0, -1, 0, 0}}, {0x3, 0, {-1, 0, 0, 0}},
        {0xe, 0, {0, 0, 0, -1}}, {0x6, 0, {0, 0, 0, 1}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.code);
        pad.analog_buttons = c.code;
        port->plug(pad);
        sim::run_jiffies(1);
        auto r = sim::js_poll(1);
        ASSERT_EQ(r.result, 0);
        EXPECT_EQ(r.buttons, c.buttons);
        // Has to stop the test on a wrong size, because the line below steps two elements into the
        // vector.
        ASSERT_EQ(r.raw.size(), 6u);
        EXPECT_EQ(std::vector<int>(r.raw.begin() + 2, r.raw.end()), c.hats);
    }
}

// 253 is the highest reading that counts as a connected rudder and 254 the first that does not, so
// the two cases pin the limit from both sides.
TEST_F(PadstickTest, PantherXlWithAndWithoutItsRudder) {
    struct Case {
        int rudder;
        std::vector<std::string> names;
    } cases[] = {
        {200, {"MadCatz Panther XL", "Analog rudder"}},
        {253, {"MadCatz Panther XL", "Analog rudder"}},
        {254, {"MadCatz Panther XL"}},
        {-1, {"MadCatz Panther XL"}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.rudder);
        TearDown();
        SetUp();
        sim::GamePad pad;
        pad.id = 4;
        pad.rudder = c.rudder;
        load(pad);
        EXPECT_EQ(names(), c.names);
        EXPECT_TRUE(has("<6>js0: MadCatz Panther XL at 0x201"));
        EXPECT_EQ(has("<6>js1: Analog rudder on MadCatz Panther XL"), c.names.size() == 2);
    }
}

TEST_F(PadstickTest, PantherXlDecodesItsNineAxesAndButtons) {
    sim::GamePad pad;
    pad.id = 4;
    pad.rudder = 100;
    load(pad);
    // The pad changes after loading: the values must follow, while the stick's corrections keep
    // the centre of the first reading, 128.
    pad.stick = {10, 250, 128};
    pad.hats = {1, -1, -1, 1};
    pad.xl_x = -200;
    pad.xl_y = 199;
    pad.xl_buttons = 0x7ff;
    pad.rudder = 60;
    port->plug(pad);
    sim::run_jiffies(1);
    auto r = sim::js_poll(0);
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.raw, (std::vector<int>{10, 250, 128, 1, -1, -1, 1, -200, 199}));
    EXPECT_EQ(r.buttons, 0x7ffu);
    // The rudder arrives in the same packet as the pad but is reported by a device of its own.
    EXPECT_EQ(sim::js_poll(1).raw, std::vector<int>{60});
    // Corrections: around the first reading for the stick, fixed for the rest.
    js_corr c0 = sim::js_correction(0, 0), c2 = sim::js_correction(0, 2), c7 = sim::js_correction(0, 7);
    EXPECT_EQ(c0.coef[0], 128 - 4);
    EXPECT_EQ(c0.coef[1], 128 + 4);
    EXPECT_EQ(c0.coef[2], 5651272);
    EXPECT_EQ(c2.coef[0], 123);
    EXPECT_EQ(c2.coef[1], 132);
    EXPECT_EQ(c7.coef[2], 0x1a0000);
    EXPECT_EQ(c7.prec, -1);
    EXPECT_EQ(sim::js_correction(0, 3).coef[2], 0x20000000);
    // A hat axis knows only -1, 0 and 1, so a single step has to reach the end of the range.
    EXPECT_EQ(sim::js_correct(1, sim::js_correction(0, 3)), 32767);
}

// The use count goes up on open and back on close, which keeps the module loaded while a device is
// in use.
TEST_F(PadstickTest, AnOpenDeviceHoldsTheModule) {
    load(sim::GamePad{});
    EXPECT_EQ(sim::js_open(0), 0);
    EXPECT_EQ(sim::module_use_count("padstick"), 1);
    sim::js_close(0);
    EXPECT_EQ(sim::module_use_count("padstick"), 0);
}

TEST_F(PadstickTest, TheParameterChoosesThePorts) {
    sim::Gameport second(0x209);
    second.install();
    sim::GamePad pad;
    second.plug(pad);
    js_as[0] = 0x209;
    // This also plugs a pad in at 0x201, so the zero triggers below show that the parameter
    // replaces the built-in list instead of adding to it.
    load(sim::GamePad{});
    EXPECT_EQ(sim::js_devices().size(), 1u);
    EXPECT_EQ(port->triggers(), 0u) << "0x201 is not probed";
    EXPECT_TRUE(has("<6>js0: FP-Gaming Assasin 3D at 0x209"));
    cleanup_module_padstick();
    loaded_ = false;
    // The second triple's address. The -1 in the third now ends the list, and both pads must be
    // found.
    js_as[3] = 0x201;
    ASSERT_EQ(init_module_padstick(), 0);
    loaded_ = true;
    EXPECT_EQ(sim::js_devices().size(), 2u);
    // Unloads by hand because second is destroyed at the end of the test body, before TearDown
    // runs.
    cleanup_module_padstick();
    loaded_ = false;
    EXPECT_TRUE(sim::leftovers().empty());
}

}  // namespace

TEST_F(PadstickTest, APadWhoseFirstPacketFailsRegistersNothingBehindIt) {
    // The id comes through but the whole packet does not: no reading says
    // what is plugged behind the pad, so nothing is registered for it.
    struct Case {
        sim::GamePad pad;
        std::vector<std::string> want;
    };
    sim::GamePad assasin;
    assasin.analog = {100, 120, 80, 90};
    sim::GamePad xl;
    xl.id = 4;
    xl.rudder = 100;
    const Case cases[] = {{assasin, {"FP-Gaming Assasin 3D"}}, {xl, {"MadCatz Panther XL"}}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.want[0]);
        TearDown();
        SetUp();
        // A packet of one symbol satisfies the probe's read of the id, but the full read gets 1
        // symbol instead of 29 or 33. The analog and rudder readings stay at 255, which counts as
        // not connected.
        port->set_raw_packet({uint8_t(c.pad.id)});
        load(c.pad);
        EXPECT_EQ(names(), c.want);
        // Once the pad talks, its packets decode as usual.
        port->set_raw_packet({});
        int number = sim::js_devices()[0].number;
        EXPECT_EQ(sim::js_poll(number).result, 0);
    }
}
