// A card model's segment bridged to a TAP interface.
#include "sim/tap.hpp"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace sim {

// Joins a card's wire to a TAP interface, in a private network namespace only. open has to succeed
// before install, which hooks the wire's sent frames to the TAP descriptor. advance then waits
// through the pacer and feeds whatever the TAP side delivers back into the wire.
bool TapBridge::open(const std::string &name, std::string *why) {
    if (!private_network_namespace(why)) {
        *why = "refusing a TAP interface: " + *why;
        return false;
    }
    fd_ = ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        *why = std::string("cannot open /dev/net/tun: ") + std::strerror(errno);
        return false;
    }
    ifreq req{};
    req.ifr_flags = IFF_TAP | IFF_NO_PI;
    std::strncpy(req.ifr_name, name.c_str(), IFNAMSIZ - 1);
    if (ioctl(fd_, TUNSETIFF, &req) < 0) {
        *why = "cannot create the TAP interface " + name + ": " + std::strerror(errno);
        close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

void TapBridge::install() {
    wire_.on_sent([this](const Wire::Frame &f) {
        // Only a write taken whole is counted; a frame the nonblocking descriptor refuses is
        // dropped, not retried.
        if (write(fd_, f.data(), f.size()) == ssize_t(f.size()))
            to_tap_++;
    });
    attach_hardware(this);
    installed_ = true;
    pacer_.start();
}

TapBridge::~TapBridge() {
    // The sent hook captures this, so it has to go before the object does.
    if (installed_) {
        detach_hardware(this);
        wire_.on_sent(nullptr);
    }
    if (fd_ >= 0)
        close(fd_);
}

void TapBridge::advance(uint64_t now) {
    pacer_.wait(now, {fd_}, [this](int fd) {
        unsigned char buf[2048];
        ssize_t n;
        bool any = false;
        // Drains every queued frame, as the descriptor is nonblocking. Reading nothing returns
        // false, which ends the pacer's wait.
        while ((n = read(fd, buf, sizeof buf)) > 0) {
            // The sending card pads short frames on a real segment.
            Wire::Frame f(buf, buf + n);
            if (f.size() < 60)
                f.resize(60, 0);
            wire_.feed(f);
            from_tap_++;
            any = true;
        }
        return any;
    });
}

}  // namespace sim
