// What the installer's program-level tests share: the program under test,
// its sample data, and the start of a run on a screen.
#pragma once

#include "testsupport.h"

#include <cstdlib>
#include <string>
#include <vector>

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

// A run's environment on a tmux screen: the locale, the language list and
// DEBUG removed (the installer's own English, no debug lines in its log),
// and tmux's terminal.
inline const std::vector<std::string> screenEnvironment = {"LANG", "LC_ALL", "LINGUAS", "DEBUG",
                                                           "TERM=screen"};

// The welcome, language and keyboard windows of an interactive run, each
// answered with its first row.
inline void passTheFirstWindows(qntest::TmuxSession &s) {
    ASSERT_TRUE(s.waitFor("Linux Quenrith")) << s.lastScreen();
    s.keys({"Enter"});  // welcome
    ASSERT_TRUE(s.waitFor("Choose a Language")) << s.lastScreen();
    s.keys({"Enter"});
    ASSERT_TRUE(s.waitFor("Keyboard Type")) << s.lastScreen();
    s.keys({"Enter"});
}

// Once the method menu asks: the method `downs` rows below its top (the
// menu comes back on the method chosen before, so it starts from the top).
inline void chooseMethod(qntest::TmuxSession &s, int downs) {
    ASSERT_TRUE(s.waitFor("What type of media contains the packages to be installed?"))
        << s.lastScreen();
    std::vector<std::string> keys(5, "Up");
    keys.insert(keys.end(), size_t(downs), "Down");
    keys.push_back("Enter");
    s.keys(keys);
}

}  // namespace installertest
