// The played far side of a real pseudo-terminal.
#include "pty_peer.h"

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

PtyPeer::PtyPeer(Respond respond, const std::string &queued) : respond_(std::move(respond)) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        return;
    const char *name = ptsname(master_);
    if (!name)
        return;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0)
        return;
    struct termios t;
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
    if (!queued.empty() && ::write(master_, queued.data(), queued.size()) != static_cast<ssize_t>(queued.size()))
        return;
    path_ = name;
    thread_ = std::thread([this] { play(); });
}

PtyPeer::~PtyPeer() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (slave_ >= 0)
        ::close(slave_);
    if (master_ >= 0)
        ::close(master_);
}

std::string PtyPeer::heard() {
    std::lock_guard<std::mutex> lock(mutex_);
    return heard_;
}

void PtyPeer::play() {
    while (!stop_) {
        struct pollfd p = {master_, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0)
            continue;
        char buf[256];
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0)
            continue;
        std::string answer;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            heard_.append(buf, static_cast<size_t>(n));
            answer = respond_(heard_);
        }
        if (!answer.empty() && ::write(master_, answer.data(), answer.size()) < 0)
            return;
    }
}
