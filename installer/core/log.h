// The installer log: "/dev/tty3" (or "/tmp/install.log"), "debug.log" in test mode.
#pragma once

#include <cstdarg>

void logOpen(int testMode);
void logClose();
void logLine(const char *format, ...) __attribute__((format(printf, 1, 2)));
void logDebugLine(const char *format, ...) __attribute__((format(printf, 1, 2)));
void logLineV(const char *format, va_list args);
