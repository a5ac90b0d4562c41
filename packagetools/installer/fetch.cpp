// URL fetching through the fetch script, and safe opening of package files.
#include "fetch.h"

#include "handoff.h"
#include "progress.h"
#include "reply.h"
#include "script.h"
#include "settings.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Fetching a URL means running the outside script, turning its output into progress, and judging
// the result from both the stream and the exit status. fetch_url starts the script,
// read_fetch_stream consumes its output, and the script is reaped after that. A cancel reaches
// both steps through the shared quit value, which quitSet reads. Opening the package file is a
// separate step with its own checks.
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
    // The product is taken in double, so a large index cannot overflow. Indexes start at 0: ten
    // bytes for a size of 10240 end at 0.9.
    double p = static_cast<double>(byteIndex) * 1024.0 / size;
    return p > 1 ? 1 : p;
}

FetchOutcome read_fetch_stream(int fd, const std::function<bool()> &cancelled,
                               const std::function<void(double)> &progress)
{
    int size;
    switch (read_exactly(fd, &size, sizeof size, cancelled)) {
    case ReadOutcome::Cancelled:
        return FetchOutcome::Cancelled;
    case ReadOutcome::Ended:
        return FetchOutcome::Failed;
    case ReadOutcome::Read:
        break;
    }
    if (size < 0)
        return FetchOutcome::Failed;
    for (long n = 0;; n++) {
        char byte;
        switch (read_exactly(fd, &byte, 1, cancelled)) {
        case ReadOutcome::Cancelled:
            return FetchOutcome::Cancelled;
        // End of file is the normal end of the stream; the number of bytes is not compared with
        // the size.
        case ReadOutcome::Ended:
            return FetchOutcome::Fetched;
        case ReadOutcome::Read:
            progress(file_progress(n, size));
            break;
        }
    }
}

namespace {

bool quitSet()
{
    return get_quit() != 0;
}

} // namespace

FetchOutcome fetch_url(const std::string &url, int finishedBefore, int urlCount)
{
    int fd;
    pid_t pid = start_script(fetch_script_path(), {url}, &fd);
    if (pid < 0)
        return FetchOutcome::Failed;
    // With one of four URLs finished and this one half done, the fetch bar gets (0.5 + 1) / 4 =
    // 0.375. urlCount must not be 0.
    FetchOutcome outcome = read_fetch_stream(fd, quitSet, [&](double file) {
        set_progress(file, (file + finishedBefore) / urlCount, -1);
    });
    // Closed before the wait, so a script still writing gets a broken pipe instead of blocking on
    // a full one.
    close(fd);
    bool exitedWell = reap_script(pid, outcome == FetchOutcome::Cancelled, quitSet);
    // Asked again because a cancel may arrive after the stream has ended, while the script is
    // being reaped.
    if (quitSet())
        return FetchOutcome::Cancelled;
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
    // The checks use the open descriptor, not the path, so they describe the very file that will
    // be read even if the path changes meanwhile.
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || (fetched && st->st_uid != geteuid())) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}
