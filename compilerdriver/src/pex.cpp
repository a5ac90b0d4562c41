// pexecute and pwait over vfork, exec and pipe.
#include "pex.h"

#include "tempfiles.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

// The read end of the pipe that the previous member writes into.
static int next_input = STDIN_FILENO;

static void write_all(int fd, const char *text, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, text, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        length -= n;
    }
}

// The error number of a failed exec, left by a vfork child in the memory it
// shares with us until it exits.
static volatile int exec_errno;

// In the vfork child: only calls that touch nothing of the parent's memory
// but exec_errno, and no output (the parent reports a failed exec).
[[noreturn]] static void run_child(const char *program, char *const *argv, int input, int output,
                                   int flags, const sigset_t &mask) {
    restore_fatal_signal_defaults();
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    if (input != STDIN_FILENO) {
        dup2(input, STDIN_FILENO);
        close(input);
    }
    if (output != STDOUT_FILENO) {
        dup2(output, STDOUT_FILENO);
        close(output);
    }
    if (flags & PEX_SEARCH)
        execvp(program, argv);
    else
        execv(program, argv);
    exec_errno = errno;
    _exit(255);
}

// Nothing but the new process id is used after vfork returns here, so no
// value of ours can have been clobbered by the child.
static pid_t start_child(const char *program, char *const *argv, int input, int output, int flags,
                         const sigset_t &mask) {
    pid_t pid = vfork();
    if (pid == 0)
        run_child(program, argv, input, output, flags, mask);
    return pid;
}

// What the child would have said had it been a child of its own: the member
// fails with status 255 and this line, as a failed exec does in libiberty.
static void report_exec_failure(const char *this_pname, const char *program, int err) {
    char message[4096];
    int n = std::snprintf(message, sizeof message, "%s: installation problem, cannot exec `%s': %s\n",
                          this_pname, program, std::strerror(err));
    if (n > 0)
        write_all(STDERR_FILENO, message, (size_t)n < sizeof message ? n : sizeof message - 1);
}

int pexecute(const char *program, char *const *argv, const char *this_pname, const char *,
             const char **errmsg_fmt, const char **errmsg_arg, int flags) {
    if (flags & PEX_FIRST)
        next_input = STDIN_FILENO;
    int input = next_input;
    int output = STDOUT_FILENO;
    if (flags & PEX_LAST) {
        next_input = STDIN_FILENO;
    } else {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) < 0) {
            *errmsg_fmt = "pipe";
            *errmsg_arg = nullptr;
            return -1;
        }
        output = fds[1];
        next_input = fds[0];
    }

    // vfork, as pexecute always started its children: nothing of ours is
    // copied for a child that only execs. No signal handler of ours may run in
    // the child, which shares our memory, before it execs.
    make_room_for_pass();
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    exec_errno = 0;
    pid_t pid = start_child(program, argv, input, output, flags, old);
    int fork_errno = errno;
    int child_exec_errno = exec_errno;
    // Noted before any signal can be taken: the driver never ends while a
    // pass it does not know of goes on.
    if (pid > 0)
        note_running_pass(pid);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (pid > 0 && child_exec_errno)
        report_exec_failure(this_pname, program, child_exec_errno);

    if (input != STDIN_FILENO)
        close(input);
    if (output != STDOUT_FILENO)
        close(output);
    if (pid < 0) {
        if (next_input != STDIN_FILENO) {
            close(next_input);
            next_input = STDIN_FILENO;
        }
        errno = fork_errno;
        *errmsg_fmt = "vfork";
        *errmsg_arg = nullptr;
        return -1;
    }
    return pid;
}

int pwait(int pid, int *status, int) {
    // The pass is forgotten before it is reaped: until then its process id
    // stays its own (a zombie), so ending the running passes can never signal
    // another process that took the number since.
    siginfo_t info;
    while (waitid(P_PID, pid, &info, WEXITED | WNOWAIT) < 0)
        if (errno != EINTR)
            return -1;
    forget_running_pass(pid);
    for (;;) {
        pid_t got = waitpid(pid, status, 0);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}
