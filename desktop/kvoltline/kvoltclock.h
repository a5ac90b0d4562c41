// The one clock and pause of kvoltline's daemon: the watchdog's time, the
// lock's 1 s pauses and the 10 s wait of the start-up role. Tests put
// their own clock and pause in place; a test that runs the program itself
// shortens the pauses with $QN_KVOLTLINE_SECOND_MS (how many milliseconds
// one second of pause lasts).
#ifndef QN_KVOLTLINE_KVOLTCLOCK_H
#define QN_KVOLTLINE_KVOLTCLOCK_H

#include <ctime>
#include <functional>

// The current time in seconds (the system clock's time()).
time_t kvoltNow();
// Pauses for this many seconds.
void kvoltPause(int seconds);

// Replaces the clock and the pause (empty functions restore the real ones).
void kvoltSetClock(std::function<time_t()> now, std::function<void(int)> pause);

#endif
