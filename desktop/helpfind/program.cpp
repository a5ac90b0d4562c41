// Outside programs run without a shell, their output read through a pipe,
// all within the request's time.
#include "helpfind.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// The most of a program's output that is kept.
const size_t maxOutput = 8 << 20;

// When the request's programs must have ended; unset before beginRequest.
Clock::time_point requestEnd;
bool requestBegun = false;

Clock::time_point programEnd() {
    return requestBegun ? requestEnd : Clock::now() + std::chrono::seconds(programWaitSeconds());
}

} // namespace

int programWaitSeconds() {
    const char *s = getenv("QN_HELPFIND_WAIT");
    // Beyond an int, a wait stands at its edge.
    const long seconds = s ? strtol(s, nullptr, 10) : 0;
    return seconds > 0 ? int(std::min<long>(seconds, INT_MAX)) : 30;
}

void beginRequest() {
    requestEnd = Clock::now() + std::chrono::seconds(programWaitSeconds());
    requestBegun = true;
}

ProgramOutput::ProgramOutput(const std::vector<std::string> &argv) {
    if (argv.empty())
        return;
    const Clock::time_point end = programEnd();
    // The request's time is over: what is left is not searched.
    if (Clock::now() >= end) {
        stopped_ = true;
        return;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t pid;
    const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (failed) {
        close(fds[0]);
        return;
    }

    // The program's end is waited for as its output is: one that closes
    // its output and runs on is waited for no longer than one that writes.
    // Without a descriptor for its end (a kernel before 5.3) it is looked
    // for every 20 ms once the output has ended.
    const int ending = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    bool reading = true, reaped = false;
    char buf[4096];
    while (reading || !reaped) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) {
            stopped_ = true;
            break;
        }
        pollfd p[2] = {{reading ? fds[0] : -1, POLLIN, 0}, {reaped ? -1 : ending, POLLIN, 0}};
        const long wait = !reading && ending < 0 ? std::min<long>(left, 20) : left;
        const int ready = poll(p, 2, static_cast<int>(wait));
        if (ready < 0 && errno != EINTR) {
            stopped_ = true;
            break;
        }
        if (ready > 0 && p[0].revents) {
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                reading = false;
            // Beyond the bound the output is read and dropped, so that the
            // program is not left blocked on a full pipe.
            else if (text_.size() < maxOutput)
                text_.append(buf, std::min(static_cast<size_t>(n), maxOutput - text_.size()));
        }
        if (!reaped && (ending < 0 || (ready > 0 && p[1].revents)))
            reaped = waitpid(pid, nullptr, WNOHANG) == pid;
    }
    close(fds[0]);
    if (ending >= 0)
        close(ending);
    if (!reaped) {
        kill(pid, SIGKILL);
        // Reaped when it has gone; one held by a stalled disk is left to
        // end on its own.
        waitpid(pid, nullptr, WNOHANG);
    }
    out_ = text_.empty() ? fopen("/dev/null", "r") : fmemopen(&text_[0], text_.size(), "r");
}

ProgramOutput::~ProgramOutput() {
    if (out_)
        fclose(out_);
}
