// The installer log: one "* " line per call, flushed at once so that the third
// console shows it while the installer works.
#include "core/log.h"

#include <cstdio>
#include <cstdlib>

static FILE *logStream;
static bool logDebug;

void logOpen(int testMode) {
    if (logStream)
        return;
    // Closed on exec ("e"): the programs started get none of it, and a
    // hand-over whose exec failed goes on writing to it.
    if (testMode) {
        logStream = std::fopen("debug.log", "we");
    } else {
        logStream = std::fopen("/dev/tty3", "we");
        if (!logStream)
            logStream = std::fopen("/tmp/install.log", "ae");
    }
    logDebug = std::getenv("DEBUG") != nullptr;
}

void logClose() {
    if (logStream)
        std::fclose(logStream);
    logStream = nullptr;
}

void logLineV(const char *format, va_list args) {
    if (!logStream)
        return;
    std::fputs("* ", logStream);
    std::vfprintf(logStream, format, args);
    std::fputc('\n', logStream);
    std::fflush(logStream);
}

void logLine(const char *format, ...) {
    va_list args;
    va_start(args, format);
    logLineV(format, args);
    va_end(args);
}

void logDebugLine(const char *format, ...) {
    if (!logDebug)
        return;
    va_list args;
    va_start(args, format);
    logLineV(format, args);
    va_end(args);
}
