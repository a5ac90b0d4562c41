// Real kvoltline processes in a home of the test's own: build/bin first on
// the command search path, an APM state file (on mains), interrupts and
// apm stand-ins, short pauses. The test process adopts orphans (a child
// subreaper), so the daemons that the shell starts in the background are
// its children and can be reaped.
#ifndef QN_KVOLTLINE_TESTS_PROCESS_FIXTURE_H
#define QN_KVOLTLINE_TESTS_PROCESS_FIXTURE_H

#include "testsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using qntest::fileExists;
using qntest::readFile;
using qntest::writeFile;

class ProcessTest : public testing::Test {
protected:
    void SetUp() override {
        root = tmp.path();
        chmod(root.c_str(), 0755);
        home = root + "/home";
        mkdir(home.c_str(), 0777);
        chmod(home.c_str(), 0777);
        mkdir((root + "/run").c_str(), 0700);
        apm = root + "/apm";
        writeFile(apm, "1.16 1.2 0x03 0x01 0x00 0x01 90% -1 ?\n");
        writeFile(root + "/interrupts", "  1: 10 XT-PIC keyboard\n");
        writeFile(root + "/apm-standin", "#!/bin/sh\necho \"$@\" >> '" + root + "/apm.log'\n", 04755);

        const char *bin = std::getenv("QN_BIN");
        const std::string path = std::string(bin ? bin : "build/bin") + ":" + std::getenv("PATH");
        const std::map<std::string, std::string> env = {
            {"HOME", home},
            {"PATH", path},
            {"XDG_RUNTIME_DIR", root + "/run"},
            {"QT_QPA_PLATFORM", "offscreen"},
            {"QN_APM_PROC", apm},
            {"QN_APM_COMMAND", root + "/apm-standin"},
            {"QN_INTERRUPTS_PROC", root + "/interrupts"},
            {"QN_KVOLTLINE_SECOND_MS", "20"},
            {"KDESK_SOUND_PLAYER", root + "/no-player"},
        };
        for (const auto &[name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        for (const char *name : {"KDEHOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_DIRS"})
            unsetenv(name);
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        lockDir = home + "/.kde/share/apps/kvoltline/";
        lock = lockDir + "daemon_lock";
        rc = home + "/.config/kvoltlinerc";
    }

    void TearDown() override {
        // Every process left, daemons the shell started included, goes.
        for (pid_t p : children())
            if (!spared(p)) {
                kill(p, SIGKILL);
                waitpid(p, nullptr, 0);
            }
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }

    // Children the test set up before the case (a display server): left.
    virtual bool spared(pid_t) const { return false; }

    // kvoltline with these arguments, its output in a file; extra holds
    // NAME=value settings for it alone.
    pid_t spawn(const std::vector<std::string> &args, const std::vector<std::string> &extra = {},
                const char *program = "kvoltline") {
        const std::string out = root + "/out." + std::to_string(outputs++);
        const pid_t pid = fork();
        if (pid == 0) {
            int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            for (const std::string &e : extra)
                putenv(const_cast<char *>(e.c_str()));
            std::vector<char *> argv{const_cast<char *>(program)};
            for (const std::string &a : args)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execvp(program, argv.data());
            _exit(127);
        }
        output[pid] = out;
        return pid;
    }
    std::string outputOf(pid_t pid) { return readFile(output[pid]); }

    // The process's exit status (128 + signal when killed), -1 when it has
    // not ended within the time.
    static int waitExit(pid_t pid, int seconds = 120) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        int status;
        while (std::chrono::steady_clock::now() < end) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    static bool eventually(const std::function<bool()> &condition, int seconds = 120) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return condition();
    }

    // The process's state letter and parent from /proc; false when it is gone.
    static bool procStat(pid_t pid, char &state, pid_t &ppid) {
        const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
        const size_t paren = stat.rfind(')');
        if (paren == std::string::npos)
            return false;
        std::istringstream rest(stat.substr(paren + 1));
        return bool(rest >> state >> ppid);
    }

    static bool alive(pid_t pid) {
        // A child that has ended but is not reaped yet counts as gone.
        char state;
        pid_t ppid;
        return procStat(pid, state, ppid) && state != 'Z';
    }

    // The living processes whose parent is this test.
    static std::vector<pid_t> children() {
        std::vector<pid_t> found;
        DIR *d = opendir("/proc");
        while (dirent *e = d ? readdir(d) : nullptr) {
            const pid_t pid = std::atoi(e->d_name);
            char state;
            pid_t ppid;
            if (pid > 0 && procStat(pid, state, ppid) && ppid == getpid())
                found.push_back(pid);
        }
        if (d)
            closedir(d);
        return found;
    }

    // The daemon the lock names, once the lock names a living daemon.
    pid_t lockedDaemon() {
        pid_t pid = 0;
        eventually([&] {
            pid = std::atoi(readFile(lock).c_str());
            return pid > 1 && alive(pid) && readFile("/proc/" + std::to_string(pid) + "/cmdline").find("-daemon") !=
                                                std::string::npos;
        });
        return pid;
    }

    // Reaps every child but `keep` as they end; their exit statuses.
    std::vector<int> reapAllBut(pid_t keep) {
        std::vector<int> statuses;
        eventually([&] {
            int status;
            pid_t p;
            while ((p = waitpid(-1, &status, WNOHANG)) > 0)
                if (p != keep)
                    statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
            for (pid_t c : children())
                if (c != keep)
                    return false;
            return true;
        });
        return statuses;
    }

    qntest::TempDir tmp;
    std::string root, home, apm, lockDir, lock, rc;
    std::map<pid_t, std::string> output;
    int outputs = 0;
};

#endif
