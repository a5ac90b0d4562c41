// The options that the URL tests' drivers share: "--timeout SECONDS" for
// both protocols' waits, "--define NAME=VALUE" for the proxy macros and
// "--signals MICROSECONDS" for a signal that restarts no call (as the
// screen's resize) every so often while the driver runs.
#pragma once

#include "net/ftp.h"
#include "net/macros.h"

#include <signal.h>
#include <sys/time.h>

#include <cstdlib>
#include <string>

namespace urltest {

// Applies one such option and its value; false for any other option or a
// definition without "=".
inline bool applyUrlOption(const std::string &option, const char *value) {
    if (option == "--timeout") {
        ftpTimeout = httpTimeout = std::atoi(value);
        return true;
    }
    if (option == "--signals") {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, nullptr);
        long micros = std::atol(value);
        itimerval every{{micros / 1000000, micros % 1000000}, {micros / 1000000, micros % 1000000}};
        setitimer(ITIMER_REAL, &every, nullptr);
        return true;
    }
    std::string pair = value;
    size_t equals = pair.find('=');
    if (option != "--define" || equals == std::string::npos)
        return false;
    defineMacro(pair.substr(0, equals).c_str(), pair.c_str() + equals + 1);
    return true;
}

}  // namespace urltest
