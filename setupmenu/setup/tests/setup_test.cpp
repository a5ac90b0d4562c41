// setup as the administrator sees it: on a tmux screen, inside a private
// root where stand-in configuration tools are installed at some of the
// menu's paths and record in /tmp that they ran.
#include "testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using qntest::readFile;
using qntest::shellQuote;
using qntest::TempDir;
using qntest::TmuxSession;

namespace {

// A stand-in tool: records its name, runs the shell text `then`, and ends
// with a status of its own.
std::string standIn(const std::string &path, int status, const std::string &then = "") {
    std::string name = path.substr(path.rfind('/') + 1);
    return "mkdir -p " + shellQuote(path.substr(0, path.rfind('/'))) + " && printf '%s\\n' " +
           shellQuote("#!/bin/sh\necho " + name + " >> /tmp/ran\n" + then + "exit " + std::to_string(status)) +
           " > " + shellQuote(path) + " && chmod 755 " + shellQuote(path) + " && ";
}

// Waits, as long as a screen wait may take, while the file at `path` holds
// `text` (no tool has recorded its run yet, no status is written yet).
void waitWhileFileHolds(const std::string &path, const std::string &text) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (readFile(path) == text && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// setup on a screen of its own, in a private root prepared by `prepare`.
TmuxSession::Options setupInPrivateRoot(const TempDir &state, const std::string &prepare,
                                   std::vector<std::string> env = {}) {
    TmuxSession::Options o;
    o.command = shellQuote(qntest::toolPath("privroot")) + " --state " + shellQuote(state.path()) +
                " -- /bin/sh -c " + shellQuote(prepare + "exec " + shellQuote(qntest::binPath("setup")));
    o.env = {"LANG", "LC_ALL", "LANGUAGE", "TERM=screen"};
    o.env.insert(o.env.end(), env.begin(), env.end());
    return o;
}

#define REQUIRE_SANDBOX_AND_TMUX() \
    QN_REQUIRE_ROOT();             \
    QN_REQUIRE_TMUX()

TEST(SetupMenu, RunsTheInstalledToolsAndComesBack) {
    REQUIRE_SANDBOX_AND_TMUX();
    TempDir state;
    // Installed: the first and the sixth row; the keyboard tool is there
    // but not executable.
    TmuxSession screen(setupInPrivateRoot(state, standIn("/usr/sbin/logintune", 0) +
                                                standIn("/usr/sbin/zonetune", 3) +
                                                "touch /usr/sbin/keytune && "));
    ASSERT_TRUE(screen.waitFor("Pick a Tool")) << screen.lastScreen();
    std::string shown = screen.lastScreen();
    EXPECT_NE(shown.find(" Authentication configuration "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" Timezone configuration "), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Keyboard configuration"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Mouse configuration"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Text Mode Setup Utility 1.2"), std::string::npos) << shown;
    EXPECT_NE(shown.find("<Tab>/<Alt-Tab> between elements  |    Use <Enter> to edit a selection"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("Run Tool"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Quit"), std::string::npos) << shown;
    // The authentication entry stands first, at the list's top line.
    EXPECT_LT(shown.find(" Authentication configuration "), shown.find(" Timezone configuration "));

    std::string ran = state / "tmp/ran";
    // Enter on the first entry runs it; the menu comes back.
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.waitFor("Pick a Tool")) << screen.lastScreen();
    waitWhileFileHolds(ran, "");
    EXPECT_EQ(readFile(ran), "logintune\n");

    // "Run Tool" runs the current entry, whose own status is ignored.
    screen.keys({"Down", "Tab", "Enter"});
    waitWhileFileHolds(ran, "logintune\n");
    ASSERT_TRUE(screen.waitFor("Pick a Tool")) << screen.lastScreen();
    EXPECT_EQ(readFile(ran), "logintune\nzonetune\n");

    // F12, the form's own hot key, is no way of running a tool. Focus is on
    // "Run Tool": one Tab to "Quit".
    screen.keys({"F12", "Tab", "Enter"});
    EXPECT_EQ(screen.waitExit(), 0) << screen.lastScreen();
    EXPECT_EQ(readFile(ran), "logintune\nzonetune\n");
}

// Only regular files that can be executed are tools: a directory at a
// tool's path (searchable, so "executable" to a plain access test), or a
// link to one, is not listed; a link to an installed tool is.
TEST(SetupMenu, OnlyExecutableRegularFilesAreListed) {
    REQUIRE_SANDBOX_AND_TMUX();
    TempDir state;
    TmuxSession screen(setupInPrivateRoot(state, standIn("/usr/sbin/logintune", 0) +
                                                "mkdir -p -m 755 /usr/sbin/pointtune && "
                                                "ln -s /usr/sbin/logintune /usr/sbin/servtune && "
                                                "ln -s /tmp /usr/sbin/audiotune && "
                                                "mkdir -p -m 755 /usr/X11R6/bin/displaytune && "));
    ASSERT_TRUE(screen.waitFor("Pick a Tool")) << screen.lastScreen();
    std::string shown = screen.lastScreen();
    EXPECT_NE(shown.find(" Authentication configuration "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" System services "), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Mouse configuration"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Sound card configuration"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("X configuration"), std::string::npos) << shown;

    // The link runs the tool it names, and the menu comes back.
    std::string ran = state / "tmp/ran";
    screen.keys({"Down", "Enter"});
    waitWhileFileHolds(ran, "");
    ASSERT_TRUE(screen.waitFor("Pick a Tool")) << screen.lastScreen();
    EXPECT_EQ(readFile(ran), "logintune\n");
    screen.keys({"Tab", "Tab", "Enter"});
    EXPECT_EQ(screen.waitExit(), 0) << screen.lastScreen();
}

TEST(SetupMenu, WithNoToolInstalledRunToolDoesNothing) {
    REQUIRE_SANDBOX_AND_TMUX();
    TempDir state;
    TmuxSession screen(setupInPrivateRoot(state, ""));
    ASSERT_TRUE(screen.waitFor("Pick a Tool")) << screen.lastScreen();
    EXPECT_EQ(screen.lastScreen().find("configuration"), std::string::npos) << screen.lastScreen();
    screen.keys({"Tab", "Enter", "Enter"});
    ASSERT_TRUE(screen.waitFor("Pick a Tool")) << screen.lastScreen();
    EXPECT_FALSE(qntest::fileExists(state / "tmp/ran"));
    screen.keys({"Tab", "Enter"});
    EXPECT_EQ(screen.waitExit(), 0) << screen.lastScreen();
}

// setup started with hang-ups ignored, as a session's programs may be, and
// its terminal then taken away: the menu can no longer be read, so nothing
// is run and setup ends (status 1, one line on standard error), with or
// without a tool to run. It records its pid so that a setup that never
// ends is stopped by the test.
TEST(SetupMenu, EndsWhenItsTerminalIsGone) {
    REQUIRE_SANDBOX_AND_TMUX();
    for (bool toolInstalled : {true, false}) {
        SCOPED_TRACE(toolInstalled ? "a tool installed" : "no tool installed");
        TempDir state;
        std::string prepare = toolInstalled ? standIn("/usr/sbin/logintune", 0) : "";
        std::string run = "/bin/sh -c 'echo $$ > /tmp/pid; exec " + qntest::binPath("setup") +
                          "' 2>/tmp/err; echo $? > /tmp/status";
        TmuxSession::Options o;
        o.command = "trap '' HUP; " + shellQuote(qntest::toolPath("privroot")) + " --state " +
                    shellQuote(state.path()) + " -- /bin/sh -c " + shellQuote(prepare + run);
        o.env = {"LANG", "LC_ALL", "LANGUAGE", "TERM=screen"};
        o.leaderOutlivesHangup = true;
        {
            TmuxSession screen(o);
            ASSERT_TRUE(screen.waitFor("Pick a Tool")) << screen.lastScreen();
        }  // the tmux server, and with it the terminal, is gone
        std::string status = state / "tmp/status";
        waitWhileFileHolds(status, "");
        std::string ended = readFile(status);
        if (ended.empty()) {
            int pid = std::atoi(readFile(state / "tmp/pid").c_str());
            if (pid > 0)
                kill(pid, SIGKILL);
        }
        EXPECT_EQ(ended, "1\n") << "setup did not end by itself";
        std::string err = readFile(state / "tmp/err");
        EXPECT_FALSE(err.empty());
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err.substr(0, 400);
        EXPECT_FALSE(qntest::fileExists(state / "tmp/ran")) << readFile(state / "tmp/ran").substr(0, 100);
    }
}

// A private root's shell that records the terminal's settings before and
// after `run` (setup with its redirections, its status to /tmp/status), then
// leaves.
std::string terminalRecorded(const std::string &run) {
    return "stty -a > /tmp/before; " + run + "; stty -a > /tmp/after; exit; ";
}

// How setup ends when it has no screen to draw on: status 1, one line on
// standard error, and the terminal's settings as it found them, not raw.
void expectEndedForNoScreen(const TempDir &state) {
    EXPECT_EQ(readFile(state / "tmp/status"), "1\n");
    EXPECT_EQ(readFile(state / "tmp/err"), "setup: the screen cannot be written any more\n");
    EXPECT_EQ(readFile(state / "tmp/after"), readFile(state / "tmp/before"));
}

// setup whose screen goes down a pipe whose reader has gone (as after
// `setup | head -c 1`): the next drawing cannot be written, and setup ends.
// Keys make it draw again, until it ends.
TEST(SetupMenu, ScreenWhoseReaderGoesAway) {
    REQUIRE_SANDBOX_AND_TMUX();
    TempDir state;
    TmuxSession screen(setupInPrivateRoot(
        state, terminalRecorded("{ " + qntest::binPath("setup") +
                                " 2>/tmp/err; echo $? > /tmp/status; } | head -c 1 > /dev/null")));
    std::string after = state / "tmp/after";
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (readFile(after).empty() && std::chrono::steady_clock::now() < end) {
        screen.keys({"Tab"});
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_FALSE(readFile(after).empty()) << "setup did not end";
    expectEndedForNoScreen(state);
}

// Started without standard output (`setup 1>&-`) there is no screen for the
// menu at all: setup says so and ends before it takes the terminal, which it
// leaves as it found it. Without standard input or error the menu works,
// and a tool is run as usual.
TEST(SetupMenu, StartedWithStandardDescriptorsClosed) {
    REQUIRE_SANDBOX_AND_TMUX();
    {
        TempDir state;
        TmuxSession screen(setupInPrivateRoot(
            state, terminalRecorded(qntest::binPath("setup") + " 2>/tmp/err >&-; echo $? > /tmp/status")));
        waitWhileFileHolds(state / "tmp/after", "");
        expectEndedForNoScreen(state);
    }
    for (const char *closed : {"<&-", "2>&-"}) {
        SCOPED_TRACE(closed);
        TempDir state;
        TmuxSession screen(setupInPrivateRoot(
            state, standIn("/usr/sbin/logintune", 0) + "exec " + qntest::binPath("setup") + " " + closed + "; "));
        ASSERT_TRUE(screen.waitFor("Pick a Tool")) << screen.lastScreen();
        screen.keys({"Enter"});
        waitWhileFileHolds(state / "tmp/ran", "");
        EXPECT_EQ(readFile(state / "tmp/ran"), "logintune\n");
        ASSERT_TRUE(screen.waitFor("Pick a Tool")) << screen.lastScreen();
        screen.keys({"Tab", "Tab", "Enter"});
        EXPECT_EQ(screen.waitExit(), 0);
    }
}

// The screen's lines as tmux shows them, and the column of a text in one
// (in characters: the boxes are drawn in UTF-8).
std::vector<std::string> screenLines(const std::string &screen) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < screen.size()) {
        size_t end = screen.find('\n', at);
        if (end == std::string::npos)
            end = screen.size();
        lines.push_back(screen.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

long columnOf(const std::string &line, const std::string &text) {
    size_t at = line.find(text);
    if (at == std::string::npos)
        return -1;
    return std::count_if(line.begin(), line.begin() + static_cast<long>(at),
                         [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

// The whole menu on a `width` x `height` screen: the title line on top, the
// key help at the bottom, and between them the window, every side of it on
// the screen: its title in the top border, the entries, the buttons, the
// bottom border, and no line of an earlier screen left.
bool menuFits(const std::string &screen, int width, int height, const std::vector<std::string> &entries) {
    std::vector<std::string> lines = screenLines(screen);
    if (lines.size() != static_cast<size_t>(height) || lines[0].rfind("Text Mode Setup Utility 1.2", 0) != 0 ||
        lines.back().find("<Tab>/<Alt-Tab> between elements") == std::string::npos ||
        screen.find("too small") != std::string::npos)
        return false;
    size_t top = 1;
    while (top < lines.size() && lines[top].find("Pick a Tool") == std::string::npos)
        top++;
    if (top >= lines.size() - 1)
        return false;
    long left = columnOf(lines[top], "┌");
    long right = columnOf(lines[top], "┐");
    if (left < 0 || right < 0 || right >= width)
        return false;
    bool buttons = false;
    std::string inside;
    for (size_t i = top + 1; i + 1 < lines.size(); i++) {
        if (columnOf(lines[i], "└") == left && columnOf(lines[i], "┘") == right)
            return buttons && std::all_of(entries.begin(), entries.end(), [&inside](const std::string &e) {
                       return inside.find(e) != std::string::npos;
                   });
        if (columnOf(lines[i], "│") != left)
            return false;
        buttons = buttons || (lines[i].find("Run Tool") != std::string::npos &&
                              lines[i].find("Quit") != std::string::npos);
        inside += lines[i] + "\n";
    }
    return false;
}

// The screen wait for menuFits on a `width` x `height` screen.
std::function<bool(const std::string &)> fits(int width, int height, const std::vector<std::string> &entries) {
    return [=](const std::string &shown) { return menuFits(shown, width, height, entries); };
}

// A terminal too small for the menu says so; once it is large enough the
// menu is drawn to fit it, and again after each change of size, keeping the
// entry chosen. Keys pressed while it is too small run nothing.
TEST(SetupMenu, RedrawsToFitTheTerminal) {
    REQUIRE_SANDBOX_AND_TMUX();
    TempDir state;
    TmuxSession::Options o = setupInPrivateRoot(state, standIn("/usr/sbin/logintune", 0) +
                                                           standIn("/usr/sbin/zonetune", 0));
    o.width = 20;
    o.height = 5;
    TmuxSession screen(o);
    const std::vector<std::string> entries = {" Authentication configuration ", " Timezone configuration "};
    ASSERT_TRUE(screen.waitFor("too small")) << screen.lastScreen();
    screen.keys({"Enter"});

    screen.resize(80, 24);
    ASSERT_TRUE(screen.waitUntil(fits(80, 24, entries))) << screen.lastScreen();
    std::string ran = state / "tmp/ran";
    screen.keys({"Enter"});
    waitWhileFileHolds(ran, "");
    ASSERT_TRUE(screen.waitUntil(fits(80, 24, entries))) << screen.lastScreen();
    EXPECT_EQ(readFile(ran), "logintune\n");

    // The second entry chosen, then the terminal shrunk below the menu and
    // grown past its first size.
    screen.keys({"Down"});
    screen.resize(60, 12);
    ASSERT_TRUE(screen.waitFor("too small")) << screen.lastScreen();
    screen.resize(100, 30);
    ASSERT_TRUE(screen.waitUntil(fits(100, 30, entries))) << screen.lastScreen();
    screen.keys({"Enter"});
    waitWhileFileHolds(ran, "logintune\n");
    ASSERT_TRUE(screen.waitUntil(fits(100, 30, entries))) << screen.lastScreen();
    EXPECT_EQ(readFile(ran), "logintune\nzonetune\n");

    screen.keys({"Tab", "Tab", "Enter"});
    EXPECT_EQ(screen.waitExit(), 0) << screen.lastScreen();
    EXPECT_EQ(readFile(ran), "logintune\nzonetune\n");
}

// The terminal changes size while a tool runs: the menu that comes back
// fits the new size.
TEST(SetupMenu, ResizedWhileAToolRuns) {
    REQUIRE_SANDBOX_AND_TMUX();
    TempDir state;
    // The tool records that it ran, then waits for /tmp/go.
    TmuxSession screen(setupInPrivateRoot(
        state, standIn("/usr/sbin/logintune", 0, "while [ ! -e /tmp/go ]; do sleep 0.05; done\n")));
    const std::vector<std::string> entries = {" Authentication configuration "};
    ASSERT_TRUE(screen.waitUntil(fits(80, 25, entries))) << screen.lastScreen();
    std::string ran = state / "tmp/ran";
    screen.keys({"Enter"});
    waitWhileFileHolds(ran, "");
    ASSERT_EQ(readFile(ran), "logintune\n");
    screen.resize(100, 30);
    qntest::writeFile(state / "tmp/go", "");
    EXPECT_TRUE(screen.waitUntil(fits(100, 30, entries))) << screen.lastScreen();
    screen.keys({"Tab", "Tab", "Enter"});
    EXPECT_EQ(screen.waitExit(), 0) << screen.lastScreen();
}

// Too small from the start (the window would reach above the first line):
// the message, and q ends setup as "Quit" does.
TEST(SetupMenu, TooSmallFromTheStartAndQuit) {
    REQUIRE_SANDBOX_AND_TMUX();
    TempDir state;
    TmuxSession::Options o = setupInPrivateRoot(state, standIn("/usr/sbin/logintune", 0));
    o.width = 60;
    o.height = 12;
    TmuxSession screen(o);
    ASSERT_TRUE(screen.waitFor("too small")) << screen.lastScreen();
    EXPECT_EQ(screen.lastScreen().find("Pick a Tool"), std::string::npos) << screen.lastScreen();
    screen.keys({"Enter", "q"});
    EXPECT_EQ(screen.waitExit(), 0) << screen.lastScreen();
    EXPECT_FALSE(qntest::fileExists(state / "tmp/ran"));
}

// The texts come from the text domain "setup" under /usr/share/locale.
TEST(SetupMenu, TextsFromItsTextDomain) {
    REQUIRE_SANDBOX_AND_TMUX();
    if (qntest::runCommand("msgfmt --version").status != 0)
        GTEST_SKIP() << "msgfmt is missing (scripts/deps/probes.list)";
    TempDir state;
    // The private root's /tmp is the state directory's tmp.
    ASSERT_EQ(qntest::runCommand("mkdir -p " + shellQuote(state / "tmp")).status, 0);
    qntest::writeFile(state / "tmp/setup.po",
                      "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                      "msgid \" Timezone configuration \"\nmsgstr \" Zeitzone einstellen \"\n"
                      "msgid \"Pick a Tool\"\nmsgstr \"Werkzeug wählen\"\n"
                      "msgid \"Quit\"\nmsgstr \"Ende\"\n");
    std::string mo = "/usr/share/locale/de/LC_MESSAGES";
    TmuxSession screen(setupInPrivateRoot(state,
                                     standIn("/usr/sbin/zonetune", 0) + "mkdir -p " + mo + " && msgfmt -o " + mo +
                                         "/setup.mo /tmp/setup.po && ",
                                     {"LC_ALL=C.UTF-8", "LANGUAGE=de"}));
    ASSERT_TRUE(screen.waitFor("Werkzeug wählen")) << screen.lastScreen();
    EXPECT_NE(screen.lastScreen().find(" Zeitzone einstellen "), std::string::npos) << screen.lastScreen();
    EXPECT_NE(screen.lastScreen().find("Ende"), std::string::npos) << screen.lastScreen();
    screen.keys({"Tab", "Tab", "Enter"});
    EXPECT_EQ(screen.waitExit(), 0) << screen.lastScreen();
}

}  // namespace
