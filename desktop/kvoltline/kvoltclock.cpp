// The daemon's clock and pause.
#include "kvoltclock.h"

#include <QString>
#include <cerrno>

namespace {

std::function<time_t()> &clockNow() {
    static std::function<time_t()> f;
    return f;
}

std::function<void(int)> &clockPause() {
    static std::function<void(int)> f;
    return f;
}

// The variable is read again on each call. Unset, unparsable or out-of-range text such as "1001"
// gives 1000, while 0 is accepted and makes a real pause end at once.
long millisecondsPerSecond() {
    bool ok = false;
    const long ms = qEnvironmentVariable("QN_KVOLTLINE_SECOND_MS").toLong(&ok);
    return ok && ms >= 0 && ms <= 1000 ? ms : 1000;
}

} // namespace

time_t kvoltNow() { return clockNow() ? clockNow()() : ::time(nullptr); }

void kvoltPause(int seconds) {
    if (clockPause()) {
        clockPause()(seconds);
        return;
    }
    const long long ms = static_cast<long long>(seconds) * millisecondsPerSecond();
    timespec left = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep writes the unslept remainder back into left, so a pause interrupted by a signal
    // goes on for the rest of its time.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void kvoltSetClock(std::function<time_t()> now, std::function<void(int)> pause) {
    clockNow() = std::move(now);
    clockPause() = std::move(pause);
}
