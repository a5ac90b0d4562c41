// The outside scripts' processes: started with posix_spawnp, so the
// starting thread never runs code between fork and exec.
#include "script.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

pid_t start_script(const std::string &script, const std::vector<std::string> &args, int *out, int *in)
{
    int o[2], i[2] = {-1, -1};
    if (pipe2(o, O_CLOEXEC) != 0)
        return -1;
    if (in && pipe2(i, O_CLOEXEC) != 0) {
        close(o[0]);
        close(o[1]);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, o[1], STDOUT_FILENO);
    if (in)
        posix_spawn_file_actions_adddup2(&actions, i[0], STDIN_FILENO);
    // A tool that ignores SIGPIPE (to survive a script that stops reading)
    // must not hand that on.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

    std::vector<char *> argv{const_cast<char *>("perl"), const_cast<char *>(script.c_str())};
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawnp(&pid, "perl", &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    close(o[1]);
    if (in)
        close(i[0]);
    if (rc != 0) {
        close(o[0]);
        if (in)
            close(i[1]);
        return -1;
    }
    *out = o[0];
    if (in)
        *in = i[1];
    return pid;
}

bool reap_script(pid_t pid, bool stop, const std::function<bool()> &cancelled)
{
    int status;
    // A script may close its output and still run on: that wait, too, ends
    // when the caller gives up.
    while (!stop && cancelled) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0 && errno != EINTR)
            return false;
        if (cancelled())
            stop = true;
        else
            poll(nullptr, 0, 100);
    }
    if (stop) {
        kill(pid, SIGTERM);
        for (int i = 0; i < 20; i++) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                return false;
            usleep(100 * 1000);
        }
        kill(pid, SIGKILL);
    }
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
