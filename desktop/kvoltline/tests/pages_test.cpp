// The pages and the notice dialog on screen (Qt's offscreen platform):
// every control's state from the settings, changes saved, "Defaults", the
// suspend button, and a screenshot of each kept as a test artefact.
#include "batteryconfig.h"
#include "batterynotify.h"
#include "batterywarning.h"
#include "kiconloaderbutton.h"
#include "kvoltline_fixture.h"
#include "powerconfig.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {

using Pages = KvoltlineTest;

// Finds a descendant by both type and object name. A miss is only a non-fatal failure and null is
// returned, so a caller that uses the result directly relies on the control being there; tests
// that want to stop cleanly assert on it first.
template <class T>
T *child(QWidget *w, const char *name) {
    T *c = w->findChild<T *>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// Clicks a check box or radio button on its indicator: the mouse hits the
// button only over its indicator and text, not over the whole width.
void clickBox(QAbstractButton *b) {
    // A fatal check leaves only this helper; the calling test goes on and fails at its later
    // expectations.
    ASSERT_NE(b, nullptr);
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(6, b->height() / 2));
}

// Compares whole texts, so line breaks and trailing blanks in the expected string count too.
bool hasLabel(QWidget *w, const QString &text) {
    for (QLabel *l : w->findChildren<QLabel *>())
        if (l->text() == text)
            return true;
    return false;
}

// The names are sorted so that expected lists can be written alphabetically, whatever order the
// buttons were created in.
QStringList checkedRadios(QWidget *w) {
    QStringList on;
    for (QRadioButton *b : w->findChildren<QRadioButton *>())
        if (b->isChecked())
            on << b->objectName();
    on.sort();
    return on;
}

TEST_F(Pages, PowerPageShowsSavesAndResets) {
    PowerConfig page;
    screenshot(&page, "power");
    // One button is on in each of two groups. Names starting with "no" belong to the unpowered
    // choice, the others to the powered one: "off" is PowerSuspend 0, "standby" 1 and "suspend" 2.
    EXPECT_EQ(checkedRadios(&page), QStringList({"nostandby", "off"}));
    EXPECT_EQ(page.findChildren<QLineEdit *>().size(), 2);
    EXPECT_TRUE(hasLabel(&page, "Version: 0.82"));
    // The fields are told apart by position alone: edits[0] holds NoPowerWait and edits[1]
    // PowerWait, as the saved map below confirms. Creating them in another order would swap them
    // here.
    auto edits = page.findChildren<QLineEdit *>();
    EXPECT_EQ(edits[0]->text(), "5");
    EXPECT_EQ(edits[1]->text(), "20");
    EXPECT_NE(page.findChild<QWidget *>("disconnect"), nullptr);
    EXPECT_NE(page.findChild<QWidget *>("connect"), nullptr);

    // The defaults differ from the state shown at first in both groups, so each has to change for
    // this to pass.
    page.resetDefaults();
    EXPECT_EQ(checkedRadios(&page), QStringList({"nooff", "standby"}));
    EXPECT_EQ(page.powerAction(), 1);
    EXPECT_EQ(page.noPowerAction(), 0);

    // Takes over from "standby" in the same group, so PowerSuspend goes from 1 to 2, while
    // NoPowerSuspend stays at the 0 that the reset gave it.
    clickBox(child<QRadioButton>(&page, "suspend"));
    edits[1]->setText("45");
    page.saveConfig();
    // The whole group is compared, so a missing or an extra key fails as well as a wrong value.
    // NoPowerWait was never edited and is still written, as 5.
    EXPECT_EQ(stored("LaptopPower"), (QMap<QString, QString>{
                                         {"NoPowerSuspend", "0"}, {"PowerSuspend", "2"},
                                         {"PowerWait", "45"}, {"NoPowerWait", "5"}}));
}

TEST_F(Pages, PowerPageActionOutsideTheChoicesIsSavedAsSuspend) {
    // The choices are 0 to 2, so 3 matches no button and the powered group shows nothing checked.
    // Saving without a click then writes 2, not the 3 that was read.
    start("[LaptopPower]\nPowerSuspend=3\n");
    PowerConfig page;
    EXPECT_EQ(checkedRadios(&page), QStringList({"nostandby"}));
    page.saveConfig();
    EXPECT_EQ(stored("LaptopPower").value("PowerSuspend"), "2");
}

TEST_F(Pages, PowerPageWithoutUsableApmOnlyExplains) {
    // The APM state and the settings are both put in place before the page is made, because its
    // constructor decides which controls exist.
    useApm(Apm::Missing);
    start("[LaptopPower]\nPowerWait=33\nNoPowerSuspend=2\n");
    PowerConfig page;
    screenshot(&page, "power-not-usable");
    EXPECT_TRUE(page.findChildren<QRadioButton *>().isEmpty());
    EXPECT_TRUE(hasLabel(&page, "Automatic suspend/standby functionality is only\nenabled if you have installed the "
                                "apmd package and\nyou have set /usr/bin/apm as setuid root - to do\nthis log on as "
                                "root and issue the shell command\n'chown root /usr/bin/apm;chmod +s /usr/bin/apm' "));
    // With no radio buttons to ask, the action comes from the settings, and the save below must
    // write it back unchanged.
    EXPECT_EQ(page.noPowerAction(), 2);
    page.saveConfig();
    EXPECT_EQ(stored("LaptopPower").value("PowerWait"), "33");
    EXPECT_EQ(stored("LaptopPower").value("NoPowerSuspend"), "2");
}

TEST_F(Pages, LowWarningPage) {
    // Stands in for the file dialog: a browse click gets this path at once, with no window to wait
    // for.
    kSetOpenFileChooser([](const KFileRequest &) { return QString("/usr/share/sounds/low.wav"); });
    // The argument picks the page: 0 is the low warning, 1 the critical one, each with its own
    // settings group and defaults.
    BatteryWarning page(0);
    screenshot(&page, "warning");
    EXPECT_EQ(child<QLabel>(&page, "trigger")->text(), "Low trigger (percent):");
    EXPECT_EQ(child<QLineEdit>(&page, "LowVal")->text(), "15");
    EXPECT_TRUE(child<QCheckBox>(&page, "SystemBeep")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(&page, "Notify")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(&page, "Suspend")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(&page, "Standby")->isChecked());
    // The hint label belongs to the page without usable APM, where it appears in place of the
    // Suspend and Standby boxes.
    EXPECT_EQ(page.findChild<QLabel *>("hint"), nullptr);
    EXPECT_TRUE(hasLabel(&page, "Version: 0.82"));

    auto *run = child<QCheckBox>(&page, "RunCommand");
    auto *path = child<QLineEdit>(&page, "RunCommandPath");
    auto *browse = child<QPushButton>(&page, "browseCommand");
    EXPECT_FALSE(path->isEnabled());
    EXPECT_FALSE(browse->isEnabled());
    // The path field and its browse button follow the check box. It has to be on before the browse
    // click further down, since a disabled button ignores the mouse.
    clickBox(run);
    EXPECT_TRUE(path->isEnabled());
    EXPECT_TRUE(browse->isEnabled());
    path->setText("/usr/bin/true");

    clickBox(child<QCheckBox>(&page, "PlaySound"));
    QTest::mouseClick(child<QPushButton>(&page, "browseSound"), Qt::LeftButton);
    EXPECT_EQ(child<QLineEdit>(&page, "PlaySoundPath")->text(), "/usr/share/sounds/low.wav");
    // An empty string is what a cancelled dialog gives. The command path was filled in above, so
    // an overwrite with nothing would show.
    kSetOpenFileChooser([](const KFileRequest &) { return QString(); });
    QTest::mouseClick(browse, Qt::LeftButton);
    EXPECT_EQ(path->text(), "/usr/bin/true");  // a cancelled choice changes nothing
    kSetOpenFileChooser(nullptr);

    child<QLineEdit>(&page, "LowVal")->setText("12");
    auto *standby = child<QCheckBox>(&page, "Standby");
    clickBox(standby);
    page.saveConfig();
    // Check boxes are stored as the words "true" and "false", and both paths are stored beside
    // their switches.
    EXPECT_EQ(stored("BatteryLow"), (QMap<QString, QString>{{"LowVal", "12"},
                                                            {"RunCommand", "true"},
                                                            {"PlaySound", "true"},
                                                            {"SystemBeep", "true"},
                                                            {"Notify", "true"},
                                                            {"Suspend", "false"},
                                                            {"Standby", "true"},
                                                            {"RunCommandPath", "/usr/bin/true"},
                                                            {"PlaySoundPath", "/usr/share/sounds/low.wav"}}));
    EXPECT_EQ(page.lowValue(), 12);

    // The reset must undo the edits although they have been saved. Clearing RunCommand also
    // empties its path and disables the field again.
    page.resetDefaults();
    EXPECT_EQ(child<QLineEdit>(&page, "LowVal")->text(), "15");
    EXPECT_FALSE(run->isChecked());
    EXPECT_FALSE(path->isEnabled());
    EXPECT_EQ(path->text(), "");
    EXPECT_FALSE(child<QCheckBox>(&page, "Standby")->isChecked());
}

TEST_F(Pages, LowWarningTriggerInMinutesWhenTheDaemonKnowsTheTime) {
    // HaveTime=1 changes the trigger's unit from percent to minutes. RunCommand is already true in
    // the settings, so the path field must be enabled from the start, without a click.
    start("[BatteryLow]\nHaveTime=1\nRunCommand=true\nRunCommandPath=/bin/x\n");
    BatteryWarning page(0);
    EXPECT_EQ(child<QLabel>(&page, "trigger")->text(), "Low trigger (minutes):");
    EXPECT_TRUE(child<QLineEdit>(&page, "RunCommandPath")->isEnabled());
    EXPECT_EQ(child<QLineEdit>(&page, "RunCommandPath")->text(), "/bin/x");
}

TEST_F(Pages, CriticalWarningPageWithUsableApm) {
    BatteryWarning page(1);
    screenshot(&page, "critical");
    EXPECT_EQ(child<QLabel>(&page, "trigger")->text(), "Critical trigger (percent):");
    EXPECT_EQ(child<QLineEdit>(&page, "LowVal")->text(), "5");
    // The critical defaults turn the low page's around: Suspend is on and Notify off, while
    // SystemBeep stays on in both.
    EXPECT_TRUE(child<QCheckBox>(&page, "Suspend")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(&page, "Notify")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(&page, "SystemBeep")->isChecked());
}

TEST_F(Pages, CriticalWarningPageWithoutUsableApm) {
    useApm(Apm::Missing);
    // Both actions are stored as true to show that they are not carried over: without their boxes
    // the save writes "false" for each.
    start("[BatteryCritical]\nSuspend=true\nStandby=true\n");
    BatteryWarning page(1);
    screenshot(&page, "critical-not-usable");
    EXPECT_EQ(page.findChild<QCheckBox *>("Suspend"), nullptr);
    EXPECT_EQ(page.findChild<QCheckBox *>("Standby"), nullptr);
    EXPECT_NE(page.findChild<QLabel *>("hint"), nullptr);
    // Notify has no stored value here, so this is its default, which is on without usable APM but
    // off with it.
    EXPECT_TRUE(child<QCheckBox>(&page, "Notify")->isChecked());
    page.saveConfig();
    EXPECT_EQ(stored("BatteryCritical").value("Suspend"), "false");
    EXPECT_EQ(stored("BatteryCritical").value("Standby"), "false");
    EXPECT_EQ(stored("BatteryCritical").value("Notify"), "true");
}

TEST_F(Pages, BatteryPage) {
    BatteryConfig page;
    screenshot(&page, "battery");
    EXPECT_FALSE(child<QCheckBox>(&page, "Enable")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(&page, "Docked")->isChecked());
    EXPECT_EQ(child<QLineEdit>(&page, "Poll")->text(), "20");
    // On this class icon() returns the picture's name as a string and hides QPushButton::icon().
    // The loop below therefore names the base class to get at the loaded picture itself.
    EXPECT_EQ(child<KIconLoaderButton>(&page, "NoBatteryPixmap")->icon(), "laptop_nobattery.xpm");
    EXPECT_EQ(child<KIconLoaderButton>(&page, "NoChargePixmap")->icon(), "laptop_nocharge.xpm");
    EXPECT_EQ(child<KIconLoaderButton>(&page, "ChargePixmap")->icon(), "laptop_charge.xpm");
    // kvoltline's own pictures, found through the icon search path.
    for (const char *button : {"NoBatteryPixmap", "NoChargePixmap", "ChargePixmap"})
        EXPECT_FALSE(child<KIconLoaderButton>(&page, button)->QPushButton::icon().isNull()) << button;
    EXPECT_TRUE(hasLabel(&page, "Version: 0.82"));

    clickBox(child<QCheckBox>(&page, "Enable"));
    child<QLineEdit>(&page, "Poll")->setText("60");
    // A full path is kept as given and saved whole, whereas the default pictures are stored as
    // bare file names.
    child<KIconLoaderButton>(&page, "ChargePixmap")->setIcon("/opt/icons/plug.xpm");  // as the picker sets it
    page.saveConfig();
    EXPECT_EQ(stored("BatteryDefault"), (QMap<QString, QString>{{"Enable", "true"},
                                                                {"Poll", "60"},
                                                                {"Docked", "true"},
                                                                {"NoBatteryPixmap", "laptop_nobattery.xpm"},
                                                                {"ChargePixmap", "/opt/icons/plug.xpm"},
                                                                {"NoChargePixmap", "laptop_nocharge.xpm"}}));
    EXPECT_TRUE(page.enabled());
    EXPECT_EQ(page.pollSeconds(), 60);

    page.resetDefaults();
    EXPECT_FALSE(child<QCheckBox>(&page, "Enable")->isChecked());
    EXPECT_EQ(child<QLineEdit>(&page, "Poll")->text(), "20");
    EXPECT_EQ(child<KIconLoaderButton>(&page, "ChargePixmap")->icon(), "laptop_charge.xpm");
}

TEST_F(Pages, NoticeDialogTexts) {
    // isPercent selects the wording: 1 gives the charge, with the percent sign before the number,
    // and 0 gives the minutes.
    struct {
        int value, isPercent;
        const char *text;
    } rows[] = {{15, 1, "Charge Left: %15"}, {5, 0, "Minutes Left: 5"}, {100, 1, "Charge Left: %100"}};
    for (const auto &r : rows) {
        KBatteryNotify dialog(r.value, r.isPercent);
        EXPECT_EQ(child<QLabel>(&dialog, "left")->text(), r.text);
        EXPECT_TRUE(hasLabel(&dialog, "Battery Power is running out!"));
        EXPECT_EQ(dialog.windowTitle(), "Battery Power is running out!");
        EXPECT_TRUE(dialog.isModal());
        // Only one row is photographed, so a later row does not take over the same picture name.
        if (r.isPercent && r.value == 15)
            screenshot(&dialog, "notice");
    }
}

TEST_F(Pages, NoticeWithAHugePictureStaysOnTheScreen) {
    // A battery picture of 1600 x 1200 in the icon path is shown at 48 x 36.
    const QString icons = dir.path() + "/icons";
    QDir().mkpath(icons);
    QImage photo(1600, 1200, QImage::Format_RGB32);
    photo.fill(Qt::green);
    // The format is named because Qt would otherwise choose the writer from the .xpm suffix; the
    // file holds PNG data under the name the dialog looks for.
    ASSERT_TRUE(photo.save(icons + "/battery.xpm", "PNG"));
    const QByteArray path = qgetenv("KDESK_ICON_PATH");
    // The variable holds for the whole process, so the old value is kept above and put back at the
    // end. It is set before the dialog is made, and the inner block destroys the dialog before the
    // path changes back.
    qputenv("KDESK_ICON_PATH", icons.toLocal8Bit());
    {
        KBatteryNotify dialog(15, 1);
        QLabel *picture = nullptr;
        // Labels that only carry text return a null pixmap, so the one left over is the picture.
        for (QLabel *l : dialog.findChildren<QLabel *>())
            if (!l->pixmap(Qt::ReturnByValue).isNull())
                picture = l;
        ASSERT_NE(picture, nullptr);
        // The proportions are kept: 1600 x 1200 scaled by 0.03 is 48 x 36.
        EXPECT_EQ(picture->pixmap(Qt::ReturnByValue).size(), QSize(48, 36));
        // The dialog is never shown here, so its layout has to be asked for the size it needs
        // before the width and height mean anything.
        dialog.adjustSize();
        EXPECT_LE(dialog.width(), 1024);
        EXPECT_LE(dialog.height(), 768);
    }
    qputenv("KDESK_ICON_PATH", path);
}

TEST_F(Pages, NoticeDialogContinueAndSuspend) {
    {
        KBatteryNotify dialog(15, 1);
        auto *ok = child<QPushButton>(&dialog, "continue");
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(ok->isDefault());
        // Shown first, because a dialog that was never visible would pass the check that the click
        // closed it.
        dialog.show();
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(dialog.isVisible());
    }
    {
        KBatteryNotify dialog(3, 0);
        dialog.show();
        auto *suspend = child<QPushButton>(&dialog, "suspend");
        ASSERT_NE(suspend, nullptr);
        QTest::mouseClick(suspend, Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(recordedApm(), "--suspend\n");
    }
    {
        // Changed before the dialog is made: without usable APM no suspend button is created,
        // rather than a disabled one.
        useApm(Apm::Missing);
        KBatteryNotify dialog(3, 0);
        screenshot(&dialog, "notice-continue-only");
        EXPECT_EQ(dialog.findChildren<QPushButton *>().size(), 1);
        EXPECT_EQ(dialog.findChild<QPushButton *>("suspend"), nullptr);
    }
}

TEST_F(Pages, ApmPathWithQuotesCannotChangeTheCommand) {
    // The program's path goes to the shell quoted: a path holding quotes and
    // a command separator still names one file.
    QString odd = dir.path() + "/it's;touch pwned";
    // In a shell an apostrophe ends a single-quoted string and a semicolon ends a command, so both
    // plain pasting and simple quoting of this name would fail.
    ASSERT_TRUE(QFile::copy(standIn, odd));
    // The leading 4 is the set-user-ID bit, which the Power page's explanation asks for with chmod
    // +s; 755 lets everyone run the copy.
    chmod(odd.toLocal8Bit().constData(), 04755);
    qputenv("QN_APM_COMMAND", odd.toLocal8Bit());
    KBatteryNotify dialog(3, 0);
    auto *suspend = child<QPushButton>(&dialog, "suspend");
    ASSERT_NE(suspend, nullptr);
    QTest::mouseClick(suspend, Qt::LeftButton);
    EXPECT_EQ(recordedApm(), "--suspend\n");
    // Run as a command of its own, "touch pwned" would leave this file in the working directory,
    // hence the relative name.
    EXPECT_FALSE(QFile::exists("pwned"));
    // Clears up after a failed run, so that a leftover file does not fail the next one.
    QFile::remove("pwned");
}

} // namespace
