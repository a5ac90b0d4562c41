// The program's start: the command line's file made absolute and its URL
// path taken as it stands; the built program started as a user starts it
// (offscreen), driving the stand-in, and ended by a signal without leaving
// its connection behind; and a failed connection or a missing chunk ending
// the program with its message and status 255, in a child process.
#include "kfolio_fixture.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

struct TargetRow {
    std::vector<const char *> args;
    const char *target;  // null: none
    const char *path;
};

void PrintTo(const TargetRow &r, std::ostream *os) {
    *os << '"';
    for (const char *a : r.args)
        *os << (a == r.args.front() ? "" : " ") << a;
    *os << '"';
}

class Target : public testing::TestWithParam<TargetRow> {};

TEST_P(Target, FirstArgumentMadeAbsoluteItsPathUndecoded) {
    const TargetRow &r = GetParam();
    std::vector<char *> argv{const_cast<char *>("kfolio")};
    for (const char *a : r.args)
        argv.push_back(const_cast<char *>(a));
    const QByteArray target = startTarget(int(argv.size()), argv.data(), "/home/user");
    if (!r.target) {
        EXPECT_TRUE(target.isNull());
        return;
    }
    EXPECT_EQ(target, r.target);
    EXPECT_EQ(urlPath(target), r.path);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Target,
    testing::Values(TargetRow{{"song.mid"}, "/home/user/song.mid", "/home/user/song.mid"},
                    TargetRow{{"-geometry", "x.wav", "y.wav"}, "/home/user/x.wav", "/home/user/x.wav"},
                    TargetRow{{"/music/a%20b.wav"}, "/music/a%20b.wav", "/music/a%20b.wav"},
                    TargetRow{{"/music/a:b#1.wav"}, "/music/a:b#1.wav", "/music/a:b#1.wav"},
                    TargetRow{{"file:/music/x%20y.mid"}, "file:/music/x%20y.mid", "/music/x%20y.mid"},
                    TargetRow{{"http://host:80/dir/x%20y.mod?q=1#f"}, "http://host:80/dir/x%20y.mod?q=1#f",
                              "/dir/x%20y.mod"},
                    TargetRow{{"file:///music/z.wav"}, "file:///music/z.wav", "/music/z.wav"},
                    TargetRow{{"sub/a:b.wav"}, "sub/a:b.wav", "sub/a:b.wav"},
                    TargetRow{{"-x"}, nullptr, nullptr}, TargetRow{{}, nullptr, nullptr}));

TEST(Decode, PercentSequencesOfTwoDigits) {
    EXPECT_EQ(urlDecodePath("/a%20b%2fc%4"), "/a b/c%4");
    EXPECT_EQ(urlDecodePath("%zz%%41"), "%zz%A");
}

struct ProgramRun {
    int status = -1;
    std::string out, err;
    pid_t pid = -1;
};

// Starts the built program in dir with extra environment; waits for it
// unless `wait` is false (its pid is then in the result).
ProgramRun runKfolio(const std::string &dir, const std::vector<std::string> &extra,
                     const std::vector<std::string> &args, bool wait = true) {
    std::vector<std::string> env;
    for (char **e = environ; *e; e++)
        env.emplace_back(*e);
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string program = qntest::binPath("kfolio");
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const std::string out = dir + "/out", err = dir + "/err";
    ProgramRun run;
    run.pid = fork();
    if (run.pid == 0) {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1);
        dup2(e, 2);
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    if (!wait)
        return run;
    int status;
    waitpid(run.pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = qntest::readFile(out);
    run.err = qntest::readFile(err);
    return run;
}

struct FatalRow {
    const char *seam, *message;
};

void PrintTo(const FatalRow &r, std::ostream *os) { *os << r.seam; }

class Fatal : public KfolioTest, public testing::WithParamInterface<FatalRow> {};

TEST_P(Fatal, MessageAndStatus255) {
    const ProgramRun run = runKfolio(dir.path(), {std::string("QN_MEDIATOOL_FAIL=") + GetParam().seam,
                                                  "HOME=" + dir.path(), "XDG_CONFIG_HOME=" + dir.path()},
                                     {"a.wav"});
    EXPECT_EQ(run.status, 255) << run.err;
    const std::string message = GetParam().message;
    ASSERT_GE(run.err.size(), message.size()) << run.err;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("No ", run.err.find(message) + 1), std::string::npos) << "one message: " << run.err;
    EXPECT_TRUE(logLines().empty()) << "no player started\n" << logText();
}

INSTANTIATE_TEST_SUITE_P(Seams, Fatal,
                         testing::Values(FatalRow{"connect", "Failed creating media connection.\n"},
                                         FatalRow{"KEYS", "No KEYS chunk.\n"}, FatalRow{"STAT", "No STAT chunk.\n"},
                                         FatalRow{"FNAM", "No FNAM chunk.\n"}, FatalRow{"IHDR", "No IHDR chunk.\n"}),
                         [](const testing::TestParamInfo<FatalRow> &i) { return std::string(i.param.seam); });

// As built: a relative file on the command line reaches the stand-in as an
// absolute name. Killed, the program leaves no segment: the stand-in sees
// its parent go and detaches, and the marked segment goes with it.
TEST_F(KfolioTest, BuiltProgramStartsThePlayerForItsArgument) {
    ProgramRun run = runKfolio(dir.path(), {"HOME=" + dir.path(), "XDG_CONFIG_HOME=" + dir.path()},
                               {"-someoption", "song.mid", "other.wav"}, false);
    std::string start;
    ASSERT_TRUE(waitFor([&] {
        for (const std::string &l : logLines())
            if (l.find(" start tunelo -m ") != std::string::npos)
                start = l;
        return !start.empty();
    })) << logText() << qntest::readFile(dir / "err");
    const int shmId = std::stoi(start.substr(start.rfind(' ') + 1));
    EXPECT_TRUE(waitForLine("fnam " + dir.path() + "/song.mid")) << logText();
    int starts = 0;
    for (const std::string &l : logLines())
        starts += l.find(" start ") != std::string::npos;
    EXPECT_EQ(starts, 1) << "one player only\n" << logText();

    kill(run.pid, SIGTERM);
    int status;
    waitpid(run.pid, &status, 0);
    EXPECT_TRUE(waitFor([&] {
        shmid_ds ds;
        return shmctl(shmId, IPC_STAT, &ds) != 0;
    })) << "segment " << shmId << " outlived both sides";
}

}  // namespace
