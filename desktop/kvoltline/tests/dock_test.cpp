// Docking on a real X display: an Xvfb of the test's own with trayer as
// the panel's tray. The monitor's window is embedded in the tray when
// docked and stands alone on the screen when undocked; the daemon as built
// docks the same way, and the panel as built applies with its OK button.
// Skipped where Xvfb or trayer is missing.
#include "monitor_fixture.h"
#include "process_fixture.h"
#include "xsession.h"

#include "batterynotify.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <X11/Xlib.h>

namespace {

using namespace kdesktest;

std::string skipReason;
XSession *session = nullptr;
Display *dpy = nullptr;

bool inTray(Window w) {
    return parentOf(dpy, w) != DefaultRootWindow(dpy) && classOf(dpy, topLevelOf(dpy, w)) == "trayer";
}

bool until(const std::function<bool()> &condition) { return kdesktest::until(dpy, condition); }

// Lets the events of a moment be handled.
void settle() {
    kdesktest::until(dpy, [] { return false; }, 200);
}

#define REQUIRE_DISPLAY()                        \
    do {                                         \
        if (!skipReason.empty())                 \
            GTEST_SKIP() << skipReason;          \
    } while (0)

class Docking : public MonitorTest {
protected:
    void SetUp() override {
        REQUIRE_DISPLAY();
        MonitorTest::SetUp();
    }
};

// The window's size on the screen.
QSize sizeOf(Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(dpy, w, &a) ? QSize(a.width, a.height) : QSize();
}

// The tray gives the window the width its picture takes, and its own
// height, which has room for the picture.
bool roomFor(Window w, const QSize &picture) {
    const QSize size = sizeOf(w);
    return size.width() == picture.width() && size.height() >= picture.height();
}

std::string sizeText(Window w) {
    return std::to_string(sizeOf(w).width()) + "x" + std::to_string(sizeOf(w).height());
}

TEST_F(Docking, TheMonitorSitsInTheTrayAtItsSizeAndStandsAloneWhenUndocked) {
    start("[BatteryLow]\nNotify=false\n[BatteryDefault]\nEnable=true\nDocked=true\n");
    KBattery *m = makeMonitor();
    Window w = m->winId();
    EXPECT_TRUE(until([&] { return inTray(w) && viewable(dpy, w); }));
    const QSize picture = m->pixmap(Qt::ReturnByValue).size();
    ASSERT_FALSE(picture.isEmpty());
    EXPECT_TRUE(until([&] { return roomFor(w, picture); })) << sizeText(w);

    m->do_dock();
    EXPECT_FALSE(m->isDocked());
    w = m->winId();
    EXPECT_TRUE(until([&] { return parentOf(dpy, w) == DefaultRootWindow(dpy) && viewable(dpy, w); }));
    EXPECT_FALSE(inTray(w));

    m->do_dock();
    w = m->winId();
    EXPECT_TRUE(until([&] { return inTray(w) && viewable(dpy, w); }));
    EXPECT_TRUE(until([&] { return roomFor(w, picture); })) << sizeText(w);

    m->quit();
    EXPECT_TRUE(until([&] { return !viewable(dpy, w); }));
}

// Every text of the window's buttons and labels, and of its menus' items.
QStringList texts(QWidget *w) {
    QStringList found;
    for (QAbstractButton *b : w->findChildren<QAbstractButton *>())
        found << b->text();
    for (QLabel *l : w->findChildren<QLabel *>())
        found << l->text();
    for (QAction *a : w->actions())
        found << a->text();
    return found;
}

TEST_F(Docking, TheNoticeAndTheMenusShowTheirTextsAsGiven) {
    // With the desktop libraries' accelerator manager at work, as in the
    // daemon: once shown and active, no letter is added or moved.
    start("[BatteryLow]\nNotify=false\n[BatteryDefault]\nEnable=true\nDocked=true\n");
    KBattery *m = makeMonitor();
    EXPECT_TRUE(until([&] { return inTray(m->winId()) && viewable(dpy, m->winId()); }));
    const struct {
        bool actions;
        QStringList items;
    } menus[] = {
        {true, {"&UnDock", "Setup...", "", "Standby...", "&Suspend...", "", "", "&Quit..."}},
        {false, {"%57 charged", "", "Not Charging"}},
    };
    for (const auto &menu : menus) {
        m->showMenu(menu.actions);
        QMenu *popup = m->findChild<QMenu *>("popup");
        ASSERT_NE(popup, nullptr);
        ASSERT_TRUE(until([&] { return popup->isVisible(); }));
        settle();
        EXPECT_EQ(texts(popup), menu.items);
        popup->close();
        // It goes when it closes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(m->findChild<QMenu *>("popup"), nullptr);
    }

    KBatteryNotify notice(15, 1);
    const QStringList given = texts(&notice);
    EXPECT_TRUE(given.contains("Continue") && given.contains("Suspend Now")) << given.join('|').toStdString();
    notice.show();
    ASSERT_TRUE(xdotool("windowfocus --sync " + std::to_string(notice.winId())));
    ASSERT_TRUE(until([&] { return QApplication::activeWindow() == &notice; }));
    settle();
    EXPECT_EQ(texts(&notice), given);
}

TEST_F(Docking, NotEnabledNothingShows) {
    start("[BatteryLow]\nNotify=false\n[BatteryDefault]\nEnable=false\nDocked=true\n");
    KBattery *m = makeMonitor();
    EXPECT_FALSE(m->isVisible());
    EXPECT_FALSE(m->testAttribute(Qt::WA_WState_Created) && viewable(dpy, m->winId()));
}

// The programs as built, as a user runs them: their pictures come from the
// program itself, with no icon path set and no installed data directory.
class DockedDaemon : public ProcessTest {
protected:
    void SetUp() override {
        REQUIRE_DISPLAY();
        ProcessTest::SetUp();
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        iconPath = qgetenv("KDESK_ICON_PATH");
        unsetenv("KDESK_ICON_PATH");
        const std::string share = root + "/share";
        mkdir(share.c_str(), 0755);
        setenv("XDG_DATA_HOME", share.c_str(), 1);
        setenv("XDG_DATA_DIRS", share.c_str(), 1);
        mkdir((home + "/.config").c_str(), 0700);
    }
    void TearDown() override {
        ProcessTest::TearDown();
        unsetenv("XDG_DATA_DIRS");
        qputenv("KDESK_ICON_PATH", iconPath);
    }
    bool spared(pid_t p) const override { return session->owns(p); }

    // The monitor of a daemon started with this configuration, once it sits
    // in the tray.
    Window dockedMonitor(pid_t &daemon, const std::string &settings) {
        writeFile(rc, settings);
        daemon = spawn({"-daemon"});
        EXPECT_EQ(lockedDaemon(), daemon) << outputOf(daemon);
        Window w = None;
        EXPECT_TRUE(until([&] {
            w = shownWindowOf(dpy, daemon, [](Window c) { return inTray(c); });
            return w != None;
        })) << outputOf(daemon);
        return w;
    }

    // The control panel's window, once it shows; None when it does not.
    static Window panelWindow(pid_t panel) {
        Window w = None;
        until([&] {
            w = shownWindowOf(dpy, panel, [](Window c) { return nameOf(dpy, c) == "Laptop Control Panels"; });
            return w != None;
        });
        return w;
    }

    // The picture of kvoltline's own, as its file draws it.
    static QImage ownPicture(const char *name) {
        return QImage(QString::fromStdString(qntest::sourcePath("desktop/kvoltline/pics/")) + name);
    }

    QByteArray iconPath;
};

const char *const dockedSettings = "[BatteryLow]\nNotify=false\n[BatteryDefault]\nEnable=true\nDocked=true\n";

TEST_F(DockedDaemon, TheDaemonAsBuiltDocksWithItsPictureAtItsSize) {
    pid_t daemon;
    const Window w = dockedMonitor(daemon, dockedSettings);
    ASSERT_NE(w, None);
    // On mains: the charging picture, filled red where it is white.
    const QImage picture = ownPicture("laptop_charge.xpm");
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(until([&] { return roomFor(w, picture.size()); })) << sizeText(w);
    QImage shot;
    QPoint at;
    EXPECT_TRUE(untilPictureShows(dpy, w, picture, shot, &at)) << outputOf(daemon);
    EXPECT_EQ(at, QPoint(0, 0));
    const Window tray = topLevelOf(dpy, w);
    EXPECT_TRUE(keepPicture(grab(tray), "KVOLTLINE_SCREENSHOTS", "monitor-docked"));

    // Its tool tip shows on hover, though the tray's window is not active.
    ASSERT_TRUE(xdotool("mousemove --window " + std::to_string(w) + " 8 8 sleep 0.2 mousemove --window " +
                        std::to_string(w) + " 10 10"));
    Window tip = None;
    EXPECT_TRUE(until([&] {
        tip = shownWindowOf(dpy, daemon, [](Window c) { return hasWindowType(dpy, c, "TOOLTIP"); });
        return tip != None;
    })) << "no tool tip";
    if (tip == None)
        return;
    // The tray and the tip, as the screen shows them.
    XWindowAttributes a, b;
    Window child;
    int tx, ty, px, py;
    XGetWindowAttributes(dpy, tray, &a);
    XGetWindowAttributes(dpy, tip, &b);
    XTranslateCoordinates(dpy, tray, DefaultRootWindow(dpy), 0, 0, &tx, &ty, &child);
    XTranslateCoordinates(dpy, tip, DefaultRootWindow(dpy), 0, 0, &px, &py, &child);
    const QRect both = QRect(tx, ty, a.width, a.height).united(QRect(px, py, b.width, b.height));
    EXPECT_TRUE(keepPicture(grab(DefaultRootWindow(dpy)).copy(both), "KVOLTLINE_SCREENSHOTS",
                            "monitor-docked-tooltip"));
}

TEST_F(DockedDaemon, PollingGoesOnWhileANoticeWaits) {
    // A notice opens at the low level and nobody answers it: the critical
    // level still suspends and stands by, with a second notice.
    writeFile(apm, "1.16 1.2 0x03 0x00 0x00 0x01 50% -1 ?\n");
    pid_t daemon;
    const Window w = dockedMonitor(daemon, "[BatteryLow]\nNotify=true\nSystemBeep=false\n"
                                           "[BatteryCritical]\nNotify=true\nSystemBeep=false\nSuspend=true\n"
                                           "Standby=true\n[BatteryDefault]\nEnable=true\nDocked=true\nPoll=1\n");
    ASSERT_NE(w, None);
    auto notices = [&] {
        int n = 0;
        for (Window c : windowsOf(dpy, daemon, DefaultRootWindow(dpy)))
            n += viewable(dpy, c) && nameOf(dpy, c) == "Battery Power is running out!";
        return n;
    };
    writeFile(apm, "1.16 1.2 0x03 0x00 0x00 0x01 14% -1 ?\n");
    ASSERT_TRUE(until([&] { return notices() == 1; })) << outputOf(daemon);
    EXPECT_EQ(readFile(root + "/apm.log"), "");
    writeFile(apm, "1.16 1.2 0x03 0x00 0x00 0x01 5% -1 ?\n");
    EXPECT_TRUE(until([&] { return readFile(root + "/apm.log") == "--suspend\n--standby\n"; }))
        << readFile(root + "/apm.log");
    EXPECT_TRUE(until([&] { return notices() == 2; })) << notices();
}

TEST_F(DockedDaemon, ThePanelAsBuiltShowsTheBatteryPagesPictures) {
    const pid_t panel = spawn({"battery"});
    const Window w = panelWindow(panel);
    ASSERT_NE(w, None) << outputOf(panel);
    QImage shot;
    for (const char *name : {"laptop_nobattery.xpm", "laptop_nocharge.xpm", "laptop_charge.xpm"}) {
        const QImage picture = ownPicture(name);
        ASSERT_FALSE(picture.isNull()) << name;
        EXPECT_TRUE(untilPictureShows(dpy, w, picture, shot)) << name;
    }
    EXPECT_TRUE(keepPicture(shot, "KVOLTLINE_SCREENSHOTS", "panel-battery-as-built"));
}

TEST_F(DockedDaemon, ThePanelAsBuiltAppliesWithOk) {
    const pid_t panel = spawn({"power"});
    const Window w = panelWindow(panel);
    ASSERT_NE(w, None) << outputOf(panel);
    ASSERT_TRUE(xdotool("windowfocus --sync " + std::to_string(w) + " key --clearmodifiers alt+o"));
    EXPECT_EQ(waitExit(panel), 0) << outputOf(panel);
    EXPECT_NE(readFile(rc).find("[LaptopPower]"), std::string::npos);
    EXPECT_EQ(readFile(rc).find("[BatteryLow]"), std::string::npos);
    EXPECT_GT(lockedDaemon(), 1);
}

} // namespace

int main(int argc, char **argv) {
    return runDisplayTests(argc, argv, true, "640x480x24", skipReason, dpy, &session);
}
