// Virtual time held back to real time, for peers that live in real time (an
// emulator, a TAP device in the host's kernel): virtual time may fall behind
// real time but never runs ahead of it, so a wait of n jiffies on the
// simulated CPU gives the peer at least that long to answer.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <vector>

namespace sim {

class RealTimePacer {
public:
    // From now on virtual time follows the real clock.
    void start();
    // The next millisecond step at which the peer wants to run.
    uint64_t next() const { return next_; }
    // For Hardware::advance(now): waits until real time has reached now,
    // handing each readable descriptor to take, which tells whether it read
    // anything (a hung-up descriptor reads nothing and ends the wait early).
    void wait(uint64_t now, const std::vector<int> &fds, const std::function<bool(int)> &take);

private:
    uint64_t clock_us_ = 0;  // virtual time at start
    uint64_t next_ = UINT64_MAX;
    timespec start_{};
};

}  // namespace sim
