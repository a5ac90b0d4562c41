// The inactivity watchdog of the battery monitor: after a configured idle
// time without keyboard or mouse interrupts it stands the machine by or
// suspends it, on mains and on battery each with its own action and wait.
#include "kbattery.h"

#include "kvoltclock.h"
#include "laptopsettings.h"
#include "powerconfig.h"

#include <QTimer>
#include <algorithm>
#include <climits>
#include <limits>
#include <cstdlib>
#include <cstring>

namespace {

const int tickMs = 2000;
const int pauseAfterAction = 60;
const int resumeGap = 120;

// The activity of the previous reading, shared by the whole process.
long long previousMouse = 0;
long long previousKeyboard = 0;

long long saturatedAdd(long long a, long long b) {
    long long sum;
    return __builtin_add_overflow(a, b, &sum) ? LLONG_MAX : sum;
}

// A time some seconds later; times beyond the clock's range saturate
// instead of wrapping round into the past.
time_t laterBy(time_t now, long long seconds) {
    time_t at;
    if (__builtin_add_overflow(now, seconds, &at))
        return seconds < 0 ? std::numeric_limits<time_t>::min() : std::numeric_limits<time_t>::max();
    return at;
}

// The counts after the line's first ':': runs of digits separated by blanks
// and tabs, up to the interrupt controller's name.
long long lineSum(const char *line) {
    const char *p = std::strchr(line, ':');
    if (!p)
        return 0;
    p++;
    long long sum = 0;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p < '0' || *p > '9')
            return sum;
        long long n = 0;
        for (; *p >= '0' && *p <= '9'; p++)
            n = n > (LLONG_MAX - 9) / 10 ? LLONG_MAX : n * 10 + (*p - '0');
        sum = saturatedAdd(sum, n);
    }
}

} // namespace

const char *interruptsPath() {
    const char *p = std::getenv("QN_INTERRUPTS_PROC");
    return (p && *p) ? p : "/proc/interrupts";
}

InterruptActivity readInterruptActivity(FILE *f) {
    InterruptActivity a;
    // Lines are read in pieces of at most 255 characters, each piece on
    // its own.
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        const bool mouse = std::strstr(line, "Mouse") || std::strstr(line, "mouse");
        const bool keyboard = !mouse && (std::strstr(line, "Keyboard") || std::strstr(line, "keyboard"));
        if (!mouse && !keyboard)
            continue;
        a.found = true;
        long long &value = mouse ? a.mouse : a.keyboard;
        value = std::max(value, lineSum(line));
    }
    return a;
}

void KBattery::setUpWatchdog() {
    const time_t now = kvoltNow();
    lastTick = now;
    powerAction = powerPage->powerAction();
    noPowerAction = powerPage->noPowerAction();
    powerWait = powerPage->powerWait();
    noPowerWait = powerPage->noPowerWait();
    if (powerAction == 0 && noPowerAction == 0)
        return;
    deadline = deadlineAfter(now, waitOfState());
    openInterrupts();
    watchdog = new QTimer(this);
    watchdog->setSingleShot(true);
    connect(watchdog, &QTimer::timeout, this, &KBattery::timerDone);
    watchdog->start(tickMs);
}

int KBattery::waitOfState() const { return onMains ? powerWait : noPowerWait; }

int KBattery::actionOfState() const { return onMains ? powerAction : noPowerAction; }

time_t KBattery::deadlineAfter(time_t now, int waitMinutes) const {
    return laterBy(now, static_cast<long long>(waitMinutes) * 60);
}

void KBattery::openInterrupts() {
    interrupts = fopenRegularFile(interruptsPath());
    activityChanged();
}

bool KBattery::activityChanged() {
    activityUnknown = false;
    if (!interrupts)
        return false;
    std::rewind(interrupts);
    const InterruptActivity a = readInterruptActivity(interrupts);
    // Today's kernels name the keyboard controller rather than the
    // keyboard: without such lines nobody can tell whether the machine is
    // in use, and it is not put to sleep.
    activityUnknown = !a.found;
    const bool changedNow = a.mouse != previousMouse || a.keyboard != previousKeyboard;
    previousMouse = a.mouse;
    previousKeyboard = a.keyboard;
    return changedNow;
}

void KBattery::timerDone() {
    const time_t now = kvoltNow();
    if (now - lastTick >= resumeGap) {
        // The ticks stopped: the machine slept or the process was stopped.
        acted = false;
        deadline = deadlineAfter(now, waitOfState());
    } else if (acted) {
        if (now >= deadline) {
            acted = false;
            deadline = deadlineAfter(now, waitOfState());
        }
    } else if (activityChanged() || activityUnknown) {
        deadline = deadlineAfter(now, waitOfState());
    } else if (now >= deadline) {
        switch (actionOfState()) {
        case 1:
            invokeStandby();
            break;
        case 2:
            invokeSuspend();
            break;
        default:
            break;
        }
        acted = true;
        deadline = laterBy(now, pauseAfterAction);
    }
    lastTick = now;
    if (watchdog)
        watchdog->start(tickMs);
}
