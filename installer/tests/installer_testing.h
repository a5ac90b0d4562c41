// What the installer's program-level tests share: the program under test and
// its sample data.
#pragma once

#include "testsupport.h"

#include <cstdlib>
#include <string>

namespace installertest {

// build/bin/install, or the program QN_INSTALL names (the static build's
// smoke test runs these tests against its own program).
inline std::string installProgram() {
    const char *other = std::getenv("QN_INSTALL");
    return other && *other ? other : qntest::binPath("install");
}

// One of the sample data files (install1.tr, keymaps.gz, fonts.cgz).
inline std::string sampleData(const std::string &name) {
    return qntest::sharePath("installer/" + name);
}

}  // namespace installertest
