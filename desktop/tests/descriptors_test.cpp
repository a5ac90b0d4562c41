// The desktop programs as built, started with standard input, output and
// error closed ("prog <&- >&- 2>&-"): none of the files, pipes or
// connections they open takes one of those descriptors (where their
// messages, or a CGI program's page, would go), and a page that cannot be
// written is told with a failing status.
#include "testsupport.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

struct ClosedRow {
    const char *what;
    std::vector<std::string> argv;  // the program first
    const char *running;            // a descriptor link that shows the program at work
};

void PrintTo(const ClosedRow &r, std::ostream *os) { *os << r.what; }

// Where the process's descriptor points; empty when it is closed.
std::string linkOf(pid_t pid, int fd) {
    char target[512];
    const std::string path = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, size_t(n)) : std::string();
}

bool hasLinkWith(pid_t pid, const std::string &part) {
    for (int fd = 0; fd < 1024; fd++)
        if (linkOf(pid, fd).find(part) != std::string::npos)
            return true;
    return false;
}

// Runs the program with the descriptors in `closed` closed and the rest on
// /dev/null, in a home of its own.
pid_t startClosed(const std::vector<std::string> &argv, const std::vector<int> &closed,
                  const std::vector<std::string> &env) {
    std::vector<std::string> args = argv;
    args[0] = qntest::binPath(args[0]);
    const pid_t pid = fork();
    if (pid == 0) {
        for (const std::string &e : env)
            putenv(const_cast<char *>(e.c_str()));
        const int null = open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2; fd++)
            dup2(null, fd);
        close(null);
        for (int fd : closed)
            close(fd);
        std::vector<char *> p;
        for (std::string &a : args)
            p.push_back(a.data());
        p.push_back(nullptr);
        execv(p[0], p.data());
        _exit(127);
    }
    return pid;
}

bool eventually(const std::function<bool()> &condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

class Closed : public testing::TestWithParam<ClosedRow> {
protected:
    void SetUp() override {
        chmod(dir.path().c_str(), 0700);
        qntest::writeFile(dir / "apm", "1.16 1.2 0x03 0x01 0x00 0x01 90% -1 ?\n");
        qntest::writeFile(dir / "interrupts", "  1: 10 XT-PIC keyboard\n");
        env = {"HOME=" + dir.path(),
               "XDG_RUNTIME_DIR=" + dir.path(),
               "XDG_CONFIG_HOME=" + (dir / "config"),
               "QT_QPA_PLATFORM=offscreen",
               "QN_APM_PROC=" + (dir / "apm"),
               "QN_APM_COMMAND=" + (dir / "no-apm"),
               "QN_INTERRUPTS_PROC=" + (dir / "interrupts"),
               "KDESK_SOUND_PLAYER=" + (dir / "no-player"),
               "PATH=" + (dir / "nowhere")};
    }
    qntest::TempDir dir;
    std::vector<std::string> env;
};

TEST_P(Closed, NoOwnDescriptorTakesTheirPlace) {
    const ClosedRow &r = GetParam();
    const pid_t pid = startClosed(r.argv, {0, 1, 2}, env);
    ASSERT_GT(pid, 0);
    const bool running = eventually([&] { return hasLinkWith(pid, r.running); });
    std::string links[3];
    for (int fd = 0; fd <= 2; fd++)
        links[fd] = linkOf(pid, fd);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ASSERT_TRUE(running) << "no " << r.running << " in sight";
    for (int fd = 0; fd <= 2; fd++)
        EXPECT_EQ(links[fd], "/dev/null") << "descriptor " << fd;
}

// The Qt programs' event loop has its eventfd once it runs; the daemon's
// watchdog holds the interrupts file open.
const ClosedRow closedRows[] = {
    {"kvoltline daemon", {"kvoltline", "-daemon"}, "/interrupts"},
    {"kvoltline panel", {"kvoltline", "battery"}, "eventfd"},
    {"kfolio", {"kfolio"}, "eventfd"},
    {"kDulmoFTPD", {"kDulmoFTPD"}, "eventfd"},
};

INSTANTIATE_TEST_SUITE_P(Programs, Closed, testing::ValuesIn(closedRows));

TEST_F(Closed, AHelpPageThatCannotBeWrittenIsToldAndFails) {
    // Standard error to a file, standard output closed.
    const std::string err = dir / "err";
    const pid_t pid = fork();
    if (pid == 0) {
        putenv(const_cast<char *>("QUERY_STRING=Search=x&Category=KDE"));
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(e, 2);
        close(e);
        close(0);
        close(1);
        execl(qntest::binPath("helpfind").c_str(), "helpfind", static_cast<char *>(nullptr));
        _exit(127);
    }
    int status;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(qntest::readFile(err), "helpfind: cannot write the page: Bad file descriptor\n");
}

} // namespace
