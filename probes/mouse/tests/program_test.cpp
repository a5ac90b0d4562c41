// The built mouse tools on a real pseudo-terminal, the mouse played by the
// test on the far side: real opens, flushes, one-second waits and reads.
// The played mouse answers only the commands a tool waits on (0xF2 and
// 0xFF); acknowledgements of the others would race the tool's flushes.
#include "mousetools.h"
#include "probe_run.h"
#include "pty_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

std::string toolPath(const std::string &tool) {
    return std::string(QN_MOUSE_BIN) + "/" + tool;
}

// Answers a reset and the type query; after sample rates 200, 100, 80 it
// is a wheel mouse.
std::string playMouse(const std::string &heard) {
    unsigned char last = static_cast<unsigned char>(heard.back());
    if (last == 0xFF)
        return "\xFA\xAA" + std::string(1, '\0');
    if (last != 0xF2)
        return "";
    bool wheel = heard.find("\xF3\xC8\xF3\x64\xF3\x50") != std::string::npos;
    return std::string("\xFA") + (wheel ? '\x03' : '\x00');
}

struct Case {
    const char *tool;
    const char *printed;
    size_t sent;
};

class MouseProgram : public ::testing::TestWithParam<Case> {};

TEST_P(MouseProgram, OnAPseudoTerminal) {
    const Case &c = GetParam();
    PtyPeer mouse(playMouse);
    if (mouse.path().empty())
        GTEST_SKIP() << "no pseudo-terminals";
    probetest::Run r = probetest::runProgram(toolPath(c.tool), {mouse.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.printed);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(mouse.heard().size(), c.sent);
}

#define RESET_PRINTED "<FA>device type=00(   0)\n<FA><AA>reset response=00(   0)\n<FA>device type=00(   0)\n"

INSTANTIATE_TEST_SUITE_P(
    Tools, MouseProgram,
    ::testing::Values(Case{"mousident", "<FA>device type=00(   0)\n", 1},
                      Case{"mousreset", RESET_PRINTED, 4},
                      Case{"mouswhel", RESET_PRINTED "<FA>device type=03(   3)\n<FA>device type=03(   3)\n", 12},
                      Case{"mousarm", RESET_PRINTED "<FA>device type=00(   0)\n<FA>device type=00(   0)\n", 31}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.tool); });

// A mouse on a real pseudo-terminal that, once it has heard a command,
// floods the line with acknowledgements as fast as the line takes them.
// It gives up after `limit` bytes, so that a tool that would read for ever
// fails the test instead of hanging it.
class FloodingMouse {
public:
    explicit FloodingMouse(size_t limit) : limit_(limit) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 || !ptsname(master_))
            return;
        std::string name = ptsname(master_);
        slave_ = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave_ < 0)
            return;
        struct termios t;
        tcgetattr(slave_, &t);
        cfmakeraw(&t);
        tcsetattr(slave_, TCSANOW, &t);
        path_ = name;
        thread_ = std::thread([this] { play(); });
    }
    ~FloodingMouse() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        for (int fd : {slave_, master_})
            if (fd >= 0)
                ::close(fd);
    }
    const std::string &path() const { return path_; }

private:
    void play() {
        const std::string burst(256, '\xFA');
        bool heard = false;
        while (!stop_) {
            struct pollfd p = {master_, static_cast<short>(POLLIN | (heard && sent_ < limit_ ? POLLOUT : 0)), 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            char buf[256];
            if ((p.revents & POLLIN) && ::read(master_, buf, sizeof buf) > 0)
                heard = true;
            if (p.revents & POLLOUT) {
                ssize_t n = ::write(master_, burst.data(), std::min(burst.size(), limit_ - sent_));
                if (n > 0)
                    sent_ += static_cast<size_t>(n);
            }
        }
    }

    size_t limit_;
    size_t sent_ = 0;
    int master_ = -1, slave_ = -1;
    std::string path_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(MouseProgramFlood, EndsWithABoundedAnswer) {
    FloodingMouse mouse(200 * 1000);
    if (mouse.path().empty())
        GTEST_SKIP() << "no pseudo-terminals";
    probetest::Run r = probetest::runProgram(toolPath("mousident"), {mouse.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::string acks;
    for (int i = 0; i < MOUSE_ACKS_MAX; i++)
        acks += "<FA>";
    EXPECT_EQ(r.out.substr(0, 400), acks + "device type=FA(  -6)\n");
}

TEST(MouseProgramErrors, DeviceThatDoesNotExist) {
    probetest::Run r = probetest::runProgram(toolPath("mousreset"), {"/nonexistent/mouse"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "mousreset: cannot open /nonexistent/mouse: No such file or directory\n");
}

}  // namespace
