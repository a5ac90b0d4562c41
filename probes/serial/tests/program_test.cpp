// The built serprobe program on a real pseudo-terminal, through the host
// serial layer: a pseudo-terminal has no modem lines, so the device's answer
// is waiting on the line before the probe starts.
#include "pnp_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

struct Result {
    int status = -1;
    std::string out, err;
};

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string serprobePath() {
    return SERPROBE_PATH;
}

Result runProgram(std::vector<std::string> args) {
    char dir[] = "/tmp/serprobe-test.XXXXXX";
    Result r;
    if (!mkdtemp(dir))
        return r;
    std::string out = std::string(dir) + "/out", err = std::string(dir) + "/err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string program = serprobePath();
    std::vector<char *> argv{program.data()};
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    r.out = readFile(out);
    r.err = readFile(err);
    unlink(out.c_str());
    unlink(err.c_str());
    rmdir(dir);
    return r;
}

// A pseudo-terminal held open in raw mode with the device's answer queued.
struct WaitingLine {
    int master = -1, slave = -1;
    std::string path;
    explicit WaitingLine(const std::string &answer) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return;
        path = ptsname(master);
        slave = open(path.c_str(), O_RDWR | O_NOCTTY);
        struct termios t;
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        if (!answer.empty() && write(master, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size()))
            path.clear();
    }
    ~WaitingLine() {
        if (slave >= 0)
            close(slave);
        if (master >= 0)
            close(master);
    }
};

TEST(SerprobeProgram, PortThatDoesNotExist) {
    Result r = runProgram({"/nonexistent/ttyS0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ERROR - could not probe port /nonexistent/ttyS0\n");
}

TEST(SerprobeProgram, DefaultPortIsDevModem) {
    struct stat st;
    if (lstat("/dev/modem", &st) == 0)
        GTEST_SKIP() << "/dev/modem exists here; the test will not probe a real port";
    Result r = runProgram({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ERROR - could not probe port /dev/modem\n");
}

TEST(SerprobeProgram, MouseOnAPseudoTerminal) {
    WaitingLine line("M");
    if (line.path.empty())
        GTEST_SKIP() << "no pseudo-terminals";
    Result r = runProgram({line.path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, pnpfix::legacyText(line.path, "MOUSE"));
}

TEST(SerprobeProgram, PnpModemOnAPseudoTerminal) {
    WaitingLine line(pnpfix::pnpId(pnpfix::MODEM_FIELDS, true, true));
    if (line.path.empty())
        GTEST_SKIP() << "no pseudo-terminals";
    Result r = runProgram({line.path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, pnpfix::pnpText(line.path, pnpfix::MODEM_RECORD));

    // The probe put the line settings back as it found them.
    struct termios t;
    ASSERT_EQ(tcgetattr(line.slave, &t), 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    EXPECT_NE(cfgetospeed(&t), static_cast<speed_t>(B1200));
}

// Nothing answers and the probe fails. (A pseudo-terminal also refuses the
// second switch to 7 data bits, which ends the probe early.)
TEST(SerprobeProgram, SilentPseudoTerminal) {
    WaitingLine line("");
    if (line.path.empty())
        GTEST_SKIP() << "no pseudo-terminals";
    Result r = runProgram({line.path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ERROR - could not probe port " + line.path + "\n");
}

TEST(SerprobeProgram, ResultThatCannotBeWrittenIsAFailure) {
    WaitingLine line("M");
    if (line.path.empty())
        GTEST_SKIP() << "no pseudo-terminals";
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    std::string cmd = serprobePath() + " " + line.path + " >/dev/full 2>/dev/null";
    int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
