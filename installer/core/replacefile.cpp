// Files written whole or not at all: a temporary file beside the target,
// renamed over it once complete.
#include "core/replacefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Builds new file contents in a temporary file in the target's directory and renames it over the
// target, while devices and pipes are written directly. A caller runs open(), then writes through
// fd(), stream() or the copy methods, and ends with commit() or finishClosed(), both of which
// reach replace(). An empty `temporary_` means there is nothing to rename or unlink. discard()
// undoes unfinished work, here and at the start of each open(). openRegularFile() stands apart and
// serves reading.
ReplacementFile::~ReplacementFile() { discard(); }

bool ReplacementFile::open(const std::string &path, mode_t mode) {
    discard();
    path_ = path;
    struct stat st;
    bool exists = stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe is written as it is; opening a pipe nobody
        // reads fails instead of waiting.
        fd_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0)
            return false;
        // Non-blocking mode was for the open alone; later writes should wait for a slow device,
        // not fail with EAGAIN.
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        open_ = true;
        return true;
    }
    if (exists) {
        // Beside the file itself: a link to it keeps pointing at the result.
        char *real = realpath(path.c_str(), nullptr);
        if (!real)
            return false;
        path_ = real;
        std::free(real);
    } else {
        // The umask can only be read by setting it, so it is put back at once. Mode 0666 with
        // umask 022 gives 0644.
        mode_t mask = umask(0);
        umask(mask);
        st.st_mode = mode & ~mask;
    }
    temporary_ = path_ + ".XXXXXX";
    fd_ = mkostemp(&temporary_[0], O_CLOEXEC);
    if (fd_ < 0) {
        // Cleared so that discard() does not try to unlink the bare template name.
        temporary_.clear();
        return false;
    }
    // mkostemp creates the file with mode 0600, so the wanted permissions must be set explicitly.
    fchmod(fd_, st.st_mode & 07777);
    open_ = true;
    return true;
}

FILE *ReplacementFile::stream() {
    if (!stream_ && fd_ >= 0)
        stream_ = fdopen(fd_, "w");
    return stream_;
}

bool ReplacementFile::copyFrom(int in) {
    char buffer[4096];
    for (;;) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        // A write may take less than asked: if 1000 of 4096 bytes go out, `at` moves on 1000 and
        // 3096 remain.
        for (const char *at = buffer; n > 0;) {
            ssize_t written = write(fd_, at, static_cast<size_t>(n));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                if (written == 0)
                    errno = ENOSPC;
                return false;
            }
            at += written;
            n -= written;
        }
    }
}

// Writes straight to the descriptor, so it belongs before any text put through stream(). A file
// that does not exist yet counts as an empty one.
bool ReplacementFile::copyExisting() {
    if (temporary_.empty())
        return true;
    int in = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno == ENOENT;
    bool copied = copyFrom(in);
    int error = errno;
    close(in);
    errno = error;
    return copied;
}

bool ReplacementFile::commit(const std::string &backup) {
    if (!open_) {
        errno = EBADF;
        return false;
    }
    // A full disk shows at the flush or the close.
    int error = 0;
    if (stream_) {
        // ferror() may report a write that failed earlier without setting errno; the zero lets EIO
        // stand in for an unknown cause.
        errno = 0;
        if (std::fflush(stream_) != 0 || std::ferror(stream_))
            error = errno ? errno : EIO;
        if (std::fclose(stream_) != 0 && !error)
            error = errno;
    } else if (close(fd_) != 0) {
        error = errno;
    }
    stream_ = nullptr;
    fd_ = -1;
    if (error) {
        discard();
        errno = error;
        return false;
    }
    return replace(backup);
}

// The descriptor is forgotten, not closed: its number may already belong to another file.
bool ReplacementFile::finishClosed(bool good) {
    stream_ = nullptr;
    fd_ = -1;
    if (!good) {
        discard();
        return false;
    }
    return replace("");
}

bool ReplacementFile::replace(const std::string &backup) {
    open_ = false;
    if (temporary_.empty())
        return true;
    if (!backup.empty())
        rename(path_.c_str(), backup.c_str());
    if (rename(temporary_.c_str(), path_.c_str()) != 0) {
        int error = errno;
        unlink(temporary_.c_str());
        temporary_.clear();
        errno = error;
        return false;
    }
    temporary_.clear();
    return true;
}

void ReplacementFile::discard() {
    if (stream_)
        std::fclose(stream_);
    else if (fd_ >= 0)
        close(fd_);
    stream_ = nullptr;
    fd_ = -1;
    if (!temporary_.empty())
        unlink(temporary_.c_str());
    temporary_.clear();
    open_ = false;
}

int openRegularFile(const char *path, std::string *why) {
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *why = std::strerror(errno);
        return -1;
    }
    // The check is made on the open descriptor, so the file tested is the one that gets read.
    struct stat st;
    bool stated = fstat(fd, &st) == 0;
    if (!stated || !S_ISREG(st.st_mode)) {
        *why = !stated                ? std::strerror(errno)
               : S_ISDIR(st.st_mode) ? std::strerror(EISDIR)
                                     : "not a regular file";
        ::close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}
