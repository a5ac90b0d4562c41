// The pages on a machine without APM: each shows only its explanation, and
// saving still writes the values it read.
#include "batteryconfig.h"
#include "batterywarning.h"
#include "kvoltline_fixture.h"
#include "laptopsettings.h"
#include "powerconfig.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

namespace {

using NoApm = KvoltlineTest;

TEST_F(NoApm, PagesOnlyExplainAndStillSave) {
    EXPECT_FALSE(apmPresent());
    EXPECT_FALSE(apmHasTime());
    // Each value differs from the one a page shows by default (20, 15 and off), so a save that
    // wrote defaults would be caught below.
    start("[LaptopPower]\nPowerWait=7\n[BatteryLow]\nLowVal=22\n[BatteryDefault]\nEnable=true\n");
    PowerConfig power;
    BatteryWarning low(0);
    BatteryConfig battery;
    // The list's type is spelled out because the three pointers have different types, from which a
    // plain braced list could not be deduced.
    for (QWidget *page : std::initializer_list<QWidget *>{&power, &low, &battery}) {
        auto labels = page->findChildren<QLabel *>();
        // A fatal check, since labels[0] is read next. A count of one also shows that the usual
        // version label is absent.
        ASSERT_EQ(labels.size(), 1);
        EXPECT_TRUE(labels[0]->text().startsWith("Your computer doesn't have the Linux APM (Advanced\nPower "
                                                 "Management) software installed, or doesn't"));
        EXPECT_TRUE(page->findChildren<QLineEdit *>().isEmpty());
        EXPECT_TRUE(page->findChildren<QCheckBox *>().isEmpty());
    }
    screenshot(&battery, "battery-no-apm");
    power.saveConfig();
    low.saveConfig();
    battery.saveConfig();
    EXPECT_EQ(stored("LaptopPower").value("PowerWait"), "7");
    EXPECT_EQ(stored("BatteryLow").value("LowVal"), "22");
    EXPECT_EQ(stored("BatteryDefault").value("Enable"), "true");
    // The page still answers with the value read, though it has no field to hold it.
    EXPECT_EQ(power.powerWait(), 7);
}

} // namespace
