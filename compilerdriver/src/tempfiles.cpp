// The two removal lists and the fatal-signal handler.
//
// The handler may interrupt the driver anywhere, so it only reads the lists
// and calls stat and unlink. Every change to a list happens with the fatal
// signals blocked, so the handler never sees one half-changed, and nothing in
// the handler allocates or uses stdio.
#include "tempfiles.h"

#include "diag.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_set>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The C library declares basename already (<cstring>), differently.
#define HAVE_DECL_BASENAME 1
#include <libiberty/libiberty.h>

const int fatal_signals[4] = {SIGINT, SIGHUP, SIGTERM, SIGPIPE};

int verbose_flag = 0;
bool removal_enabled = true;

namespace {

struct NameList {
    std::vector<std::string> names; // newest last; order of removal is not observable
    std::unordered_set<std::string> seen;
};

NameList always_delete;
NameList failure_delete;

struct FileId {
    dev_t dev;
    ino_t ino;
};
std::vector<FileId> protected_inputs;

// Process ids of the passes not yet reaped; changed only with the fatal
// signals blocked, like the lists.
std::vector<pid_t> running_passes;
// How long a pass may take to end of the signal passed on to it, before it
// is killed: long enough for one that removes its own files, short enough
// that a pass that ignores the signal cannot keep the driver.
constexpr time_t pass_grace_seconds = 5;

bool handler_installed[4];

// Blocks the fatal signals for the lifetime of the guard.
class SignalGuard {
public:
    SignalGuard() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : fatal_signals)
            sigaddset(&set, s);
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalGuard() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    SignalGuard(const SignalGuard &) = delete;
    SignalGuard &operator=(const SignalGuard &) = delete;

private:
    sigset_t old_;
};

void add_name(NameList &list, const std::string &name) {
    if (list.seen.count(name))
        return;
    SignalGuard guard;
    list.seen.insert(name);
    list.names.push_back(name);
}

void clear_list(NameList &list) {
    SignalGuard guard;
    list.names.clear();
    list.seen.clear();
}

bool is_protected(const struct stat &st) {
    for (const FileId &id : protected_inputs)
        if (id.dev == st.st_dev && id.ino == st.st_ino)
            return true;
    return false;
}

// Async-signal-safe removal: no reports, no allocation.
void unlink_quietly(const char *name, bool spare_inputs) {
    struct stat st;
    if (stat(name, &st) == 0 && S_ISREG(st.st_mode) && !(spare_inputs && is_protected(st)))
        unlink(name);
}

std::string system_temp_name(const std::string &suffix);

} // namespace

TempNameHook temp_name_hook = system_temp_name;

void note_temp_file(const std::string &name, bool always, bool on_failure) {
    if (always)
        add_name(always_delete, name);
    if (on_failure)
        add_name(failure_delete, name);
}

static void remove_checked(const char *name, bool spare_inputs) {
    if (!removal_enabled)
        return;
    struct stat st;
    if (stat(name, &st) != 0 || !S_ISREG(st.st_mode))
        return;
    if (spare_inputs && is_protected(st))
        return;
    if (unlink(name) < 0 && verbose_flag)
        report_errno(name);
}

void remove_if_regular(const char *name) { remove_checked(name, false); }

void remove_temp_files() {
    for (const std::string &name : always_delete.names)
        remove_if_regular(name.c_str());
    clear_list(always_delete);
}

void remove_failure_files() {
    for (const std::string &name : failure_delete.names)
        remove_checked(name.c_str(), true);
}

void forget_failure_files() { clear_list(failure_delete); }

void remove_temp_files_quietly() {
    if (!removal_enabled)
        return;
    for (const std::string &name : always_delete.names)
        unlink_quietly(name.c_str(), false);
}

void protect_input_file(const char *name) {
    struct stat st;
    if (stat(name, &st) == 0) {
        SignalGuard guard;
        protected_inputs.push_back({st.st_dev, st.st_ino});
    }
}

void make_room_for_pass() {
    SignalGuard guard;
    running_passes.reserve(running_passes.size() + 1);
}

void note_running_pass(pid_t pid) {
    SignalGuard guard;
    running_passes.push_back(pid);
}

void forget_running_pass(pid_t pid) {
    SignalGuard guard;
    for (size_t i = 0; i < running_passes.size(); i++)
        if (running_passes[i] == pid) {
            running_passes.erase(running_passes.begin() + i);
            return;
        }
}

void end_running_passes(int signal_number) {
    if (running_passes.empty())
        return;
    // SIGCHLD is held back, so one that comes between a look at the passes
    // and the wait for it is not lost: the wait returns at once.
    sigset_t child, old;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    sigprocmask(SIG_BLOCK, &child, &old);
    // A pass reaped already is 0 here when a fatal signal's handler ends the
    // passes while they are being ended: kill(0) would reach the whole group.
    for (pid_t pid : running_passes)
        if (pid > 0)
            kill(pid, signal_number);
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += pass_grace_seconds;
    bool killed = false;
    for (;;) {
        bool left = false;
        for (pid_t &pid : running_passes) {
            if (pid <= 0)
                continue;
            int status;
            pid_t got = waitpid(pid, &status, killed ? 0 : WNOHANG);
            if (got == pid || (got < 0 && errno != EINTR))
                pid = 0;
            else
                left = true;
        }
        if (!left)
            break;
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        timespec wait = {deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
        if (wait.tv_nsec < 0) {
            wait.tv_sec--;
            wait.tv_nsec += 1000000000L;
        }
        if (killed || wait.tv_sec < 0) {
            for (pid_t pid : running_passes)
                if (pid > 0)
                    kill(pid, SIGKILL);
            killed = true;
        } else {
            sigtimedwait(&child, nullptr, &wait);
        }
    }
    running_passes.clear(); // keeps its memory: nothing is freed here
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

extern "C" void on_fatal_signal(int signal_number) {
    int saved = errno;
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signal_number, &dfl, nullptr);
    // The passes end first: one still writing would make again what is removed.
    end_running_passes(signal_number);
    if (removal_enabled) {
        for (const std::string &name : failure_delete.names)
            unlink_quietly(name.c_str(), true);
        for (const std::string &name : always_delete.names)
            unlink_quietly(name.c_str(), false);
    }
    // The signal stays blocked while the handler runs; unblock it so the
    // default action ends the process here with the same signal.
    kill(getpid(), signal_number);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    errno = saved;
}

void install_fatal_signal_handlers() {
    // The signals wait while the handlers are set, and the parent's choice is
    // read without setting SIG_IGN even for a moment: a signal that came then
    // would be thrown away, and the driver would run on. One that comes is
    // taken by its handler as soon as all are set.
    SignalGuard guard;
    for (int i = 0; i < 4; i++) {
        struct sigaction old = {};
        sigaction(fatal_signals[i], nullptr, &old);
        if (old.sa_handler == SIG_IGN)
            continue; // what the parent ignores stays ignored
        struct sigaction act = {};
        act.sa_handler = on_fatal_signal;
        sigemptyset(&act.sa_mask);
        for (int s : fatal_signals)
            sigaddset(&act.sa_mask, s); // one handler run at a time
        sigaction(fatal_signals[i], &act, nullptr);
        handler_installed[i] = true;
    }
}

void restore_fatal_signal_defaults() {
    for (int i = 0; i < 4; i++)
        if (handler_installed[i])
            signal(fatal_signals[i], SIG_DFL);
}

std::string make_temp_name(const std::string &suffix) { return temp_name_hook(suffix); }

namespace {

// libiberty chooses the directory (TMPDIR, TMP, TEMP, then the system's);
// the file itself is made here, where a directory that takes no file can be
// reported as the driver's own diagnostic and end the run as any other.
// The file is on the always-delete list from the moment it exists: a fatal
// signal waits until its name is there, or it would end the run with the
// file left behind.
std::string system_temp_name(const std::string &suffix) {
    std::string dir = choose_tmpdir();
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    std::string name = dir + "ccXXXXXX" + suffix;
    int fd, err;
    {
        SignalGuard guard;
        fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
        err = errno;
        if (fd >= 0) {
            close(fd);
            note_temp_file(name, true, false);
        }
    }
    if (fd < 0)
        die("Cannot create temporary file in %s: %s", dir.c_str(), std::strerror(err));
    return name;
}

} // namespace

void reset_temp_files() {
    clear_list(always_delete);
    clear_list(failure_delete);
    SignalGuard guard;
    protected_inputs.clear();
    running_passes.clear();
}
