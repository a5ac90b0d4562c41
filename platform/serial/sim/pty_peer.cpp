// The played far side of a real pseudo-terminal.
#include "pty_peer.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

// Opens a pseudo-terminal pair, prepares the program's side and starts a thread that plays the far
// side on the master. Any failure returns early with path_ empty and no thread running. The thread
// and heard() share heard_ under mutex_; both callbacks run with that mutex held, so they must not
// call heard().
PtyPeer::PtyPeer(Respond respond, const std::string &queued, Stream stream, Settings settings)
    : respond_(std::move(respond)), stream_(std::move(stream)) {
    // A streaming peer must never block on a full line, or it could no
    // longer hear nor stop.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | (stream_ ? O_NONBLOCK : 0));
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        return;
    const char *name = ptsname(master_);
    if (!name)
        return;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0)
        return;
    if (settings == Settings::Raw) {
        struct termios t;
        tcgetattr(slave_, &t);
        cfmakeraw(&t);
        tcsetattr(slave_, TCSANOW, &t);
    }
    // Written after the settings are in place, because the terminal treats input according to the
    // mode in force when it arrives.
    if (!queued.empty() && ::write(master_, queued.data(), queued.size()) != static_cast<ssize_t>(queued.size()))
        return;
    path_ = name;
    thread_ = std::thread([this] { play(); });
}

PtyPeer::~PtyPeer() {
    stop_ = true;
    // The thread uses master_, so it must end before the descriptors are closed.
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
    std::string pending;  // answers and streamed bytes the line has not yet taken
    while (!stop_) {
        // The stream is asked only once everything pending is written, so answers go out first and
        // the backlog cannot grow from streaming.
        if (stream_ && pending.empty()) {
            std::lock_guard<std::mutex> lock(mutex_);
            pending = stream_(heard_);
        }
        // POLLOUT is requested only with bytes to write; otherwise a writable line would make poll
        // return at once and spin the loop. The 20 ms limit lets the thread notice stop_.
        struct pollfd p = {master_, static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0};
        if (poll(&p, 1, 20) <= 0)
            continue;
        if (p.revents & POLLOUT) {
            ssize_t n = ::write(master_, pending.data(), pending.size());
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return;
            if (n > 0)
                pending.erase(0, static_cast<size_t>(n));
        }
        if (!(p.revents & POLLIN))
            continue;
        char buf[256];
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0)
            continue;
        std::lock_guard<std::mutex> lock(mutex_);
        heard_.append(buf, static_cast<size_t>(n));
        // The callback sees all input so far, not just this chunk, so a command split over two
        // reads can still be recognised.
        pending += respond_(heard_);
    }
}
