// The removal lists: what they remove, what they leave alone, and the
// pipeline runner's report of a program that cannot be started.
#include "driver.h"
#include "pex.h"
#include "tempfiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

} // namespace
