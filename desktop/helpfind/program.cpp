// Outside programs run without a shell, their output read through a pipe.
#include "helpfind.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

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
    pid_ = pid;
    out_ = fdopen(fds[0], "r");
    if (!out_)
        close(fds[0]);
}

ProgramOutput::~ProgramOutput() {
    if (out_) {
        // What is left unread goes; the program is not left blocked on it.
        char buf[4096];
        while (fread(buf, 1, sizeof buf, out_) > 0) {
        }
        fclose(out_);
    }
    if (pid_ > 0)
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
}
