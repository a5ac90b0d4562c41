// URL fetching through the fetch script, and safe opening of package files.
#include "fetch.h"

#include "handoff.h"
#include "progress.h"
#include "reply.h"
#include "settings.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

bool is_url(const char *argument)
{
    return strncmp(argument, "http://", 7) == 0 || strncmp(argument, "ftp://", 6) == 0;
}

std::string base_name(const std::string &urlOrPath)
{
    size_t slash = urlOrPath.rfind('/');
    return slash == std::string::npos ? urlOrPath : urlOrPath.substr(slash + 1);
}

double file_progress(long byteIndex, int size)
{
    if (size <= 0)
        return 0;
    double p = static_cast<double>(byteIndex) * 1024.0 / size;
    return p > 1 ? 1 : p;
}

// Waits until fd can be read (or has an error to report), asking cancelled
// every 100 ms meanwhile: a script that goes quiet must not keep Cancel
// from working. False once cancelled.
static bool waitReadable(int fd, const std::function<bool()> &cancelled)
{
    while (!cancelled()) {
        struct pollfd p = {fd, POLLIN, 0};
        int ready = poll(&p, 1, 100);
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return true;
    }
    return false;
}

FetchOutcome read_fetch_stream(int fd, const std::function<bool()> &cancelled,
                               const std::function<void(double)> &progress)
{
    int size;
    if (!read_reply_int(fd, &size) || size < 0)
        return FetchOutcome::Failed;
    long n = 0;
    while (waitReadable(fd, cancelled)) {
        char byte;
        ssize_t got = read(fd, &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return FetchOutcome::Fetched;
        progress(file_progress(n++, size));
    }
    return FetchOutcome::Cancelled;
}

namespace {

bool quitSet()
{
    return get_quit() != 0;
}

pid_t startFetchScript(const std::string &url, int *out)
{
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, p[1], STDOUT_FILENO);
    std::string script = fetch_script_path();
    char *argv[] = {const_cast<char *>("perl"), const_cast<char *>(script.c_str()),
                    const_cast<char *>(url.c_str()), nullptr};
    pid_t pid;
    int rc = posix_spawnp(&pid, "perl", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(p[1]);
    if (rc != 0) {
        close(p[0]);
        return -1;
    }
    *out = p[0];
    return pid;
}

// Waits for the script; a stopped one gets SIGTERM and, should it not go
// within two seconds, SIGKILL.
bool reapScript(pid_t pid, bool stop)
{
    int status;
    if (stop) {
        kill(pid, SIGTERM);
        for (int i = 0; i < 20; i++) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                return false;
            usleep(100 * 1000);
        }
        kill(pid, SIGKILL);
    }
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

FetchOutcome fetch_url(const std::string &url, int finishedBefore, int urlCount)
{
    int fd;
    pid_t pid = startFetchScript(url, &fd);
    if (pid < 0)
        return FetchOutcome::Failed;
    FetchOutcome outcome = read_fetch_stream(fd, quitSet, [&](double file) {
        set_progress(file, (file + finishedBefore) / urlCount, -1);
    });
    close(fd);
    bool exitedWell = reapScript(pid, outcome == FetchOutcome::Cancelled);
    if (outcome == FetchOutcome::Fetched && !exitedWell)
        return FetchOutcome::Failed;
    return outcome;
}

int open_package_file(const std::string &path, bool fetched, struct stat *st)
{
    // Non-blocking so that a FIFO put in the file's place cannot hang us.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (fetched ? O_NOFOLLOW : 0);
    int fd = open(path.c_str(), flags);
    if (fd < 0)
        return -1;
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || (fetched && st->st_uid != geteuid())) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}
