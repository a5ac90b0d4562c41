// The options that the URL tests' drivers share: "--timeout SECONDS" for
// both protocols' waits and "--define NAME=VALUE" for the proxy macros.
#pragma once

#include "net/ftp.h"
#include "net/macros.h"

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
    std::string pair = value;
    size_t equals = pair.find('=');
    if (option != "--define" || equals == std::string::npos)
        return false;
    defineMacro(pair.substr(0, equals).c_str(), pair.c_str() + equals + 1);
    return true;
}

}  // namespace urltest
