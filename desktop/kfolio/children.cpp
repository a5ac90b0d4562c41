// Starting and reaping our own children.
#include "children.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The children not yet reaped. Plain atomics: the handler reads and clears
// them; they are filled with SIGCHLD blocked.
constexpr int maxChildren = 256;
std::atomic<pid_t> children[maxChildren];
struct sigaction previous;

void remember(pid_t pid) {
    for (auto &slot : children) {
        pid_t empty = 0;
        if (slot.compare_exchange_strong(empty, pid))
            return;
    }
    // No room: collected when the next child of ours ends is all we can do.
}

} // namespace

void reapChild(int signal) {
    const int savedErrno = errno;
    for (auto &slot : children) {
        const pid_t pid = slot.load();
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == pid)
            slot.store(0);
    }
    errno = savedErrno;
    if (previous.sa_flags & SA_SIGINFO) {
        // A handler that wants the details cannot have them from here.
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler != reapChild) {
        previous.sa_handler(signal);
    }
}

void installReaper() {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = reapChild;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGCHLD);
    action.sa_flags = SA_NOCLDSTOP | SA_RESTART;
    struct sigaction old;
    sigaction(SIGCHLD, &action, &old);
    if (old.sa_handler != reapChild)
        previous = old;
}

pid_t startChild(const QList<QByteArray> &argv, const char *failure, bool *execFailed) {
    *execFailed = false;
    // Everything the child needs is ready before the fork: after it, only
    // calls that are safe in a copy of a threaded process.
    std::vector<char *> args;
    for (const QByteArray &a : argv)
        args.push_back(const_cast<char *>(a.constData()));
    args.push_back(nullptr);
    const size_t failureLength = strlen(failure);

    // The exec closes this pipe; a failed exec writes its error into it.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return -1;
    sigset_t chld, old;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, &old);
    const pid_t pid = fork();
    if (pid == 0) {
        sigprocmask(SIG_SETMASK, &old, nullptr);
        close(report[0]);
        execvp(args[0], args.data());
        const int error = errno;
        if (write(STDERR_FILENO, failure, failureLength) < 0) {
        }
        if (write(report[1], &error, sizeof error) < 0) {
        }
        _exit(1);
    }
    if (pid > 0)
        remember(pid);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    close(report[1]);
    if (pid > 0) {
        int error;
        ssize_t n;
        while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
        }
        *execFailed = n > 0;
    }
    close(report[0]);
    return pid;
}
