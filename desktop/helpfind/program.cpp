// Outside programs run without a shell, their output read through a pipe
// within a bound of time.
#include "helpfind.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// The most of a program's output that is kept.
const size_t maxOutput = 8 << 20;

} // namespace

int programWaitSeconds() {
    const char *s = getenv("QN_HELPFIND_WAIT");
    const int seconds = s ? atoi(s) : 0;
    return seconds > 0 ? seconds : 30;
}

ProgramOutput::ProgramOutput(const std::vector<std::string> &argv) {
    int fds[2];
    if (argv.empty() || pipe2(fds, O_CLOEXEC) != 0)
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

    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(programWaitSeconds());
    char buf[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd p{fds[0], POLLIN, 0};
        const int ready = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            stopped_ = ready == 0;
            break;
        }
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // Beyond the bound the output is read and dropped, so that the
        // program is not left blocked on a full pipe.
        if (text_.size() < maxOutput)
            text_.append(buf, std::min(static_cast<size_t>(n), maxOutput - text_.size()));
    }
    close(fds[0]);
    if (stopped_) {
        kill(pid, SIGKILL);
        // Reaped when it has gone; one held by a stalled disk is left to
        // end on its own.
        waitpid(pid, nullptr, WNOHANG);
    } else {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    out_ = text_.empty() ? fopen("/dev/null", "r") : fmemopen(&text_[0], text_.size(), "r");
}

ProgramOutput::~ProgramOutput() {
    if (out_)
        fclose(out_);
}
