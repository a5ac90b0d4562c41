// The removal lists: what they remove, what they leave alone, and the
// pipeline runner's report of a program that cannot be started.
#include "diag.h"
#include "driver.h"
#include "execute.h"
#include "pex.h"
#include "tempfiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class TempFiles : public ::testing::Test {
protected:
    void SetUp() override {
        reset_driver_state();
        dir = fs::temp_directory_path() / ("zorc-tempfiles-" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        reset_driver_state();
        fs::remove_all(dir);
    }
    std::string file(const std::string &name) {
        std::string path = (dir / name).string();
        std::ofstream(path) << "x";
        return path;
    }
    fs::path dir;
};

TEST_F(TempFiles, RemovesRegularFilesOnlyAndEachNameOnce) {
    std::string a = file("a.s");
    std::string sub = (dir / "sub").string();
    fs::create_directories(sub);
    note_temp_file(a, true, false);
    note_temp_file(a, true, false);
    note_temp_file(sub, true, false);
    note_temp_file("/dev/null", true, false);
    remove_temp_files();
    EXPECT_FALSE(fs::exists(a));
    EXPECT_TRUE(fs::is_directory(sub));
    EXPECT_TRUE(fs::exists("/dev/null"));

    // The list was emptied: a new file of that name stays.
    file("a.s");
    remove_temp_files();
    EXPECT_TRUE(fs::exists(a));
}

TEST_F(TempFiles, FailureListIsKeptUntilForgotten) {
    std::string out = file("out.o");
    note_temp_file(out, false, true);
    remove_failure_files();
    EXPECT_FALSE(fs::exists(out));
    file("out.o");
    remove_failure_files();
    EXPECT_FALSE(fs::exists(out));
    file("out.o");
    forget_failure_files();
    remove_failure_files();
    EXPECT_TRUE(fs::exists(out));
}

TEST_F(TempFiles, InputsAreNeverRemovedAsFailedOutputs) {
    std::string source = file("keep.c");
    std::string alias = (dir / "alias.c").string();
    fs::create_hard_link(source, alias);
    protect_input_file(source.c_str());
    note_temp_file(alias, false, true);
    remove_failure_files();
    EXPECT_TRUE(fs::exists(alias));
}

struct RunEnded {
    int status;
};

void end_run(int status) { throw RunEnded{status}; }

int fail_allocation(const std::vector<std::vector<std::string>> &) { throw std::bad_alloc(); }

// What the sanitizers' allocator never lets the driver see: an allocation
// that fails, in the handler `new` calls and as an exception that escapes.
class AllocationFailure : public TempFiles {
protected:
    void SetUp() override {
        TempFiles::SetUp();
        exit_hook = end_run;
    }
    void TearDown() override {
        std::set_new_handler(nullptr);
        restore_fatal_signal_defaults();
        execute_hook = run_pipeline;
        temp_name_hook = saved_temp_name_hook;
        exit_hook = saved_exit_hook;
        TempFiles::TearDown();
    }
    // Runs `body`; returns the status the run ended with and its error text.
    template <typename Body> std::pair<int, std::string> ended(Body body) {
        testing::internal::CaptureStderr();
        int status = -1;
        try {
            body();
        } catch (const RunEnded &e) {
            status = e.status;
        }
        return {status, testing::internal::GetCapturedStderr()};
    }
    ExitHook saved_exit_hook = exit_hook;
    TempNameHook saved_temp_name_hook = temp_name_hook;
};

TEST_F(AllocationFailure, HandlerEndsTheRunAndRemovesTemporaryFiles) {
    std::string temp = file("qcomp.s");
    note_temp_file(temp, true, false);
    install_allocation_failure_handler();
    std::new_handler handler = std::get_new_handler();
    ASSERT_NE(handler, nullptr);
    auto [status, err] = ended(handler);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "zorc: virtual memory exhausted\n");
    EXPECT_FALSE(fs::exists(temp));
}

TEST_F(AllocationFailure, EscapingFailureEndsTheRunAndRemovesTemporaryFiles) {
    std::string source = file("a.c");
    std::string tmp = (dir / "tmp").string();
    fs::create_directories(tmp);
    setenv("TMPDIR", tmp.c_str(), 1);
    // The first command fails to allocate, after its .i file was made.
    execute_hook = fail_allocation;
    std::string b = "-B" + dir.string() + "/";
    std::vector<std::string> words = {"zorc", b, "-c", source};
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    auto [status, err] = ended([&] { zorc_main(static_cast<int>(words.size()), argv.data()); });
    unsetenv("TMPDIR");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "zorc: virtual memory exhausted\n");
    EXPECT_EQ(execution_count, 1);
    EXPECT_TRUE(fs::is_empty(tmp));
    EXPECT_TRUE(fs::exists(source));
}

TEST(Pexecute, ProgramThatCannotBeStartedFailsInTheChild) {
    char name[] = "/no/such/program";
    char *argv[] = {name, nullptr};
    const char *fmt = nullptr, *arg = nullptr;
    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    int saved = dup(2);
    dup2(pipes[1], 2);
    int pid = pexecute(name, argv, "zorc", nullptr, &fmt, &arg, PEX_FIRST | PEX_LAST);
    dup2(saved, 2);
    close(saved);
    close(pipes[1]);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(pwait(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    char buffer[256] = {};
    ssize_t n = read(pipes[0], buffer, sizeof buffer - 1);
    close(pipes[0]);
    ASSERT_GT(n, 0);
    EXPECT_STREQ(buffer, "zorc: installation problem, cannot exec `/no/such/program': No such file or directory\n");
}

TEST(Pexecute, PipelineConnectsMembers) {
    char sh[] = "/bin/sh", c[] = "-c", first[] = "echo piped", second[] = "read x; test \"$x\" = piped";
    char *a1[] = {sh, c, first, nullptr};
    char *a2[] = {sh, c, second, nullptr};
    const char *fmt = nullptr, *arg = nullptr;
    int p1 = pexecute(sh, a1, "zorc", nullptr, &fmt, &arg, PEX_FIRST);
    int p2 = pexecute(sh, a2, "zorc", nullptr, &fmt, &arg, PEX_LAST);
    int s1 = -1, s2 = -1;
    ASSERT_EQ(pwait(p1, &s1, 0), p1);
    ASSERT_EQ(pwait(p2, &s2, 0), p2);
    EXPECT_EQ(s1, 0);
    EXPECT_EQ(s2, 0);
}

// The passes are ended again by a fatal signal's handler when the signal
// comes while they are being ended already (zorc giving a pass that ignores
// SIGTERM its grace after a pass crashed). The passes reaped meanwhile must
// not become a signal to the whole process group, zorc's parent (make, a
// shell script) with it. The scene runs in a child that leads a group of its
// own, so only it and its passes can be reached, and holds SIGTERM back, so
// that one sent to the group stays pending where it can be seen.
pid_t reaped_pass;

void end_passes_again(int) {
    siginfo_t info;
    static bool ended_again;
    if (ended_again || waitid(P_PID, reaped_pass, &info, WEXITED | WNOHANG | WNOWAIT) == 0)
        return; // not reaped yet: the timer comes again
    ended_again = true;
    end_running_passes(SIGTERM);
}

TEST(RunningPasses, SignalWhileTheyAreEndedReachesNoOtherProcess) {
    pid_t scene = fork();
    ASSERT_GE(scene, 0);
    if (scene == 0) {
        setpgid(0, 0);
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        sigprocmask(SIG_BLOCK, &term, nullptr);
        int ready[2];
        if (pipe(ready) != 0)
            _exit(2);
        pid_t quick = fork();
        if (quick == 0)
            _exit(0);
        pid_t stubborn = fork();
        if (stubborn == 0) {
            signal(SIGTERM, SIG_IGN);
            sigprocmask(SIG_UNBLOCK, &term, nullptr);
            (void)!write(ready[1], "x", 1);
            for (;;)
                pause();
        }
        char byte;
        siginfo_t info;
        if (quick < 0 || stubborn < 0 || read(ready[0], &byte, 1) != 1 ||
            waitid(P_PID, quick, &info, WEXITED | WNOWAIT) != 0)
            _exit(2);
        note_running_pass(quick);
        note_running_pass(stubborn);
        reaped_pass = quick;
        struct sigaction again = {};
        again.sa_handler = end_passes_again;
        sigaction(SIGALRM, &again, nullptr);
        itimerval every = {{0, 20000}, {0, 20000}};
        setitimer(ITIMER_REAL, &every, nullptr);
        end_running_passes(SIGTERM);
        itimerval off = {};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigset_t pending;
        sigpending(&pending);
        bool both_reaped = waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
        _exit(sigismember(&pending, SIGTERM) ? 1 : both_reaped ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(scene, &status, 0), scene);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    // 1: the group got SIGTERM; 3: a pass was left; 2: the scene failed.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
