// The control panel in this process (offscreen): the page table, the
// buttons of the desktop's control-panel dialog calling the hooks, the
// usage fallback, and the daemon decision after Apply. Each case builds
// the application object itself.
#include "batterywarning.h"
#include "kdeskhelp.h"
#include "kinputapplication.h"
#include "powerconfig.h"
#include "panel_launch.h"
#include "process_fixture.h"

#include <KConfig>
#include <KConfigGroup>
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
