// Helpers shared by the tree's tests.
#include "testsupport.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace qntest {

namespace {

// A variable that is set but empty counts as unset, so QN_BIN="" still gives build/bin/name and
// not /name.
std::string environment(const char *name, const char *fallback) {
    const char *value = std::getenv(name);
    return value && *value ? value : fallback;
}

}  // namespace

TempDir::TempDir() {
    std::string base = environment("TMPDIR", "/tmp");
    std::string pattern = base + "/qntest.XXXXXX";
    // mkdtemp() replaces the six X's in place, so it needs a writable buffer ending in a NUL; the
    // finished name is read back from that same buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("mkdtemp failed in " + base);
    path_ = buffer.data();
}

TempDir::~TempDir() {
    // With an error code remove_all() reports trouble here instead of throwing, which would end
    // the program when it happens in a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// A file that is missing or cannot be opened reads as an empty string, without an exception;
// waitExit() polls for a file that may not exist yet and relies on this.
std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::string &path, const std::string &content, int mode) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out)
            throw std::runtime_error("cannot write " + path);
    }
    // The mode is set separately because a newly created file's mode is cut down by the umask, and
    // an existing file would keep its old one. The block above has closed the stream by then.
    chmod(path.c_str(), static_cast<mode_t>(mode));
}

bool fileExists(const std::string &path) {
    struct stat st;
    // lstat() does not follow links, so a symbolic link whose target is gone still counts as
    // existing.
    return lstat(path.c_str(), &st) == 0;
}

std::string binPath(const std::string &name) {
    return environment("QN_BIN", "build/bin") + "/" + name;
}

std::string toolPath(const std::string &name) {
    return environment("QN_BUILD_DIR", "build") + "/tools/" + name;
}

std::string sharePath(const std::string &name) {
    return environment("QN_BUILD_DIR", "build") + "/share/" + name;
}

std::string sourcePath(const std::string &relative) {
    return environment("QN_SOURCE_DIR", ".") + "/" + relative;
}

// Single quotes cannot be escaped inside single quotes, so each one closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'. An empty word becomes '' and stays an
// argument.
std::string shellQuote(const std::string &word) {
    std::string out = "'";
    for (char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// The redirection is appended as text, so in a list such as "a; b" it covers only b. When popen()
// fails, the result keeps its initial values.
CommandResult runCommand(const std::string &commandLine) {
    CommandResult result;
    FILE *pipe = popen((commandLine + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t n;
    // Reading to the end before pclose() keeps the child from blocking on a full pipe while it is
    // being waited for.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    int status = pclose(pipe);
    // As in a shell, death by a signal is reported as 128 plus its number: SIGKILL, 9, gives 137.
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.status = 128 + WTERMSIG(status);
    return result;
}

// The options go in unquoted so that one string can hold several of them, and the caller must
// quote any odd paths in it. The command line is quoted as one word for the inner shell. Status 77
// means that privroot could not set up its sandbox.
CommandResult inPrivateRoot(const TempDir &state, const std::string &commandLine,
                            const std::string &options) {
    return runCommand(shellQuote(toolPath("privroot")) + " --state " + shellQuote(state.path()) +
                      " " + options + " -- /bin/sh -c " + shellQuote(commandLine));
}

namespace {
// Shell text printing what a loop device is bound to: the backing file's
// device and inode, as the kernel keeps them.
std::string loopBacking(const std::string &device) {
    // The substitution is left unquoted on purpose: as arguments of echo its columns are split
    // into words and joined by single blanks, so losetup's padding does not disturb the later
    // comparison.
    return "$(losetup -n -O BACK-MAJ:MIN,BACK-INO -l " + device + " 2>/dev/null)";
}
}  // namespace

// The text sets the shell variable `name` to the new device and appends a line such as "/dev/loop3
// 8:1 1234" to /tmp/loops, which privroot makes visible as tmp/loops in the state directory for
// ~RecordedLoops() to read. A failed attachment ends the whole script with 9. The closing "; "
// lets callers append further commands.
std::string attachLoop(const std::string &name, const std::string &options,
                       const std::string &file) {
    return name + "=$(losetup -f --show " + options + " " + file + ") || exit 9; echo $" + name +
           " " + loopBacking("$" + name) + " >> /tmp/loops; ";
}

std::string flushLoop(const std::string &device) {
    return "blockdev --flushbufs " + device + " 2>/dev/null; ";
}

// Loop attachments belong to the host and outlast the sandbox, so what the script left attached is
// detached here, from outside, by the list that attachLoop() wrote.
RecordedLoops::~RecordedLoops() {
    if (!fileExists(state_ / "tmp/loops"))
        return;
    // Only a device still bound to the file it was attached to: one freed
    // early and attached again by a test running beside this one is that
    // test's now.
    std::istringstream loops(readFile(state_ / "tmp/loops"));
    std::string line;
    while (std::getline(loops, line)) {
        std::istringstream words(line);
        std::string loop, word, backing;
        if (!(words >> loop))
            continue;
        // Joining the remaining words with single blanks gives the same form that echo gives in
        // the check below.
        while (words >> word)
            backing += (backing.empty() ? "" : " ") + word;
        std::string device = shellQuote(loop);
        // A line that holds only the device name has nothing to compare, so "true" lets the
        // detaching go ahead.
        std::string bound =
            backing.empty() ? "true" : "[ \"$(echo " + loopBacking(device) + ")\" = " + shellQuote(backing) + " ]";
        runCommand(bound + " && { " + flushLoop(device) + "losetup -d " + device + " 2>/dev/null; }");
    }
    // Without the list, a later pass over the same state directory does not detach these devices
    // again.
    runCommand("rm -f " + shellQuote(state_ / "tmp/loops"));
}

bool isRoot() { return geteuid() == 0; }

FullDisk::FullDisk() {
    // The static initializer runs once per process: later disks reuse the namespace, or the same
    // error text if it could not be had. unshare() moves the calling thread, and threads it starts
    // afterwards inherit the new namespace.
    static const std::string privateMounts = [] {
        if (geteuid() != 0)
            return std::string("needs the superuser for a mount namespace of its own");
        if (unshare(CLONE_NEWNS) != 0)
            return "no mount namespace here: " + std::string(std::strerror(errno));
        // A new namespace starts with copies of the mounts that may still share events with the
        // host's; without this step the tmpfs could appear there too.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return "cannot make the mounts private: " + std::string(std::strerror(errno));
        return std::string();
    }();
    error_ = privateMounts;
    if (!error_.empty())
        return;
    // The small size limit lets fill() use up the space with few writes.
    if (mount("fulldisk", dir_.path().c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) {
        error_ = "cannot mount a tmpfs on " + dir_.path() + ": " + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

FullDisk::~FullDisk() {
    // Unmounting must come before the dir_ member is destroyed, since the mount covers that
    // directory. MNT_DETACH works even while a file on it is still open.
    if (mounted_)
        umount2(dir_.path().c_str(), MNT_DETACH);
}

bool FullDisk::fill() {
    int fd = open((dir_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Pages first, then single bytes for the end of the last page.
    static const char zeros[4096] = {};
    // Each size is written until a write fails or falls short, then halved: 4096, 2048, and so on
    // down to 1.
    for (size_t size = sizeof zeros; size > 0; size /= 2)
        while (write(fd, zeros, size) == static_cast<ssize_t>(size)) {
        }
    // A one-byte write cannot fall short, so the last loop ended with -1 and errno is from that
    // call. An error other than a full disk makes the result false. The filler stays in place and
    // keeps the space taken.
    bool full = errno == ENOSPC;
    close(fd);
    return full;
}

// Each name is preceded by a blank, so files a and b/c give " a b/c" and no files give "". Sorting
// is needed because directory order is unspecified.
std::string FullDisk::names() const {
    std::vector<std::string> found;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir_.path()))
        if (!entry.is_directory() && entry.path().filename() != "filler")
            found.push_back(entry.path().lexically_relative(dir_.path()).string());
    std::sort(found.begin(), found.end());
    std::string text;
    for (const std::string &name : found)
        text += " " + name;
    return text;
}

// Runs `write` on a full disk, once without and once with an old file, and expects the old state
// afterwards: no partial file, no leftover temporary one, and old content unchanged.
void expectOldFileOrNone(const std::string &name,
                         const std::function<void(const std::string &directory)> &write) {
    const std::string old = "what was there before\n";
    for (bool oldFile : {false, true}) {
        SCOPED_TRACE(name + (oldFile ? " over an old file" : ", no file before"));
        FullDisk disk;
        // The skip, like a failed ASSERT below, returns only from this function; the calling test
        // goes on after it.
        if (!disk.error().empty())
            GTEST_SKIP() << disk.error();
        // Parent directories and the old file must be made before fill(), while there is still
        // room.
        std::filesystem::create_directories(std::filesystem::path(disk / name).parent_path());
        if (oldFile)
            writeFile(disk / name, old);
        ASSERT_TRUE(disk.fill());
        write(disk.path());
        EXPECT_EQ(disk.names(), oldFile ? " " + name : "");
        if (oldFile && fileExists(disk / name))
            EXPECT_TRUE(readFile(disk / name) == old) << readFile(disk / name).size() << " bytes";
    }
}

std::string screenText(const std::string &screen) {
    // Box drawing (U+2500-U+259F), arrows and the scroll marks become blanks;
    // runs of blanks and line ends become one blank.
    std::string plain;
    for (size_t i = 0; i < screen.size();) {
        unsigned char c = static_cast<unsigned char>(screen[i]);
        if (c == 0xE2 && i + 2 < screen.size()) {
            // Lead byte E2 covers U+2000 to U+2FFF. For E2 94 80 the parts are 0x2000, 0x14 << 6 =
            // 0x500 and 0, which make U+2500, a box line. A sequence cut off at the end is copied
            // as it is.
            unsigned code = ((c & 0x0F) << 12) | ((screen[i + 1] & 0x3F) << 6) | (screen[i + 2] & 0x3F);
            if ((code >= 0x2500 && code <= 0x259F) || (code >= 0x2190 && code <= 0x21FF) ||
                (code >= 0x25A0 && code <= 0x25FF)) {
                plain += ' ';
                i += 3;
                continue;
            }
        }
        plain += (c == '\n' || c == '\t') ? ' ' : screen[i];
        i++;
    }
    // Leading blanks vanish, but one trailing blank can remain.
    std::string collapsed;
    for (char c : plain) {
        if (c == ' ' && (collapsed.empty() || collapsed.back() == ' '))
            continue;
        collapsed += c;
    }
    return collapsed;
}

bool TmuxSession::available() { return runCommand("tmux -V").status == 0; }

TmuxSession::TmuxSession(const Options &options) {
    socket_ = dir_ / "socket";
    // remain-on-exit keeps the pane after the command ends, so its last screen can still be
    // captured.
    writeFile(dir_ / "tmux.conf",
              "set -g remain-on-exit on\nset -g status off\nset -g history-limit 100\n");
    // env takes its -u options before any assignment. Text screens draw their
    // boxes with Unicode characters (which screenText() removes) unless the
    // caller sets LC_CTYPE.
    std::string inner = "cd " + shellQuote(options.directory) + " && env";
    for (const std::string &e : options.env)
        if (e.find('=') == std::string::npos)
            inner += " -u " + shellQuote(e);
    // This comes before the caller's assignments because env lets the last one for a name win.
    inner += " LC_CTYPE=C.UTF-8";
    for (const std::string &e : options.env)
        if (e.find('=') != std::string::npos)
            inner += " " + shellQuote(e);
    inner += " sh -c " + shellQuote(options.command);
    // The status file ends in a newline, which tells waitExit() that it is complete.
    std::string wrapped = inner + "; echo $? > " + shellQuote(dir_ / "status");
    // An ignored signal stays ignored in the programs this shell starts, unless they set their own
    // handling.
    if (options.leaderOutlivesHangup)
        wrapped = "trap '' HUP; " + wrapped;
    // Quoted twice: the shell of popen() removes the outer layer, and the one tmux starts removes
    // the inner.
    std::string line = "new-session -d -s qn -x " + std::to_string(options.width) + " -y " +
                       std::to_string(options.height) + " " + shellQuote("sh -c " + shellQuote(wrapped));
    CommandResult r = runCommand("tmux -S " + shellQuote(socket_) + " -f " +
                                 shellQuote(dir_ / "tmux.conf") + " " + line);
    if (r.status != 0)
        throw std::runtime_error("tmux did not start: " + r.output);
}

TmuxSession::~TmuxSession() { tmux("kill-server"); }

std::string TmuxSession::tmux(const std::string &arguments) const {
    return runCommand("tmux -S " + shellQuote(socket_) + " " + arguments).output;
}

std::string TmuxSession::screen() const { return tmux("capture-pane -p -t qn"); }

// Both sides pass through screenText(), so a text wrapped over two lines still matches. The screen
// is checked before the clock, so even zero seconds allow one look; lastScreen_ keeps the raw
// screen of the last look.
bool TmuxSession::waitFor(const std::string &text, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::string wanted = screenText(text);
    for (;;) {
        lastScreen_ = screen();
        if (screenText(lastScreen_).find(wanted) != std::string::npos)
            return true;
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// An empty text is found on any screen, so waiting for it to go runs into the time limit.
bool TmuxSession::waitForGone(const std::string &text, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::string wanted = screenText(text);
    for (;;) {
        lastScreen_ = screen();
        if (screenText(lastScreen_).find(wanted) == std::string::npos)
            return true;
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The callback gets the raw screen, with line breaks and box characters, so it can test the
// layout.
bool TmuxSession::waitUntil(const std::function<bool(const std::string &screen)> &shown, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        lastScreen_ = screen();
        if (shown(lastScreen_))
            return true;
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void TmuxSession::resize(int width, int height) {
    tmux("resize-window -t qn -x " + std::to_string(width) + " -y " + std::to_string(height));
}

void TmuxSession::keys(const std::vector<std::string> &names) {
    for (const std::string &name : names) {
        tmux("send-keys -t qn " + shellQuote(name));
        // Newt reads keys one at a time; let each arrive on its own.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
}

// With -l tmux does not look up key names: "Enter" is typed as five letters, while keys() presses
// the key.
void TmuxSession::type(const std::string &literal) {
    tmux("send-keys -t qn -l " + shellQuote(literal));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
}

int TmuxSession::waitExit(double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::string statusFile = dir_ / "status";
    for (;;) {
        std::string text = readFile(statusFile);
        // The redirection creates the file before echo writes to it, so only a final newline shows
        // a whole number: "0\n" returns 0. Running out of time returns -1, which no exit status
        // can be.
        if (!text.empty() && text.back() == '\n') {
            lastScreen_ = screen();
            return std::atoi(text.c_str());
        }
        if (std::chrono::steady_clock::now() > until) {
            lastScreen_ = screen();
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace qntest
