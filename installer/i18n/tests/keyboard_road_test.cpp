// The keyboard step of the real first stage, in a private root: a keymap
// container that ends inside the chosen map loads none of it (the console
// layer records what would reach the console) and says so in a window.
#include "installer_testing.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using installertest::installProgram;
using installertest::sampleData;
using qntest::readFile;
using qntest::runCommand;
using qntest::shellQuote;
using qntest::TempDir;
using qntest::TmuxSession;

namespace {

TEST(KeyboardRoad, AContainerCutInsideTheChosenMapLoadsNoneOfItAndSaysSo) {
    QN_REQUIRE_ROOT();
    QN_REQUIRE_TMUX();
    TempDir state;
    std::string tmp = state / "tmp";
    runCommand("mkdir -p " + shellQuote(tmp + "/probe/var/log"));
    qntest::writeFile(tmp + "/probe/var/log/dmesg", "");
    // The sample container's second map (de-latin1) lies between its first
    // (1540 bytes after a header and index of 228) and its third: the
    // inflated data is cut in the middle of it, where gzip sees a clean end.
    std::string sample = sampleData("keymaps.gz");
    qntest::CommandResult cut = runCommand("gzip -dc " + shellQuote(sample) +
                                           " | head -c 3000 | gzip -c > " +
                                           shellQuote(tmp + "/keymaps.gz"));
    ASSERT_EQ(cut.status, 0) << cut.output;
    std::string command =
        shellQuote(qntest::toolPath("privroot")) + " --state " + shellQuote(state.path()) +
        " --cwd /tmp --bind " + shellQuote(installProgram() + ":/sbin/install") + " --copy " +
        shellQuote(tmp + "/keymaps.gz:/etc/keymaps.gz") +
        " -- env QN_CONSOLE_RECORD=/tmp/console.record QN_PORTIO_SIM=nothing "
        "/sbin/install --force --probe-root /tmp/probe";
    TmuxSession screen({command, state.path(), {"LANG", "LC_ALL", "LINGUAS", "TERM=screen"}});
    ASSERT_TRUE(screen.waitFor("Linux Quenrith")) << screen.lastScreen();
    screen.keys({"Enter"});  // welcome
    ASSERT_TRUE(screen.waitFor("Choose a Language")) << screen.lastScreen();
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.waitFor("Keyboard Type")) << screen.lastScreen();
    screen.keys({"Down", "Enter"});  // de-latin1
    ASSERT_TRUE(screen.waitFor("failed to read keymap data: unexpected end of file"))
        << screen.lastScreen();
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.waitFor("Installation Method")) << screen.lastScreen();

    std::string log = readFile(state / "tty3");
    EXPECT_NE(log.find("* using keymap de-latin1\n* failed to read keymap data: unexpected end "
                       "of file\n"),
              std::string::npos)
        << log;
    std::string console =
        qntest::fileExists(tmp + "/console.record") ? readFile(tmp + "/console.record") : "";
    EXPECT_EQ(console.find("KDSKBENT"), std::string::npos) << console;
    // The choice is still handed on: the second stage sets the installed
    // system's keyboard from its own maps.
    EXPECT_EQ(readFile(tmp + "/keyboard"), "KEYTABLE=de-latin1\n");
}

}  // namespace
