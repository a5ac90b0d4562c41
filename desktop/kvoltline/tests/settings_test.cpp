// kvoltline's settings through pages built in init mode: what each page
// reads from a configuration file, and exactly what it writes back.
#include "batteryconfig.h"
#include "batterywarning.h"
#include "kvoltline_fixture.h"
#include "laptopsettings.h"
#include "powerconfig.h"

#include <unistd.h>

namespace {

using Settings = KvoltlineTest;

// The rows pair a configuration text with the values the settings pages must report after reading
// it, and the tests further down check defaults and saved keys. In each case start() lays down the
// configuration first and the pages are built afterwards in init mode, because they read their
// settings while being constructed. BatteryWarning serves two groups, chosen by its first
// argument: 0 is BatteryLow and 1 is BatteryCritical. Saved results are compared as whole groups
// through stored(), so an extra key fails a test just as a missing one does.
struct Expect {
    int powerAction, noPowerAction, powerWait, noPowerWait;
    int lowTrigger, lowHaveTime;
    bool lowBeep, lowNotify, lowRun;
    int criticalTrigger;
    bool criticalNotify, criticalSuspend;
    bool enabled, docked;
    int poll;
    const char *noBatteryIcon;
};

// The expected values are filled in by position, so a field added to or moved in Expect means
// changing every row.
struct Row {
    const char *name;
    const char *rc;
    Expect e;
};

void PrintTo(const Row &r, std::ostream *os) { *os << r.name; }

// A missing key and an unreadable one differ. Without PowerWait the wait is 20, but PowerWait=abc
// gives 0, and so does Poll=9x, since digits with a tail are no number. Blanks before a number are
// accepted (" 7" is 7) and negatives are kept (-3). For switches Yes, on and true count as true,
// while maybe, 2, 0 and off count as false, even where the default is true, as for Docked. An
// empty NoBatteryPixmap stays empty and does not fall back to the default icon.
const Row rows[] = {
    {"missing file", "", {0, 1, 20, 5, 15, 2, true, true, false, 5, false, true, false, true, 20, "laptop_nobattery.xpm"}},
    {"partial groups",
     "[LaptopPower]\nPowerSuspend=2\n[BatteryLow]\nLowVal=30\nHaveTime=1\n[BatteryDefault]\nEnable=true\n",
     {2, 1, 20, 5, 30, 1, true, true, false, 5, false, true, true, true, 20, "laptop_nobattery.xpm"}},
    {"odd values",
     "[LaptopPower]\nPowerWait=abc\nNoPowerWait= 7\nNoPowerSuspend=xyz\n"
     "[BatteryLow]\nLowVal=ten\nSystemBeep=0\nNotify=maybe\nRunCommand=Yes\nHaveTime=zz\n"
     "[BatteryCritical]\nLowVal=-3\nNotify=on\nSuspend=off\n"
     "[BatteryDefault]\nPoll=9x\nDocked=2\nNoBatteryPixmap=\n",
     {0, 0, 0, 7, 0, 0, false, false, true, -3, true, false, false, false, 0, ""}},
};

class SettingsTable : public KvoltlineTest, public testing::WithParamInterface<Row> {};

TEST_P(SettingsTable, PagesReadWhatTheFileSays) {
    const Row &r = GetParam();
    start(r.rc);
    PowerConfig power(nullptr, nullptr, true);
    BatteryWarning low(0, nullptr, nullptr, true);
    BatteryWarning critical(1, nullptr, nullptr, true);
    BatteryConfig battery(nullptr, nullptr, true);
    const Expect &e = r.e;
    EXPECT_EQ(power.powerAction(), e.powerAction);
    EXPECT_EQ(power.noPowerAction(), e.noPowerAction);
    EXPECT_EQ(power.powerWait(), e.powerWait);
    EXPECT_EQ(power.noPowerWait(), e.noPowerWait);
    EXPECT_EQ(low.lowValue(), e.lowTrigger);
    EXPECT_EQ(low.haveTime(), e.lowHaveTime);
    EXPECT_EQ(low.systemBeep(), e.lowBeep);
    EXPECT_EQ(low.notify(), e.lowNotify);
    EXPECT_EQ(low.runCommand(), e.lowRun);
    // No row sets these keys for the low warning, nor HaveTime for the critical one, so fixed
    // defaults are expected here for each file.
    EXPECT_FALSE(low.suspend());
    EXPECT_FALSE(low.standby());
    EXPECT_EQ(critical.lowValue(), e.criticalTrigger);
    EXPECT_EQ(critical.haveTime(), 2);
    EXPECT_EQ(critical.notify(), e.criticalNotify);
    EXPECT_EQ(critical.suspend(), e.criticalSuspend);
    EXPECT_EQ(battery.enabled(), e.enabled);
    EXPECT_EQ(battery.docked(), e.docked);
    EXPECT_EQ(battery.pollSeconds(), e.poll);
    EXPECT_EQ(battery.noBatteryPixmap(), e.noBatteryIcon);
    EXPECT_EQ(battery.chargePixmap(), "laptop_charge.xpm");
}

// Googletest accepts only letters, digits and underscores in these names, so the blanks are
// replaced; a row name with other punctuation would be refused.
INSTANTIATE_TEST_SUITE_P(Files, SettingsTable, testing::ValuesIn(rows), [](const auto &info) {
    QString n = info.param.name;
    return n.replace(' ', '_').toStdString();
});

// With neither Notify nor Suspend in the file, the critical warning suspends when apm can be used
// and notifies when it cannot. The low warning notifies and does not suspend in either case.
TEST_F(Settings, CriticalDefaultsFollowWhetherApmIsUsable) {
    struct {
        const char *name;
        Apm apm;
        bool notify, suspend;
        bool rootOnly;
    } cases[] = {
        {"set-user-id apm", Apm::SetUid, false, true, false},
        {"no apm program", Apm::Missing, true, false, false},
        {"plain apm, superuser", Apm::Plain, false, true, true},
    };
    for (const auto &c : cases) {
        // A plain apm counts as usable only for the superuser here, so the row's expectations do
        // not hold for other users.
        if (c.rootOnly && getuid() != 0)
            continue;  // the ordinary-user case is the apm test's, in a process of its own
        // This has to come before the page is built, since the page picks its defaults then.
        useApm(c.apm);
        // The group exists but lacks the two keys under test, so defaults are taken key by key and
        // not for the group as a whole.
        start("[BatteryCritical]\nLowVal=4\n");
        BatteryWarning critical(1, nullptr, nullptr, true);
        EXPECT_EQ(critical.notify(), c.notify) << c.name;
        EXPECT_EQ(critical.suspend(), c.suspend) << c.name;
        BatteryWarning low(0, nullptr, nullptr, true);
        EXPECT_TRUE(low.notify()) << c.name;
        EXPECT_FALSE(low.suspend()) << c.name;
    }
}

using Map = QMap<QString, QString>;

// HaveTime shows both sides of the rule: BatteryLow had it in the file and keeps its 1,
// BatteryCritical had none and gets none.
TEST_F(Settings, SavesWriteEveryKeyOfTheGroupExceptHaveTime) {
    start("[BatteryLow]\nHaveTime=1\nLowVal=12\n[BatteryCritical]\nSuspend=true\n[LaptopPower]\nPowerWait=abc\n");
    // Each page is a temporary that loads, saves and is gone before the next is built. All four
    // groups are checked only after the last save, so a page that disturbed another's group would
    // be noticed.
    PowerConfig(nullptr, nullptr, true).saveConfig();
    BatteryWarning(0, nullptr, nullptr, true).saveConfig();
    BatteryWarning(1, nullptr, nullptr, true).saveConfig();
    BatteryConfig(nullptr, nullptr, true).saveConfig();

    // PowerWait keeps the text abc although it reads as 0, while the absent NoPowerWait is written
    // with its default, 5.
    EXPECT_EQ(stored("LaptopPower"),
              (Map{{"NoPowerSuspend", "1"}, {"PowerSuspend", "0"}, {"PowerWait", "abc"}, {"NoPowerWait", "5"}}));
    EXPECT_EQ(stored("BatteryLow"), (Map{{"HaveTime", "1"},
                                         {"LowVal", "12"},
                                         {"RunCommand", "false"},
                                         {"PlaySound", "false"},
                                         {"SystemBeep", "true"},
                                         {"Notify", "true"},
                                         {"Suspend", "false"},
                                         {"Standby", "false"},
                                         {"RunCommandPath", ""},
                                         {"PlaySoundPath", ""}}));
    // Suspend comes from the file; LowVal and the rest are defaults, now written out in full.
    EXPECT_EQ(stored("BatteryCritical"), (Map{{"LowVal", "5"},
                                              {"RunCommand", "false"},
                                              {"PlaySound", "false"},
                                              {"SystemBeep", "true"},
                                              {"Notify", "false"},
                                              {"Suspend", "true"},
                                              {"Standby", "false"},
                                              {"RunCommandPath", ""},
                                              {"PlaySoundPath", ""}}));
    EXPECT_EQ(stored("BatteryDefault"), (Map{{"Enable", "false"},
                                             {"Poll", "20"},
                                             {"Docked", "true"},
                                             {"NoBatteryPixmap", "laptop_nobattery.xpm"},
                                             {"ChargePixmap", "laptop_charge.xpm"},
                                             {"NoChargePixmap", "laptop_nocharge.xpm"}}));
}

TEST_F(Settings, InitModeBuildsNoWidgets) {
    PowerConfig power(nullptr, nullptr, true);
    BatteryWarning low(0, nullptr, nullptr, true);
    BatteryConfig battery(nullptr, nullptr, true);
    // The list needs its type spelled out because the three pointers are of different classes. The
    // search goes through all levels of children, so a nested widget would be found too.
    for (QWidget *w : std::initializer_list<QWidget *>{&power, &low, &battery})
        EXPECT_TRUE(w->findChildren<QWidget *>().isEmpty());
}

TEST_F(Settings, ApmIsPresentWithoutBatteryTime) {
    // The fixture line of this program: on battery, time unknown.
    EXPECT_TRUE(apmPresent());
    EXPECT_FALSE(apmHasTime());
}

} // namespace
