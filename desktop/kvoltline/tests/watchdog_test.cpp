// The inactivity watchdog with interrupt files of the test's own and the
// test's clock: each tick is timerDone() called at a time the test sets.
#include "monitor_fixture.h"

#include <climits>
#include <limits>

namespace {

// --- Reading "/proc/interrupts" -------------------------------------------------

struct ActivityRow {
    const char *name;
    std::string text;
    // The counts on one line are added up, but between lines of the same class the largest total
    // wins: 5, 9 and 2 for three keyboard lines give 9, not 16.
    long long mouse, keyboard;
    // True once a line names a keyboard or a mouse, even when no count could be taken from it, as
    // in the row without a colon.
    bool found;
};

void PrintTo(const ActivityRow &r, std::ostream *os) { *os << r.name; }

// Counting starts after the colon and stops at the first word that is no number, so 100 and 200
// before IO-APIC-edge give 300. Names match in either case. A line naming both devices adds to the
// mouse only. A count beyond the range becomes LLONG_MAX, and the 1 that follows it does not wrap
// the sum.
const ActivityRow activityRows[] = {
    {"keyboard count then the controller's name", "  1:      12345   XT-PIC  keyboard\n", 0, 12345, true},
    {"two processors", "  1:     100     200   IO-APIC-edge  keyboard\n 12:  1  2  3  IO-APIC-edge  PS/2 Mouse\n",
     6, 300, true},
    {"a line naming both is a mouse line", " 12:  7   XT-PIC  Mouse and keyboard\n", 7, 0, true},
    {"the largest line of a class", "  1: 5 XT-PIC keyboard\n  9: 9 XT-PIC Keyboard\n  3: 2 XT-PIC keyboard\n", 0,
     9, true},
    {"tabs and blanks", "  1:\t 4 \t6\tXT-PIC keyboard\n", 0, 10, true},
    {"no colon", "keyboard 55\n", 0, 0, true},
    {"other lines skipped", "  0:  999  XT-PIC  timer\nNMI: 0\nERR: 0\n", 0, 0, false},
    {"today's kernel names the controller", "  1:   9   0  IO-APIC   1-edge      i8042\n 12: 44 0 IO-APIC 12-edge i8042\n",
     0, 0, false},
    {"a long line is read in pieces", std::string(250, 'x') + ":  5 keyboard\n", 0, 0, true},
    {"a count too large saturates", "  1: 99999999999999999999999 1 XT-PIC keyboard\n", 0, LLONG_MAX, true},
    {"empty", "", 0, 0, false},
};

class Activity : public testing::TestWithParam<ActivityRow> {};

TEST_P(Activity, MouseAndKeyboardSums) {
    const ActivityRow &r = GetParam();
    FILE *f = fmemopen(const_cast<char *>(r.text.data()), r.text.size(), "r");
    // A stream over zero bytes may be refused by fmemopen, so the empty row reads /dev/null, which
    // ends at once.
    if (r.text.empty())
        f = fopen("/dev/null", "r");
    ASSERT_NE(f, nullptr);
    const InterruptActivity a = readInterruptActivity(f);
    fclose(f);
    EXPECT_EQ(a.mouse, r.mouse);
    EXPECT_EQ(a.keyboard, r.keyboard);
    EXPECT_EQ(a.found, r.found);
}

INSTANTIATE_TEST_SUITE_P(Table, Activity, testing::ValuesIn(activityRows));

// --- Ticks -----------------------------------------------------------------------

const char *const quietIrqs = "  1:      100   XT-PIC  keyboard\n 12:       50   XT-PIC  PS/2 Mouse\n";
// One keyboard interrupt more than quietIrqs, 101 against 100, with the mouse count unchanged.
const char *const typed = "  1:      101   XT-PIC  keyboard\n 12:       50   XT-PIC  PS/2 Mouse\n";
// Differs from typed by one mouse interrupt, 51 against 50, so a row that is to show mouse
// activity alone has to start from typed.
const char *const moved = "  1:      101   XT-PIC  keyboard\n 12:       51   XT-PIC  PS/2 Mouse\n";
const char *const controllerOnly = "  1:   9   0  IO-APIC   1-edge      i8042\n";

struct Step {
    int advance;               // seconds since the step before
    const char *irqs;          // new interrupts file, or null
    int mains;                 // -1 unchanged, else a new reading with this mains state
    bool tick;                 // a tick at the end of the step
    QStringList apm;           // what apm was asked to do in this step
    bool acted;
    long long deadline;        // seconds after the start, or LLONG_MIN not looked at
};

// Marks a deadline that is not compared. Zero would not do, as it is a possible distance from the
// start.
const long long any = LLONG_MIN;

// Even a bare tick(2) checks something: that apm was asked for nothing and that the watchdog is
// not pausing.
Step tick(int advance, QStringList apm = {}, bool acted = false, long long deadline = any) {
    return {advance, nullptr, -1, true, apm, acted, deadline};
}
Step typing(int advance, const char *irqs, long long deadline = any) {
    return {advance, irqs, -1, true, {}, false, deadline};
}
// No tick follows, so a moved deadline is the work of the battery check alone.
Step mainsChange(int advance, bool mains, long long deadline, bool acted = false) {
    return {advance, nullptr, mains, false, {}, acted, deadline};
}

struct TickRow {
    const char *name;
    const char *power;  // the LaptopPower group
    bool mains;
    const char *irqs;   // null: no interrupts file
    // Advances add up: tick(2) then tick(58) is a tick at second 60, and deadlines are counted
    // from the same start.
    std::vector<Step> steps;
};

void PrintTo(const TickRow &r, std::ostream *os) { *os << r.name; }

const QStringList standby{"--standby"}, suspend{"--suspend"};

// In the first row the wait is 60 seconds. The tick at 60 acts and sets a pause until 120; the
// tick at 120 only ends the pause and sets 180, when the next action comes. The pause is 60
// seconds whatever the wait: with wait 0 an action at 2 gives 62. Plugging in at 30 with a wait of
// 5 minutes gives 330. A gap of 130 seconds starts the wait afresh, while the 100-second steps do
// not, so new rows should keep ordinary steps at 100 or less.
const TickRow tickRows[] = {
    {"standby after the not-powered wait, then a pause",
     "NoPowerSuspend=1\nNoPowerWait=1\n", false, quietIrqs,
     {tick(2, {}, false, 60), tick(58, standby, true, 120), tick(2, {}, true, 120), tick(58, {}, false, 180),
      tick(2), tick(58, standby, true, 240)}},
    {"suspend after the powered wait", "PowerSuspend=2\nPowerWait=1\nNoPowerSuspend=0\n", true, quietIrqs,
     {tick(30), tick(30, suspend, true, 120)}},
    {"keyboard activity moves the deadline", "NoPowerSuspend=1\nNoPowerWait=1\n", false, quietIrqs,
     {typing(30, typed, 90), tick(30, {}, false, 90), tick(30, standby, true, 150)}},
    {"mouse activity moves the deadline", "NoPowerSuspend=1\nNoPowerWait=1\n", false, typed,
     {typing(50, moved, 110), tick(50), tick(10, standby, true)}},
    {"no action for this state still pauses", "NoPowerSuspend=0\nPowerSuspend=2\nNoPowerWait=1\n", false, quietIrqs,
     {tick(60, {}, true, 120), tick(60, {}, false, 180), tick(60, {}, true, 240)}},
    {"wait 0 acts at the first quiet tick", "NoPowerSuspend=1\nNoPowerWait=0\n", false, quietIrqs,
     {tick(2, standby, true, 62)}},
    {"a wait that is no number counts as 0", "NoPowerSuspend=2\nNoPowerWait=soon\n", false, quietIrqs,
     {tick(2, suspend, true, 62)}},
    {"plugging in takes the powered wait", "NoPowerSuspend=1\nNoPowerWait=1\nPowerSuspend=1\nPowerWait=5\n", false,
     quietIrqs, {tick(30), mainsChange(0, true, 330), tick(40), tick(100), tick(100), tick(60, standby, true, 390)}},
    {"unplugging while pausing moves the deadline only", "NoPowerSuspend=1\nNoPowerWait=3\nPowerSuspend=1\nPowerWait=1\n",
     true, quietIrqs, {tick(60, standby, true, 120), mainsChange(10, false, 250, true), tick(2, {}, true, 250)}},
    {"a tick after a long gap never acts by itself", "NoPowerSuspend=1\nNoPowerWait=1\n", false, quietIrqs,
     {tick(130, {}, false, 190), tick(2), tick(58, standby, true)}},
    {"activity during the pause is seen afterwards", "NoPowerSuspend=1\nNoPowerWait=1\n", false, quietIrqs,
     {tick(60, standby, true, 120), {30, typed, -1, true, {}, true, 120}, tick(30, {}, false, 180),
      tick(2, {}, false, 182),
      tick(60, standby, true)}},
    {"interrupts naming no keyboard or mouse: no action", "NoPowerSuspend=2\nNoPowerWait=0\n", false, controllerOnly,
     {tick(2), tick(60), tick(100), tick(100)}},
    {"an unreadable interrupts file: action at every wait", "NoPowerSuspend=1\nNoPowerWait=1\n", false, nullptr,
     {tick(60, standby, true), tick(60, {}, false), tick(60, standby, true)}},
};

class Watchdog : public MonitorTest, public testing::WithParamInterface<TickRow> {};

TEST_P(Watchdog, Ticks) {
    const TickRow &r = GetParam();
    // The notices are switched off so that events() holds just the requests made to apm.
    start(("[BatteryLow]\nNotify=false\nSystemBeep=false\n[BatteryCritical]\nNotify=false\n[LaptopPower]\n" +
           QByteArray(r.power))
              .constData());
    // The interrupts file and the battery reading are settled before the monitor is made, since it
    // opens the file and takes its first deadline from the mains state at that point.
    if (r.irqs)
        interruptsText(r.irqs);
    else
        QFile::remove(interruptsFile);
    r.mains ? onMains(50, -1) : onBattery(50, -1);
    const time_t begin = now;
    KBattery *m = makeMonitor();
    ASSERT_TRUE(m->hasWatchdog());
    EXPECT_EQ(m->interruptsOpen(), r.irqs != nullptr);
    int i = 0;
    for (const Step &s : r.steps) {
        // Cleared for each step, so an apm request is matched to the step that caused it and not
        // seen again later.
        forgetEvents();
        // The clock moves before anything else changes, so new deadlines count from the end of the
        // advance: unplugging 10 seconds after second 60 with a 3-minute wait gives 70 + 180 =
        // 250.
        now += s.advance;
        if (s.irqs)
            interruptsText(s.irqs);
        // Zero is a real reading, on battery, so only -1 means unchanged.
        if (s.mains >= 0) {
            s.mains ? onMains(50, -1) : onBattery(50, -1);
            m->checkBatteryNow();
        }
        if (s.tick)
            m->timerDone();
        EXPECT_EQ(events(), s.apm) << "step " << i;
        EXPECT_EQ(m->watchdogActed(), s.acted) << "step " << i;
        if (s.deadline != any)
            EXPECT_EQ(m->watchdogDeadline() - begin, s.deadline) << "step " << i;
        i++;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Watchdog, testing::ValuesIn(tickRows));

using WatchdogSetUp = MonitorTest;

// With both actions 0 there is nothing to wait for: no watchdog is made, the interrupts file is
// not opened and the deadline stays 0.
TEST_F(WatchdogSetUp, NoActionsNoWatchdog) {
    start("[LaptopPower]\nPowerSuspend=0\nNoPowerSuspend=0\n[BatteryLow]\nNotify=false\n");
    KBattery *m = makeMonitor();
    EXPECT_FALSE(m->hasWatchdog());
    EXPECT_FALSE(m->interruptsOpen());
    // A change of mains state does nothing to a watchdog that is not there.
    onMains(50, -1);
    m->checkBatteryNow();
    EXPECT_EQ(m->watchdogDeadline(), 0);
}

// A wait beyond the int range is held at 2147483647 minutes, and the LL suffix keeps the expected
// product from overflowing in the test itself. The last two rows start 100 seconds from an end of
// time_t: 5 minutes is 300 seconds, so the sum would pass the end and is held there. The -5 shows
// that a negative wait is used as it stands and not raised to 0.
TEST_F(WatchdogSetUp, WaitsNeverWrapRound) {
    struct {
        const char *power;
        time_t start;
        time_t deadline;
    } rows[] = {
        {"NoPowerWait=2147483647\n", 1000000, 1000000 + 2147483647LL * 60},
        {"NoPowerWait=99999999999999\n", 1000000, 1000000 + 2147483647LL * 60},
        {"NoPowerWait=5\n", std::numeric_limits<time_t>::max() - 100, std::numeric_limits<time_t>::max()},
        {"NoPowerWait=-5\n", std::numeric_limits<time_t>::min() + 100, std::numeric_limits<time_t>::min()},
    };
    for (const auto &r : rows) {
        start((QByteArray("[BatteryLow]\nNotify=false\n[LaptopPower]\nNoPowerSuspend=1\n") + r.power).constData());
        // Set before the monitor is made, because the deadline is checked straight after
        // construction, without a tick.
        now = r.start;
        KBattery *m = makeMonitor();
        EXPECT_EQ(m->watchdogDeadline(), r.deadline) << r.power;
    }
}

} // namespace
