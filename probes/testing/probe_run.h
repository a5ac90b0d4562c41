// Running a probe or tool in the tests of this subsystem: its main function
// in-process with its output caught in files, or the built program as a
// user runs it, with standard output and standard error apart.
#pragma once

#include "testsupport.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace probetest {

struct Run {
    int status = -1;  // exit status, 128 + signal, or -1: still running at the bound, then killed
    std::string out, err;
};

inline std::string slurp(FILE *f) {
    std::string text;
    std::rewind(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    std::fclose(f);
    return text;
}

// Calls `main_function` (argc, argv, out, err) with the program name and
// `args` as its command line.
inline Run runMain(const std::string &name, std::vector<std::string> args,
                   const std::function<int(int, char **, FILE *, FILE *)> &main_function) {
    std::vector<char *> argv;
    std::string program = name;
    argv.push_back(program.data());
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    FILE *out = std::tmpfile();
    FILE *err = std::tmpfile();
    Run r;
    r.status = main_function(static_cast<int>(argv.size() - 1), argv.data(), out, err);
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

// A program that hangs is stopped here, so that the test fails on its
// result instead of running into the suite's own limit. Far above what any
// of these programs needs on a busy machine.
constexpr int PROGRAM_BOUND_S = 120;

// Waits for the child; 128 + signal for one killed, -1 for one still
// running after `bound_s`, which is then killed.
inline int waitBounded(pid_t pid, int bound_s) {
    int status = 0;
    struct timespec start, now, tick = {0, 10 * 1000 * 1000};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (done < 0)
            return -1;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - start.tv_sec >= bound_s) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        nanosleep(&tick, nullptr);
    }
}

// How a built program is started beyond its arguments; by default as a
// shell starts it, standard input from /dev/null and both outputs caught.
struct Start {
    std::vector<std::string> env;  // "NAME=value", put over the test's environment
    std::string output;            // a file for standard output (such as /dev/full), not collected
    std::vector<int> closed;       // standard descriptors it starts without (`1>&-`)
    bool readerGone = false;       // standard output a pipe whose reader has gone
    std::function<void(pid_t)> whileRunning;  // called once it has started, before the wait
};

// Runs the built program with `args` as `start` says. The signals a test
// may send or cause act on the program as they do on one a shell starts,
// whatever the test process has done with them.
inline Run runProgram(const std::string &program, std::vector<std::string> args, const Start &start) {
    Run r;
    qntest::TempDir dir;
    std::string out = start.output.empty() ? dir / "out" : start.output, err = dir / "err";
    int pipeEnds[2] = {-1, -1};
    if (start.readerGone && pipe2(pipeEnds, O_CLOEXEC) == 0)
        close(pipeEnds[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (pipeEnds[1] >= 0)
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    for (int fd : start.closed)
        posix_spawn_file_actions_addclose(&actions, fd);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&defaults, signal);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::string path = program;
    std::vector<char *> argv{path.data()};
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (char **e = environ; *e; e++) {
        std::string v = *e;
        bool replaced = false;
        for (const std::string &over : start.env)
            replaced = replaced || v.compare(0, over.find('=') + 1, over, 0, over.find('=') + 1) == 0;
        if (!replaced)
            variables.push_back(v);
    }
    variables.insert(variables.end(), start.env.begin(), start.env.end());
    std::vector<char *> envp;
    for (std::string &v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), envp.data()) == 0) {
        if (start.whileRunning)
            start.whileRunning(pid);
        r.status = waitBounded(pid, PROGRAM_BOUND_S);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (pipeEnds[1] >= 0)
        close(pipeEnds[1]);
    auto closed = [&start](int fd) {
        return std::find(start.closed.begin(), start.closed.end(), fd) != start.closed.end();
    };
    if (start.output.empty() && !start.readerGone && !closed(1))
        r.out = qntest::readFile(out);
    if (!closed(2))
        r.err = qntest::readFile(err);
    return r;
}

// Runs the built program with `args`, standard input from /dev/null, and
// the test's environment with `env` ("NAME=value") put over it. Standard
// output goes to `output` when one is named (such as /dev/full, where every
// write fails), and is then not collected.
inline Run runProgram(const std::string &program, std::vector<std::string> args,
                      const std::vector<std::string> &env = {}, const std::string &output = "") {
    Start start;
    start.env = env;
    start.output = output;
    return runProgram(program, std::move(args), start);
}

}  // namespace probetest
