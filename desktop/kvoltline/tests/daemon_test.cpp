// The battery daemon and its lock with real processes: one daemon per
// user, stale, empty and live locks, the panel's control (refresh, stop,
// start, restart), and a lock naming a process that is no daemon.
#include "daemon.h"
#include "process_fixture.h"

#include <pwd.h>
#include <sys/resource.h>

namespace {

using Daemon = ProcessTest;

std::string number(pid_t pid) { return std::to_string(pid); }

TEST_F(Daemon, OneDaemonPerUser) {
    const pid_t first = spawn({"-daemon"});
    ASSERT_EQ(lockedDaemon(), first) << outputOf(first);
    EXPECT_EQ(readFile(lock), number(first));  // no newline, no padding
    EXPECT_FALSE(fileExists(lockDir + "daemon_lock_" + number(first)));
    struct stat st;
    ASSERT_EQ(stat(lockDir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((home + "/.kde/share/apps").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A second daemon finds the lock held through ten tries and gives up,
    // its temporary file gone with it.
    const pid_t second = spawn({"-daemon"});
    EXPECT_EQ(waitExit(second), 0) << outputOf(second);
    EXPECT_FALSE(fileExists(lockDir + "daemon_lock_" + number(second)));
    EXPECT_EQ(readFile(lock), number(first));
    EXPECT_TRUE(alive(first));

    DaemonControl control;
    EXPECT_TRUE(control.isRunning());
    EXPECT_EQ(control.processNumber(), first);
    EXPECT_EQ(control.lockFile().toStdString(), lock);
    control.stop();
    EXPECT_FALSE(control.isRunning());
    EXPECT_EQ(waitExit(first), 128 + SIGKILL);
    EXPECT_FALSE(fileExists(lock));
}

TEST_F(Daemon, StaleAndEmptyLocksAreTakenOver) {
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    for (const std::string &text : {number(gone), std::string("1"), std::string(""), std::string("abc"),
                                   std::string("-1"), std::string("0"), std::string("99999999999999999999")}) {
        mkdir((home + "/.kde").c_str(), 0700);
        mkdir((home + "/.kde/share").c_str(), 0700);
        mkdir((home + "/.kde/share/apps").c_str(), 0700);
        mkdir(lockDir.c_str(), 0700);
        writeFile(lock, text);
        {
            // The panel sees no daemon and only removes such a lock.
            DaemonControl control;
            EXPECT_FALSE(control.isRunning()) << text;
            control.stop();
            EXPECT_FALSE(fileExists(lock)) << text;
        }
        writeFile(lock, text);
        const pid_t daemon = spawn({"-daemon"});
        EXPECT_EQ(lockedDaemon(), daemon) << text << ": " << outputOf(daemon);
        kill(daemon, SIGKILL);
        waitExit(daemon);
        std::remove(lock.c_str());
    }
}

TEST_F(Daemon, StopLeavesAProcessThatIsNoDaemonAlone) {
    const pid_t other = spawn({"1000"}, {}, "sleep");
    ASSERT_TRUE(eventually([&] { return readFile("/proc/" + number(other) + "/cmdline").rfind("sleep", 0) == 0; }));
    mkdir((home + "/.kde").c_str(), 0700);
    DaemonControl control;
    writeFile(lock, number(other));
    control.refresh();
    EXPECT_TRUE(control.isRunning());
    EXPECT_EQ(control.processNumber(), other);
    control.stop();
    EXPECT_FALSE(fileExists(lock));
    EXPECT_FALSE(control.isRunning());
    EXPECT_EQ(waitpid(other, nullptr, WNOHANG), 0);
    EXPECT_TRUE(alive(other));
}

TEST_F(Daemon, StartAndRestart) {
    DaemonControl control;
    EXPECT_FALSE(control.isRunning());
    ASSERT_TRUE(control.start());
    EXPECT_TRUE(control.isRunning());
    const pid_t first = lockedDaemon();
    ASSERT_GT(first, 1);
    // Started by the shell in the background: not the panel's child.
    EXPECT_NE(first, control.processNumber());

    control.restart();
    EXPECT_EQ(waitExit(first), 128 + SIGKILL);
    const pid_t second = lockedDaemon();
    EXPECT_GT(second, 1);
    EXPECT_NE(second, first);
    control.refresh();
    EXPECT_TRUE(control.isRunning());
    EXPECT_EQ(control.processNumber(), second);
    control.stop();
    EXPECT_EQ(waitExit(second), 128 + SIGKILL);
}

TEST_F(Daemon, TemporaryFileThatCannotBeMade) {
    mkdir((home + "/.kde").c_str(), 0700);
    mkdir((home + "/.kde/share").c_str(), 0700);
    mkdir((home + "/.kde/share/apps").c_str(), 0700);
    writeFile(home + "/.kde/share/apps/kvoltline", "in the way");
    const pid_t daemon = spawn({"-daemon"});
    EXPECT_EQ(waitExit(daemon), 1);
    EXPECT_NE(outputOf(daemon).find("kvoltline: cannot create"), std::string::npos) << outputOf(daemon);
}

// A process of an unprivileged user that may have no more processes:
// every fork fails. Runs `body` there and returns its exit status.
int withoutForks(const std::function<int()> &body) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (getuid() == 0) {
            const passwd *nobody = getpwnam("nobody");
            if (!nobody || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
                _exit(77);
        }
        rlimit none = {1, 1};
        if (setrlimit(RLIMIT_NPROC, &none) != 0)
            _exit(77);
        const pid_t probe = fork();
        if (probe == 0)
            _exit(0);
        if (probe > 0) {
            waitpid(probe, nullptr, 0);
            _exit(77);  // forks still work here: cannot test
        }
        _exit(body());
    }
    int status;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(Daemon, AFailedForkIsReportedAndLeavesNoDaemonRunning) {
    const int status = withoutForks([] {
        DaemonControl control;
        const bool started = control.start();
        return started || control.isRunning() ? 1 : 0;
    });
    if (status == 77)
        GTEST_SKIP() << "cannot make fork fail here";
    EXPECT_EQ(status, 0);
}

TEST_F(Daemon, InitWhoseForkFailsEndsWithStatus1) {
    const std::string out = root + "/init.out";
    writeFile(out, "");
    chmod(out.c_str(), 0666);
    const int status = withoutForks([&] {
        int fd = open(out.c_str(), O_WRONLY | O_TRUNC);
        dup2(fd, 2);
        // The leak check at exit needs a process of its own.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        execlp("kvoltline", "kvoltline", "-init", static_cast<char *>(nullptr));
        return 127;
    });
    if (status == 77)
        GTEST_SKIP() << "cannot make fork fail here";
    EXPECT_EQ(status, 1);
    EXPECT_NE(readFile(out).find("kvoltline: -init: cannot fork"), std::string::npos) << readFile(out);
    EXPECT_FALSE(fileExists(rc));
}

} // namespace
