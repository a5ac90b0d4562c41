// Helpers shared by the tree's tests: temporary directories, files, a full
// disk, the build's program paths, running a command, and text screens
// driven through tmux.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace qntest {

// A fresh directory, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &content, int mode = 0644);
bool fileExists(const std::string &path);

// build/bin/<name>, build/tools/<name>, build/share/<name> of the tree under test.
std::string binPath(const std::string &name);
std::string toolPath(const std::string &name);
std::string sharePath(const std::string &name);
std::string sourcePath(const std::string &relative);

// Quotes a word for /bin/sh.
std::string shellQuote(const std::string &word);

struct CommandResult {
    int status = -1;  // exit status, or 128 + signal
    std::string output;  // standard output and standard error together
};
// Runs a /bin/sh command line and collects what it prints.
CommandResult runCommand(const std::string &commandLine);

// Runs a /bin/sh command line inside a private root (build/tools/privroot)
// whose state directory is `state`; `options` are further privroot options.
CommandResult inPrivateRoot(const TempDir &state, const std::string &commandLine,
                            const std::string &options = "");

// Loop devices attached inside a private root are the host's. The shell text
// of attachLoop attaches `file` (with losetup `options`) into the variable
// `name` and records the device and what it is bound to in the root's
// /tmp/loops; a RecordedLoops detaches whatever is recorded there and still
// so bound when it goes, after a failure too.
std::string attachLoop(const std::string &name, const std::string &options,
                       const std::string &file);
// Shell text that writes what a loop device (a shell word: quoted, or a
// variable) still caches to its file. A
// writer's close does not always do it: when another process holds the
// device then (tests side by side scan loop devices), the data can stay in
// the device's cache and be gone once the device is detached.
std::string flushLoop(const std::string &device);
class RecordedLoops {
public:
    explicit RecordedLoops(const TempDir &state) : state_(state) {}
    ~RecordedLoops();
    RecordedLoops(const RecordedLoops &) = delete;
    RecordedLoops &operator=(const RecordedLoops &) = delete;

private:
    const TempDir &state_;
};

// True when the tests run as root (sandboxes, mounts and namespaces).
bool isRoot();

// A disk of the test's own for writes that meet a full filesystem: a 64 KiB
// tmpfs over a fresh directory, mounted in a mount namespace the test
// process takes for itself (nothing on the machine is mounted). Files put
// there before fill() stay.
class FullDisk {
public:
    FullDisk();
    ~FullDisk();
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    // Empty when the disk is there, else why not (no superuser, no namespaces).
    const std::string &error() const { return error_; }
    const std::string &path() const { return dir_.path(); }
    std::string operator/(const std::string &name) const { return dir_ / name; }
    // Writes the file "filler" until not one byte more fits.
    bool fill();
    // The files below the directory but "filler" (paths relative to it),
    // sorted, each after a blank.
    std::string names() const;

private:
    TempDir dir_;
    std::string error_;
    bool mounted_ = false;
};

// Runs `write` (given the disk's directory) on a full disk twice: with no
// file `name` there, then over an old one. Each time the old file must stay
// whole, or no file be left, and nothing half-written beside it.
void expectOldFileOrNone(const std::string &name,
                         const std::function<void(const std::string &directory)> &write);

// A captured screen as running text: box-drawing characters, line ends and
// runs of blanks become single blanks, so that a sentence wrapped inside a
// window still reads as one.
std::string screenText(const std::string &screen);

// A program on a pseudo-terminal of its own tmux server, 80x25 by default.
class TmuxSession {
public:
    struct Options {
        std::string command;           // a /bin/sh command line
        std::string directory = ".";   // its working directory
        std::vector<std::string> env;  // NAME=value to set, NAME (no "=") to remove
        int width = 80;
        int height = 25;
        // The pane's session leader ignores hang-ups and lives until the
        // command ends. When a leader dies of the hang-up that ending the
        // session brings, the kernel sends SIGHUP and SIGCONT to the old
        // foreground group; a sanitizer-built program in LeakSanitizer's
        // exit-time check at that moment never stops for the checker's
        // tracer (SIGCONT discards the pending SIGSTOP) and spins for ever.
        // For tests that end the session and then wait for the program.
        bool leaderOutlivesHangup = false;
    };
    explicit TmuxSession(const Options &options);
    ~TmuxSession();
    TmuxSession(const TmuxSession &) = delete;
    TmuxSession &operator=(const TmuxSession &) = delete;

    static bool available();

    std::string screen() const;
    // Waits until the screen shows `text` (compared as screenText(), so
    // wrapped lines match); false (with the last screen kept for the failure
    // message) after the timeout.
    bool waitFor(const std::string &text, double seconds = 90);
    // Waits until the screen no longer shows `text`.
    bool waitForGone(const std::string &text, double seconds = 90);
    // Waits until `shown` holds for the screen as captured (its lines as
    // they are, not screenText()).
    bool waitUntil(const std::function<bool(const std::string &screen)> &shown, double seconds = 90);
    // Makes the terminal `width` x `height`; the program gets its SIGWINCH.
    void resize(int width, int height);
    // tmux key names ("Enter", "Down", "Tab", "F12", "BTab") or literal text.
    void keys(const std::vector<std::string> &names);
    void type(const std::string &literal);
    // Waits for the program to end; its exit status, or -1 on timeout.
    int waitExit(double seconds = 90);
    const std::string &lastScreen() const { return lastScreen_; }

private:
    std::string tmux(const std::string &arguments) const;
    TempDir dir_;
    std::string socket_;
    std::string lastScreen_;
};

}  // namespace qntest

// In a GoogleTest case: skip unless the tests run as root / tmux is installed.
#define QN_REQUIRE_ROOT()                                                \
    do {                                                                 \
        if (!::qntest::isRoot())                                         \
            GTEST_SKIP() << "needs root for the private-root sandbox";   \
    } while (0)
#define QN_REQUIRE_TMUX()                                                \
    do {                                                                 \
        if (!::qntest::TmuxSession::available())                         \
            GTEST_SKIP() << "tmux is not installed";                     \
    } while (0)
