// Virtual time held back to real time.
#include "sim/realtime.hpp"

#include "sim/kernel.hpp"

#include <poll.h>

namespace sim {

void RealTimePacer::start() {
    clock_us_ = now_us();
    next_ = (clock_us_ / 1000 + 1) * 1000;
    clock_gettime(CLOCK_MONOTONIC, &start_);
}

void RealTimePacer::wait(uint64_t now, const std::vector<int> &fds, const std::function<bool(int)> &take) {
    next_ = (now / 1000 + 1) * 1000;
    std::vector<pollfd> p(fds.size());
    for (;;) {
        timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        int64_t real_us = (t.tv_sec - start_.tv_sec) * 1000000 + (t.tv_nsec - start_.tv_nsec) / 1000;
        int64_t wait_us = int64_t(now - clock_us_) - real_us;
        if (wait_us < 0) {
            // Behind the real clock: never let virtual time race to catch up,
            // or waits would end before the peer has run at all.
            int64_t shift = -wait_us;
            start_.tv_sec += shift / 1000000;
            start_.tv_nsec += (shift % 1000000) * 1000;
            if (start_.tv_nsec >= 1000000000) {
                start_.tv_nsec -= 1000000000;
                start_.tv_sec++;
            }
            wait_us = 0;
        }
        for (size_t i = 0; i < fds.size(); i++)
            p[i] = pollfd{fds[i], POLLIN, 0};
        int n = poll(p.data(), p.size(), int((wait_us + 999) / 1000));
        if (n < 0)
            return;
        bool input = false;
        for (size_t i = 0; i < p.size(); i++) {
            if (p[i].revents & POLLIN) {
                if (!take(p[i].fd))
                    return;
                input = true;
            } else if (p[i].revents & (POLLHUP | POLLERR)) {
                return;
            }
        }
        if (wait_us == 0 && !input)
            return;
    }
}

}  // namespace sim
