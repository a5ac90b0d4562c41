// The control panel in this process (offscreen): the page table, the
// buttons of the desktop's control-panel dialog calling the hooks, the
// usage fallback, and the daemon decision after Apply. Each case builds
// the application object itself.
#include "batterywarning.h"
#include "kdeskhelp.h"
#include "kinputapplication.h"
#include "kmsgbox.h"
#include "powerconfig.h"
#include "panel_launch.h"
#include "process_fixture.h"

#include <KConfig>
#include <KConfigGroup>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

namespace {

class Panel : public ProcessTest, protected PanelLaunch {
protected:
    void TearDown() override {
        kSetHelpInvoker(nullptr);
        app.reset();
        ProcessTest::TearDown();
    }
    QStringList tabTitles() {
        QStringList titles;
        QTabWidget *tabs = app->getDialog()->tabs();
        for (int i = 0; i < tabs->count(); i++) {
            tabs->setCurrentIndex(i);
            titles << tabs->tabText(i) + " " + app->currentHelpFile();
        }
        return titles;
    }
    void press(const char *button) {
        auto *b = app->getDialog()->findChild<QPushButton *>(button);
        ASSERT_NE(b, nullptr) << button;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    QStringList groups() {
        KConfig c(QString::fromStdString(rc), KConfig::SimpleConfig);
        return c.groupList();
    }

};

TEST_F(Panel, PageTable) {
    struct {
        std::vector<std::string> args;
        QStringList tabs;
    } rows[] = {
        {{},
         {"&Battery laptop-3.html", "&Pcmcia laptop-5.html", "&Power laptop-6.html", "&Warning laptop-4.html",
          "&Critical laptop-4.html"}},
        {{"critical", "battery"}, {"&Battery laptop-3.html", "&Critical laptop-4.html"}},
        {{"pcmcia", "nonsense"}, {"&Pcmcia laptop-5.html"}},
    };
    for (const auto &r : rows) {
        open(r.args);
        EXPECT_FALSE(app->initOnly());
        EXPECT_TRUE(app->getDialog()->isVisible());
        EXPECT_EQ(tabTitles(), r.tabs);
        const QString shots = qEnvironmentVariable("KVOLTLINE_SCREENSHOTS");
        if (r.args.empty() && !shots.isEmpty()) {
            app->getDialog()->tabs()->setCurrentIndex(0);
            app->getDialog()->adjustSize();
            EXPECT_TRUE(app->getDialog()->grab().save(shots + "/panel.png"));
        }
        app.reset();
    }
}

TEST_F(Panel, PowerAloneAppliesAndDecidesAboutTheDaemonFromAllFourPages) {
    open({"power"});
    app->setTitle("Laptop Control Panels");
    EXPECT_EQ(app->getDialog()->windowTitle(), "Laptop Control Panels");
    EXPECT_EQ(tabTitles(), QStringList({"&Power laptop-6.html"}));
    QStringList helped;
    kSetHelpInvoker([&](const QString &anchor, const QString &appName) { helped << anchor + " " + appName; });
    press("help");
    EXPECT_EQ(helped, QStringList({"laptop-6.html kvoltline"}));

    auto *standby = app->getDialog()->findChild<QRadioButton *>("standby");
    ASSERT_NE(standby, nullptr);
    EXPECT_FALSE(standby->isChecked());
    press("defaults");
    EXPECT_TRUE(standby->isChecked());

    press("apply");
    EXPECT_EQ(groups(), QStringList({"LaptopPower"}));
    KConfig c(QString::fromStdString(rc), KConfig::SimpleConfig);
    EXPECT_EQ(KConfigGroup(&c, "LaptopPower").readEntry("PowerSuspend"), "1");
    // Default warnings beep: the daemon runs.
    EXPECT_GT(lockedDaemon(), 1);

    QTimer::singleShot(0, [this] { press("cancel"); });
    EXPECT_EQ(app->exec(), 0);
}

TEST_F(Panel, OkAppliesAndCloses) {
    mkdir((home + "/.config").c_str(), 0700);
    writeFile(rc, "[BatteryLow]\nSystemBeep=false\nNotify=false\n[BatteryCritical]\nSystemBeep=false\nNotify=false\n"
              "Suspend=false\n[LaptopPower]\nNoPowerSuspend=0\n");
    const pid_t daemon = spawn({"-daemon"});
    ASSERT_EQ(lockedDaemon(), daemon);
    open({"warning"});
    QTimer::singleShot(0, [this] { press("ok"); });
    EXPECT_EQ(app->exec(), 0);
    // Nothing asks for the daemon any more: it is stopped.
    EXPECT_EQ(waitExit(daemon), 128 + SIGKILL);
    EXPECT_FALSE(fileExists(lock));
    EXPECT_TRUE(groups().contains("BatteryLow"));
}

// A number field of a page: the page's key, and the field's object name,
// or (none) the group box whose one line edit it is.
struct NumberField {
    const char *page;
    const char *name;
    const char *box;
    const char *label;  // as the refusal names the field
};

TEST_F(Panel, NumbersTheDaemonCouldNotUseAreRefusedBeforeAnythingIsSaved) {
    // A Poll that is no number of seconds from 1 up would stop polling, or
    // poll without a pause; a wait or a trigger below 0 is no time or
    // level at all (text that is no number stays theirs to keep: it counts
    // as 0). Numbers beyond an int are taken: they stand at its edge.
    const NumberField poll{"battery", "Poll", nullptr, "Poll (sec):"},
        notPowered{"power", nullptr, "disconnect", "Not Powered: Wait for (mins):"},
        powered{"power", nullptr, "connect", "Powered: Wait for (mins):"},
        lowTrigger{"warning", "LowVal", nullptr, "Low trigger (percent):"},
        criticalTrigger{"critical", "LowVal", nullptr, "Critical trigger (percent):"};
    const struct {
        NumberField field;
        const char *text;
        int least;  // -1: taken
    } rows[] = {
        {poll, "-5", 1},         {poll, "0", 1},         {poll, "", 1},          {poll, "x", 1},
        {poll, "-99999999999", 1}, {poll, "1", -1},       {poll, "99999999999", -1},
        {notPowered, "-1", 0},   {notPowered, "x", -1},  {notPowered, "0", -1},  {notPowered, "2147483648", -1},
        {powered, "-3", 0},      {lowTrigger, "-1", 0},  {lowTrigger, "x", -1},  {criticalTrigger, "-5", 0},
        {criticalTrigger, "99999999999", -1},
    };
    std::vector<KMessage> boxes;
    kSetMessageBoxHandler([&](const KMessage &m) {
        boxes.push_back(m);
        return 1;
    });
    for (const auto &r : rows) {
        const std::string what = std::string(r.field.label) + " \"" + r.text + "\"";
        std::remove(rc.c_str());
        boxes.clear();
        open({"battery", "power", "warning", "critical"});
        auto *page = app->getDialog()->findChild<QWidget *>(r.field.page);
        ASSERT_NE(page, nullptr) << what;
        auto *edit = r.field.name ? page->findChild<QLineEdit *>(r.field.name)
                                  : page->findChild<QWidget *>(r.field.box)->findChild<QLineEdit *>();
        ASSERT_NE(edit, nullptr) << what;
        edit->setText(r.text);
        press("apply");
        if (r.least < 0) {
            EXPECT_TRUE(boxes.empty()) << what << ": " << boxes.front().text.toStdString();
            EXPECT_TRUE(fileExists(rc)) << what;
        } else {
            ASSERT_EQ(boxes.size(), 1u) << what;
            EXPECT_EQ(boxes[0].caption, "Error") << what;
            EXPECT_EQ(boxes[0].text, QString("%1\nOnly a whole number of %2 or more can be used here.\n"
                                             "Nothing was saved.")
                                         .arg(r.field.label)
                                         .arg(r.least))
                << what;
            // Not a key of any page went to the file; the page is shown with
            // the field to mend.
            EXPECT_FALSE(fileExists(rc)) << what << ": " << readFile(rc);
            EXPECT_EQ(app->getDialog()->tabs()->currentWidget(), page) << what;
            EXPECT_EQ(app->getDialog()->focusWidget(), edit) << what;
        }
        app.reset();
    }
    kSetMessageBoxHandler(nullptr);
}

TEST_F(Panel, NoPageKeyGivesTheUsageAndTheStartUpRole) {
    testing::internal::CaptureStderr();
    open({"bogus", "other"});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("usage: kvoltline [-init | {pcmcia,power,warning,critical,battery}]\n"), std::string::npos);
    EXPECT_TRUE(app->initOnly());
    EXPECT_FALSE(app->getDialog()->isVisible());
}

TEST_F(Panel, InitOnlyBuildsNoDialog) {
    open({"-init"});
    EXPECT_TRUE(app->initOnly());
    EXPECT_EQ(app->getDialog(), nullptr);
    EXPECT_EQ(app->getPageList(), nullptr);
}

} // namespace
