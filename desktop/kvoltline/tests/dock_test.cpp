// Docking on a real X display: an Xvfb of the test's own with trayer as
// the panel's tray. The monitor's window is embedded in the tray when
// docked and stands alone on the screen when undocked; the daemon as built
// docks the same way, and the panel as built applies with its OK button.
// Skipped where Xvfb or trayer is missing.
#include "monitor_fixture.h"
#include "process_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

std::string skipReason;
pid_t xvfb = -1, trayer = -1;
Display *dpy = nullptr;

bool onPath(const char *program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

pid_t run(const std::vector<const char *> &args, int keepFd = -1) {
    const pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (keepFd >= 0)
            dup2(keepFd, 3);
        std::vector<char *> argv;
        for (const char *a : args)
            argv.push_back(const_cast<char *>(a));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Starts Xvfb on a free display and trayer on it; waits until the tray owns
// the screen's tray selection.
void startDisplay() {
    if (!onPath("Xvfb") || !onPath("trayer")) {
        skipReason = "Xvfb or trayer is not installed";
        return;
    }
    int p[2];
    if (pipe(p) != 0) {
        skipReason = "no pipe for Xvfb's display number";
        return;
    }
    // Abstract socket only, and no reset when the last client leaves: a file
    // socket could be removed by another test's server that ends while ours
    // takes its number.
    xvfb = run({"Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp",
                "-nolisten", "unix", "-noreset"},
               p[1]);
    close(p[1]);
    std::string number;
    char c;
    while (read(p[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(p[0]);
    if (number.empty()) {
        skipReason = "Xvfb did not start";
        return;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        skipReason = "cannot open the Xvfb display";
        return;
    }
    trayer = run({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32"});
    const Atom selection = XInternAtom(dpy, "_NET_SYSTEM_TRAY_S0", False);
    QElapsedTimer waited;
    waited.start();
    while (XGetSelectionOwner(dpy, selection) == None) {
        if (waited.elapsed() > 60000) {
            skipReason = "trayer did not take the tray selection";
            return;
        }
        usleep(20000);
    }
}

void stopDisplay() {
    if (dpy)
        XCloseDisplay(dpy);
    for (pid_t p : {trayer, xvfb})
        if (p > 0) {
            kill(p, SIGTERM);
            waitpid(p, nullptr, 0);
        }
}

Window parentOf(Window w) {
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &kids, &n))
        return None;
    if (kids)
        XFree(kids);
    return parent;
}

// The window's ancestor just below the root window.
Window topLevelOf(Window w) {
    const Window root = DefaultRootWindow(dpy);
    for (Window p = parentOf(w); p != None && p != root; p = parentOf(w))
        w = p;
    return w;
}

std::string classOf(Window w) {
    XClassHint hint = {};
    if (!XGetClassHint(dpy, w, &hint))
        return "";
    std::string c = hint.res_class ? hint.res_class : "";
    XFree(hint.res_name);
    XFree(hint.res_class);
    return c;
}

bool viewable(Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
}

bool inTray(Window w) { return parentOf(w) != DefaultRootWindow(dpy) && classOf(topLevelOf(w)) == "trayer"; }

// Waits, keeping Qt's events flowing, until the condition holds.
bool until(const std::function<bool()> &condition) {
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        XSync(dpy, False);
    }
    return true;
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

TEST_F(Docking, TheMonitorSitsInTheTrayAndStandsAloneWhenUndocked) {
    start("[BatteryLow]\nNotify=false\n[BatteryDefault]\nEnable=true\nDocked=true\n");
    KBattery *m = makeMonitor();
    Window w = m->winId();
    EXPECT_TRUE(until([&] { return inTray(w) && viewable(w); }));

    m->do_dock();
    EXPECT_FALSE(m->isDocked());
    w = m->winId();
    EXPECT_TRUE(until([&] { return parentOf(w) == DefaultRootWindow(dpy) && viewable(w); }));
    EXPECT_FALSE(inTray(w));

    m->do_dock();
    w = m->winId();
    EXPECT_TRUE(until([&] { return inTray(w) && viewable(w); }));

    m->quit();
    EXPECT_TRUE(until([&] { return !viewable(w); }));
}

TEST_F(Docking, NotEnabledNothingShows) {
    start("[BatteryLow]\nNotify=false\n[BatteryDefault]\nEnable=false\nDocked=true\n");
    KBattery *m = makeMonitor();
    EXPECT_FALSE(m->isVisible());
    EXPECT_FALSE(m->testAttribute(Qt::WA_WState_Created) && viewable(m->winId()));
}

class DockedDaemon : public ProcessTest {
protected:
    void SetUp() override {
        REQUIRE_DISPLAY();
        ProcessTest::SetUp();
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    bool spared(pid_t p) const override { return p == xvfb || p == trayer; }
};

// The program's window with that process number, if it has one.
Window windowOf(pid_t pid, Window under) {
    const Atom wmPid = XInternAtom(dpy, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, under, wmPid, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
            Success &&
        data) {
        const long owner = *reinterpret_cast<long *>(data);
        XFree(data);
        if (n == 1 && owner == pid)
            return under;
    }
    Window root, parent, *kids = nullptr;
    unsigned count = 0;
    Window found = None;
    if (XQueryTree(dpy, under, &root, &parent, &kids, &count)) {
        for (unsigned i = 0; i < count && found == None; i++)
            found = windowOf(pid, kids[i]);
        if (kids)
            XFree(kids);
    }
    return found;
}

TEST_F(DockedDaemon, TheDaemonAsBuiltDocks) {
    mkdir((home + "/.config").c_str(), 0700);
    writeFile(rc, "[BatteryLow]\nNotify=false\n[BatteryDefault]\nEnable=true\nDocked=true\n");
    const pid_t daemon = spawn({"-daemon"});
    ASSERT_EQ(lockedDaemon(), daemon) << outputOf(daemon);
    Window w = None;
    EXPECT_TRUE(until([&] {
        w = windowOf(daemon, DefaultRootWindow(dpy));
        return w != None && inTray(w) && viewable(w);
    })) << outputOf(daemon);
}

std::string nameOf(Window w) {
    char *name = nullptr;
    if (!XFetchName(dpy, w, &name) || !name)
        return "";
    std::string n = name;
    XFree(name);
    return n;
}

TEST_F(DockedDaemon, ThePanelAsBuiltAppliesWithOk) {
    if (!onPath("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    const pid_t panel = spawn({"power"});
    Window w = None;
    ASSERT_TRUE(until([&] {
        w = windowOf(panel, DefaultRootWindow(dpy));
        return w != None && viewable(w) && nameOf(w) == "Laptop Control Panels";
    })) << outputOf(panel);
    const std::string id = std::to_string(w);
    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + id + " key --clearmodifiers alt+o").c_str()), 0);
    EXPECT_EQ(waitExit(panel), 0) << outputOf(panel);
    EXPECT_NE(readFile(rc).find("[LaptopPower]"), std::string::npos);
    EXPECT_EQ(readFile(rc).find("[BatteryLow]"), std::string::npos);
    EXPECT_GT(lockedDaemon(), 1);
}

} // namespace

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    startDisplay();
    if (!skipReason.empty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    else
        qputenv("QT_QPA_PLATFORM", "xcb");
    int status;
    {
        QApplication app(argc, argv);
        status = RUN_ALL_TESTS();
    }
    stopDisplay();
    return status;
}
