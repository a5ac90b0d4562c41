// kvoltline as built at the edges of its disks and files, on an X display
// of the test's own, driven by keys sent with xdotool:
// - its settings on a full or a read-only disk (a small tmpfs in a mount
//   namespace of the test's own): OK and Apply tell the user in a box, the
//   panel stays for another try, the old file stays whole, and a try after
//   the disk has room saves; the start-up role says so and ends;
// - a warning sound that never ends, and the control panel opened from the
//   monitor's menu and left open, hold neither the notice nor the critical
//   suspend;
// - a named pipe where the PCMCIA state file, the daemon's lock or a picked
//   icon should be is passed over: the panel shows and the notice comes; a
//   sound player held by a pipe ends with the daemon;
// - numbers no setting can mean, in the file or typed in the panel: a Poll
//   of no interval is refused by the panel and polls at the default in the
//   daemon; numbers beyond an int stand at its edge, so a long idle wait
//   never becomes none;
// - a directory in place of the daemon's lock is told, with a failing
//   status, and leaves no temporary file.
#include "process_fixture.h"
#include "scratchdisk.h"
#include "xsession.h"

#include <X11/Xlib.h>
#include <sys/inotify.h>

namespace {

using namespace kdesktest;

std::string skipReason;
std::string mountsReason;
XSession *session = nullptr;
Display *dpy = nullptr;

bool until(const std::function<bool()> &condition) { return kdesktest::until(dpy, condition); }

// The program's shown window of that name; None when none shows in time.
Window windowNamed(pid_t pid, const std::string &name) {
    Window w = None;
    until([&] {
        w = shownWindowOf(dpy, pid, [&](Window c) { return nameOf(dpy, c) == name; });
        return w != None;
    });
    return w;
}

bool keys(Window w, const std::string &keys) {
    return xdotool("windowfocus --sync " + std::to_string(w) + " key --clearmodifiers " + keys);
}

// Types digits and minus signs into a field of the panel, found by its
// place in the panel's keyboard order: the tab bar has the keys first,
// then come the five buttons, then the page's controls. Tab selects the
// field's text, which the typing replaces.
bool typeInto(Window w, int tabs, const std::string &text) {
    std::string press;
    for (int i = 0; i < tabs; i++)
        press += "Tab ";
    press += "ctrl+a";
    for (char c : text)
        press += c == '-' ? std::string(" minus") : std::string(" ") + c;
    return keys(w, press);
}

// The fields typed into, by their places in the keyboard order.
const int pollField = 8;        // the Battery page's Poll
const int notPoweredWait = 7;   // the Power page's wait when not powered
const int lowTriggerField = 6;  // the Warning page's trigger

// Counts the reads of a file by other processes (inotify): one a read that
// gave data, while it is asked often enough (the kernel folds a read into
// the one before while that is not fetched yet). The daemon's watchdog
// reads the interrupts file at each of its ticks while it watches, and the
// monitor the APM state at each poll.
class Reads {
public:
    explicit Reads(const std::string &path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0)
            inotify_add_watch(fd_, path.c_str(), IN_ACCESS);
    }
    ~Reads() {
        if (fd_ >= 0)
            close(fd_);
    }
    Reads(const Reads &) = delete;
    Reads &operator=(const Reads &) = delete;
    int count() {
        alignas(inotify_event) char buf[4096];
        ssize_t n;
        while (fd_ >= 0 && (n = read(fd_, buf, sizeof buf)) > 0)
            for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(sizeof(inotify_event)) +
                                               reinterpret_cast<const inotify_event *>(buf + at)->len)
                count_++;
        return count_;
    }

private:
    int fd_;
    int count_ = 0;
};

// Gives the window the keys, and then, once the box shows, closes it with
// Return; false when no box came. The box is kept as a picture.
bool answeredBox(pid_t pid, Window w, const std::string &press) {
    if (!keys(w, press))
        return false;
    const Window box = windowNamed(pid, "Error");
    if (box == None)
        return false;
    // A moment to be painted, for the picture.
    kdesktest::until(dpy, [] { return false; }, 200);
    keepPicture(grab(box), "KVOLTLINE_SCREENSHOTS", "not-saved-box");
    return keys(box, "Return") && until([&] { return !viewable(dpy, box); });
}

class KvoltlineEdges : public ProcessTest {
protected:
    void SetUp() override {
        if (!skipReason.empty())
            GTEST_SKIP() << skipReason;
        ProcessTest::SetUp();
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("QT_ACCESSIBILITY", "0", 1);
        config = home + "/.config";
        mkdir(config.c_str(), 0700);
    }
    bool spared(pid_t p) const override { return session->owns(p); }

    // The control panel's window, once it shows; None when it does not.
    static Window panelWindow(pid_t panel) { return windowNamed(panel, "Laptop Control Panels"); }

    // Battery notices on the screen.
    int notices(pid_t daemon) {
        int n = 0;
        for (Window c : windowsOf(dpy, daemon, DefaultRootWindow(dpy)))
            n += viewable(dpy, c) && nameOf(dpy, c) == "Battery Power is running out!";
        return n;
    }

    void onBattery(int percent) {
        writeFile(apm, "1.16 1.2 0x03 0x00 0x00 0x01 " + std::to_string(percent) + "% -1 ?\n");
    }

    std::string apmLog() { return readFile(root + "/apm.log"); }

    std::string config;
};

// ---- settings on a disk that cannot take them

class SettingsDisk : public KvoltlineEdges {
protected:
    void SetUp() override {
        KvoltlineEdges::SetUp();
        if (IsSkipped())
            return;
        if (!mountsReason.empty())
            GTEST_SKIP() << mountsReason;
        disk = std::make_unique<ScratchDisk>(config);
        ASSERT_EQ(disk->error(), "");
        writeFile(rc, oldSettings);
    }
    void TearDown() override {
        ProcessTest::TearDown();
        disk.reset();
    }

    const std::string oldSettings = "[LaptopPower]\nPowerWait=33\n";
    std::unique_ptr<ScratchDisk> disk;
};

TEST_F(SettingsDisk, OkOnAFullDiskIsToldAndATryWithRoomSaves) {
    ASSERT_TRUE(disk->fill());
    const pid_t panel = spawn({});
    const Window w = panelWindow(panel);
    ASSERT_NE(w, None) << outputOf(panel);
    ASSERT_TRUE(answeredBox(panel, w, "alt+o")) << "no box after OK; " << outputOf(panel);
    EXPECT_EQ(readFile(rc), oldSettings);
    // Still there, and still answering.
    ASSERT_TRUE(viewable(dpy, w));
    ASSERT_TRUE(answeredBox(panel, w, "alt+o")) << "no box after a second OK; " << outputOf(panel);
    EXPECT_EQ(readFile(rc), oldSettings);

    ASSERT_TRUE(disk->makeRoom());
    ASSERT_TRUE(keys(w, "alt+o"));
    EXPECT_EQ(waitExit(panel), 0) << outputOf(panel);
    const std::string saved = readFile(rc);
    EXPECT_NE(saved.find("PowerWait=33\n"), std::string::npos) << saved;
    for (const char *group : {"[BatteryDefault]", "[BatteryLow]", "[BatteryCritical]"})
        EXPECT_NE(saved.find(group), std::string::npos) << group << " in " << saved;
}

TEST_F(SettingsDisk, ApplyTwiceOnAFullDiskIsToldTwice) {
    ASSERT_TRUE(disk->fill());
    const pid_t panel = spawn({"battery"});
    const Window w = panelWindow(panel);
    ASSERT_NE(w, None) << outputOf(panel);
    for (int i = 0; i < 2; i++)
        ASSERT_TRUE(answeredBox(panel, w, "alt+a")) << "no box after Apply " << i + 1 << "; " << outputOf(panel);
    ASSERT_TRUE(keys(w, "alt+c"));
    EXPECT_EQ(waitExit(panel), 0) << outputOf(panel);
    EXPECT_EQ(readFile(rc), oldSettings);
    EXPECT_FALSE(fileExists(lock)) << "the daemon was started on settings that were not saved";
}

TEST_F(SettingsDisk, OkOnAReadOnlyDiskIsToldAndATryOnceWritableSaves) {
    ASSERT_TRUE(disk->makeReadOnly());
    const pid_t panel = spawn({"power"});
    const Window w = panelWindow(panel);
    ASSERT_NE(w, None) << outputOf(panel);
    ASSERT_TRUE(answeredBox(panel, w, "alt+o")) << "no box after OK; " << outputOf(panel);
    EXPECT_EQ(readFile(rc), oldSettings);
    ASSERT_TRUE(viewable(dpy, w));

    ASSERT_TRUE(disk->makeWritable());
    ASSERT_TRUE(keys(w, "alt+o"));
    EXPECT_EQ(waitExit(panel), 0) << outputOf(panel);
    EXPECT_NE(readFile(rc).find("NoPowerWait=5\n"), std::string::npos) << readFile(rc);
}

TEST_F(SettingsDisk, TheStartUpRoleOnAFullDiskSaysSoAndEnds) {
    ASSERT_TRUE(disk->fill());
    const pid_t parent = spawn({"-init"});
    EXPECT_EQ(waitExit(parent), 0);
    // The forked child, adopted by this test, saves and ends.
    auto startUpRole = [&] {
        for (pid_t p : children())
            if (readFile("/proc/" + std::to_string(p) + "/cmdline").find("-init") != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(eventually([&] {
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        return !startUpRole();
    })) << outputOf(parent);
    EXPECT_NE(outputOf(parent).find("not saved"), std::string::npos) << outputOf(parent);
    EXPECT_EQ(readFile(rc), oldSettings);
}

// ---- outside things the daemon and the panel must not wait on

class StalledFiles : public KvoltlineEdges {
protected:
    void SetUp() override {
        KvoltlineEdges::SetUp();
        if (IsSkipped())
            return;
        pipe = root + "/pipe";
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    }
    void TearDown() override {
        ProcessTest::TearDown();
        // A reader still waiting on the pipe gets its end.
        const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            close(fd);
    }

    // The warning sound of the low level is the pipe, which no one ever
    // writes; the player notes what it plays and its process number.
    std::string playingThePipe(const std::string &low, const std::string &critical) {
        const std::string player = root + "/player";
        writeFile(player,
                  "#!/bin/sh\necho \"$1\" >> '" + root + "/played'\necho $$ > '" + root +
                      "/player.pid'\nexec cat \"$1\" > /dev/null\n",
                  0755);
        setenv("KDESK_SOUND_PLAYER", player.c_str(), 1);
        return "[BatteryLow]\nPlaySound=true\nPlaySoundPath=" + pipe + "\nSystemBeep=false\n" + low +
               "[BatteryCritical]\nNotify=false\nSystemBeep=false\n" + critical;
    }

    std::string pipe;
};

TEST_F(StalledFiles, ASoundThatNeverEndsHoldsNeitherTheNoticeNorTheSuspend) {
    onBattery(50);
    writeFile(rc, playingThePipe("Notify=true\n", "Suspend=true\n") + "[BatteryDefault]\nPoll=1\n");
    const pid_t daemon = spawn({"-daemon"});
    ASSERT_EQ(lockedDaemon(), daemon) << outputOf(daemon);
    onBattery(10);
    EXPECT_TRUE(until([&] { return readFile(root + "/played") == pipe + "\n"; })) << outputOf(daemon);
    EXPECT_TRUE(until([&] { return notices(daemon) == 1; })) << "no notice; " << outputOf(daemon);
    onBattery(2);
    EXPECT_TRUE(until([&] { return readFile(root + "/apm.log") == "--suspend\n"; }))
        << "no suspend: " << readFile(root + "/apm.log") << outputOf(daemon);
}

TEST_F(StalledFiles, APlayerHeldByAPipeEndsWithTheDaemon) {
    // Nobody could stop the player once the daemon has gone: the panel's
    // restart kills the daemon outright.
    onBattery(10);
    writeFile(rc, playingThePipe("Notify=false\n", "Suspend=false\n"));
    const pid_t daemon = spawn({"-daemon"});
    ASSERT_EQ(lockedDaemon(), daemon) << outputOf(daemon);
    pid_t playing = 0;
    ASSERT_TRUE(until([&] {
        playing = std::atoi(readFile(root + "/player.pid").c_str());
        return playing > 1 && readFile("/proc/" + std::to_string(playing) + "/cmdline").rfind("cat", 0) == 0;
    })) << outputOf(daemon);
    kill(daemon, SIGKILL);
    EXPECT_EQ(waitExit(daemon), 128 + SIGKILL);
    EXPECT_TRUE(eventually([&] { return !alive(playing); })) << "the player outlived the daemon";
}

TEST_F(StalledFiles, ThePanelOpenedFromTheMonitorHoldsNeitherPollingNorTheSuspend) {
    // "Setup..." from the monitor's menu opens the control panel, which the
    // user leaves open while the battery runs down.
    onBattery(50);
    writeFile(rc, "[BatteryLow]\nNotify=true\nSystemBeep=false\n"
                  "[BatteryCritical]\nSuspend=true\nNotify=false\nSystemBeep=false\n"
                  "[BatteryDefault]\nPoll=1\nEnable=true\nDocked=true\n");
    const pid_t daemon = spawn({"-daemon"});
    ASSERT_EQ(lockedDaemon(), daemon) << outputOf(daemon);
    const Window monitor = windowNamed(daemon, "kvoltline");
    ASSERT_NE(monitor, None) << outputOf(daemon);
    ASSERT_TRUE(xdotool("mousemove --window " + std::to_string(monitor) + " 5 5 click 3"));
    // The action menu: "&UnDock", then "Setup...".
    Window menu = None;
    ASSERT_TRUE(until([&] {
        menu = shownWindowOf(dpy, daemon, [&](Window c) { return c != monitor && hasWindowType(dpy, c, "POPUP_MENU"); });
        return menu != None;
    }));
    ASSERT_TRUE(xdotool("key --clearmodifiers Down Down Return"));
    // The panel's window, whoever's child its process is.
    ASSERT_TRUE(until([&] {
        Window root, parent, *kids = nullptr;
        unsigned n = 0;
        bool shown = false;
        if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &kids, &n))
            for (unsigned i = 0; i < n; i++)
                shown = shown || (viewable(dpy, kids[i]) && nameOf(dpy, kids[i]) == "Laptop Control Panels");
        if (kids)
            XFree(kids);
        return shown;
    })) << "no panel; " << outputOf(daemon);

    onBattery(10);
    EXPECT_TRUE(until([&] { return notices(daemon) == 1; })) << "no notice while the panel is open";
    onBattery(2);
    EXPECT_TRUE(until([&] { return readFile(root + "/apm.log") == "--suspend\n"; }))
        << "no suspend while the panel is open: " << readFile(root + "/apm.log") << outputOf(daemon);
}

TEST_F(StalledFiles, APipeForThePcmciaStateFileIsPassedOver) {
    setenv("QN_PCMCIA_STAB", pipe.c_str(), 1);
    const pid_t panel = spawn({"pcmcia"});
    EXPECT_NE(panelWindow(panel), None) << outputOf(panel);
    unsetenv("QN_PCMCIA_STAB");
}

TEST_F(StalledFiles, APipeForTheDaemonsLockIsPassedOver) {
    mkdir((home + "/.kde").c_str(), 0700);
    mkdir((home + "/.kde/share").c_str(), 0700);
    mkdir((home + "/.kde/share/apps").c_str(), 0700);
    mkdir(lockDir.c_str(), 0700);
    ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0);
    const pid_t panel = spawn({"power"});
    EXPECT_NE(panelWindow(panel), None) << outputOf(panel);
    // A daemon takes the lock in its place (read here once it is a file:
    // the pipe would hold this test's read too).
    const pid_t daemon = spawn({"-daemon"});
    struct stat st;
    ASSERT_TRUE(eventually([&] { return stat(lock.c_str(), &st) == 0 && S_ISREG(st.st_mode); }))
        << outputOf(daemon);
    EXPECT_EQ(lockedDaemon(), daemon) << outputOf(daemon);
}

TEST_F(StalledFiles, APipeForTheSettingsFileIsNeverOpened) {
    // The daemon stores HaveTime at its first reading on battery, and the
    // panel saves on Apply: each says the settings were not saved, and goes on.
    ASSERT_EQ(mkfifo(rc.c_str(), 0600), 0);
    onBattery(10);
    const pid_t daemon = spawn({"-daemon"});
    ASSERT_EQ(lockedDaemon(), daemon) << outputOf(daemon);
    EXPECT_TRUE(until([&] { return notices(daemon) == 1; })) << "no notice; " << outputOf(daemon);
    EXPECT_NE(outputOf(daemon).find("not saved"), std::string::npos) << outputOf(daemon);
    const pid_t panel = spawn({"battery"});
    const Window w = panelWindow(panel);
    ASSERT_NE(w, None) << outputOf(panel);
    EXPECT_TRUE(answeredBox(panel, w, "alt+a")) << "no box after Apply; " << outputOf(panel);
    // A writer for a reader still waiting, if any.
    const int fd = open(rc.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0)
        close(fd);
}

TEST_F(StalledFiles, APipeForAPickedIconIsPassedOver) {
    // The picked icon and its small variant of the docked monitor.
    const std::string icons = root + "/icons";
    mkdir(icons.c_str(), 0755);
    mkdir((icons + "/mini").c_str(), 0755);
    ASSERT_EQ(mkfifo((icons + "/mini/picked.xpm").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((icons + "/picked.xpm").c_str(), 0600), 0);
    onBattery(50);
    writeFile(rc, "[BatteryLow]\nNotify=true\nSystemBeep=false\n[BatteryCritical]\nNotify=false\n"
                  "[BatteryDefault]\nPoll=1\nEnable=true\nDocked=true\nNoChargePixmap=" +
                      icons + "/picked.xpm\n");
    const pid_t daemon = spawn({"-daemon"});
    ASSERT_EQ(lockedDaemon(), daemon) << outputOf(daemon);
    onBattery(10);
    EXPECT_TRUE(until([&] { return notices(daemon) == 1; })) << "no notice; " << outputOf(daemon);
}

// ---- numbers that no setting can mean

using Numbers = KvoltlineEdges;

TEST_F(Numbers, APollOfNoIntervalStopsNeitherTheWarningsNorTheSuspend) {
    // What the panel wrote when a user typed -5: the daemon polls at the
    // default (20 s) instead of never.
    onBattery(50);
    writeFile(rc, "[BatteryLow]\nNotify=true\nSystemBeep=false\n"
                  "[BatteryCritical]\nSuspend=true\nNotify=false\nSystemBeep=false\n"
                  "[LaptopPower]\nNoPowerSuspend=0\nPowerSuspend=0\n[BatteryDefault]\nPoll=-5\n");
    const pid_t daemon = spawn({"-daemon"});
    ASSERT_EQ(lockedDaemon(), daemon) << outputOf(daemon);
    onBattery(9);
    EXPECT_TRUE(until([&] { return notices(daemon) == 1; })) << "no low notice; " << outputOf(daemon);
    onBattery(1);
    EXPECT_TRUE(until([&] { return apmLog() == "--suspend\n"; }))
        << "no critical suspend: " << apmLog() << outputOf(daemon);
    EXPECT_EQ(outputOf(daemon).find("negative"), std::string::npos) << outputOf(daemon);
}

TEST_F(Numbers, APollOfNoIntervalIsRefusedByThePanel) {
    const std::string old = "[BatteryDefault]\nPoll=30\n";
    writeFile(rc, old);
    const pid_t panel = spawn({"battery"});
    const Window w = panelWindow(panel);
    ASSERT_NE(w, None) << outputOf(panel);
    // After each refusal the field has the keyboard again: typing goes on
    // there.
    ASSERT_TRUE(typeInto(w, pollField, "-5"));
    for (const char *next : {"ctrl+a 0", "ctrl+a BackSpace"}) {
        ASSERT_TRUE(answeredBox(panel, w, "alt+o")) << "no box after OK; " << outputOf(panel);
        EXPECT_EQ(readFile(rc), old);
        ASSERT_TRUE(viewable(dpy, w));
        ASSERT_TRUE(keys(w, next));
    }
    ASSERT_TRUE(answeredBox(panel, w, "alt+o")) << "no box after OK; " << outputOf(panel);
    EXPECT_EQ(readFile(rc), old);
    ASSERT_TRUE(keys(w, "ctrl+a 7 alt+o"));
    EXPECT_EQ(waitExit(panel), 0) << outputOf(panel);
    EXPECT_NE(readFile(rc).find("Poll=7\n"), std::string::npos) << readFile(rc);
}

// The low warning runs a command (a notice at the first reading would hold
// the watchdog's start until answered); the watchdog would stand the machine
// by when not powered.
class LongNumbers : public KvoltlineEdges {
protected:
    void SetUp() override {
        KvoltlineEdges::SetUp();
        if (IsSkipped())
            return;
        onBattery(50);
        writeFile(root + "/warned", "");
        writeFile(root + "/warn", "#!/bin/sh\necho low >> '" + root + "/warned'\n", 0755);
    }

    // The settings, with these lines added to the low warning's group, the
    // power page's and the battery page's.
    std::string settings(const std::string &low, const std::string &power, const std::string &battery) {
        return "[BatteryLow]\nNotify=false\nSystemBeep=false\nRunCommand=true\nRunCommandPath=" + root +
               "/warn\n" + low + "[BatteryCritical]\nSuspend=false\nNotify=false\nSystemBeep=false\n" +
               "[LaptopPower]\nNoPowerSuspend=1\nPowerSuspend=0\n" + power + "[BatteryDefault]\n" + battery;
    }

    // The daemon with a Poll, a not-powered wait and a low trigger each
    // beyond an int: the trigger at its edge warns at once; the watchdog
    // watches through its ticks and never stands the machine by; between
    // two ticks the battery is not read without end.
    void expectEdges(pid_t daemon) {
        Reads ticks(root + "/interrupts"), polls(apm);
        EXPECT_TRUE(until([&] { return readFile(root + "/warned") == "low\n"; }))
            << "no low warning: " << readFile(root + "/warned") << outputOf(daemon);
        auto standby = [&] { return apmLog().find("--standby") != std::string::npos; };
        ASSERT_TRUE(until([&] { return ticks.count() >= 2 || standby(); })) << outputOf(daemon);
        const int before = polls.count();
        ASSERT_TRUE(until([&] { return ticks.count() >= 4 || standby(); })) << outputOf(daemon);
        EXPECT_EQ(apmLog(), "") << "a wait beyond an int was none";
        EXPECT_LT(polls.count() - before, 3) << "polled without a pause";
    }
};

TEST_F(LongNumbers, InTheFileTheyStandAtTheirEdge) {
    writeFile(rc, settings("LowVal=99999999999\n", "NoPowerWait=99999999999\n", "Poll=99999999999\n"));
    const pid_t daemon = spawn({"-daemon"});
    ASSERT_EQ(lockedDaemon(), daemon) << outputOf(daemon);
    expectEdges(daemon);
}

TEST_F(LongNumbers, TypedInThePanelTheyStandAtTheirEdge) {
    // Each page's OK saves and restarts the daemon; the last one runs all.
    writeFile(rc, settings("", "", ""));
    const struct {
        const char *page;
        int field;
        const char *number;
        const char *saved;
    } typed[] = {
        {"battery", pollField, "99999999999", "Poll=99999999999\n"},
        {"power", notPoweredWait, "2147483648", "NoPowerWait=2147483648\n"},
        {"warning", lowTriggerField, "2147483648", "LowVal=2147483648\n"},
    };
    for (const auto &t : typed) {
        const pid_t panel = spawn({t.page});
        const Window w = panelWindow(panel);
        ASSERT_NE(w, None) << outputOf(panel);
        ASSERT_TRUE(typeInto(w, t.field, t.number));
        ASSERT_TRUE(keys(w, "alt+o"));
        ASSERT_EQ(waitExit(panel), 0) << t.page << ": " << outputOf(panel);
        ASSERT_NE(readFile(rc).find(t.saved), std::string::npos) << readFile(rc);
    }
    const pid_t daemon = lockedDaemon();
    ASSERT_GT(daemon, 1);
    expectEdges(daemon);
}

// ---- the daemon's lock

using DaemonLock = KvoltlineEdges;

TEST_F(DaemonLock, ADirectoryInPlaceOfTheLockIsToldAndLeavesNoTemporaryFile) {
    ASSERT_EQ(qntest::runCommand("mkdir -p " + qntest::shellQuote(lock)).status, 0);
    const pid_t daemon = spawn({"-daemon"});
    EXPECT_EQ(waitExit(daemon), 1) << outputOf(daemon);
    EXPECT_EQ(outputOf(daemon), "kvoltline: cannot remove the stale lock " + lock + ": Is a directory\n");
    std::vector<std::string> left;
    DIR *d = opendir(lockDir.c_str());
    while (dirent *e = d ? readdir(d) : nullptr)
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            left.push_back(e->d_name);
    if (d)
        closedir(d);
    EXPECT_EQ(left, std::vector<std::string>{"daemon_lock"});
}

} // namespace

int main(int argc, char **argv) {
    // Before any thread starts: a process with threads cannot have a mount
    // namespace of its own.
    mountsReason = privateMounts();
    return runDisplayTests(argc, argv, false, "1024x768x24", skipReason, dpy, &session);
}
