// pexecute and pwait over fork, exec and pipe.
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

[[noreturn]] static void run_child(const char *program, char *const *argv, const char *this_pname,
                                   int input, int output, int flags, const sigset_t &mask) {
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
    int err = errno;
    char message[4096];
    int n = std::snprintf(message, sizeof message, "%s: installation problem, cannot exec `%s': %s\n",
                          this_pname, program, std::strerror(err));
    if (n > 0)
        write_all(STDERR_FILENO, message, (size_t)n < sizeof message ? n : sizeof message - 1);
    _exit(255);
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

    // No fatal-signal handler of ours may run in the child before exec.
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    pid_t pid = fork();
    if (pid == 0)
        run_child(program, argv, this_pname, input, output, flags, old);
    int fork_errno = errno;
    sigprocmask(SIG_SETMASK, &old, nullptr);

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
        *errmsg_fmt = "fork";
        *errmsg_arg = nullptr;
        return -1;
    }
    return pid;
}

int pwait(int pid, int *status, int) {
    for (;;) {
        pid_t got = waitpid(pid, status, 0);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}
