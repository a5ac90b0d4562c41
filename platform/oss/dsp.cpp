// Chooses the sound device behind oss/dsp.h from the environment, and the
// real Open Sound System device.
#include "oss/dsp.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "oss/backend.h"

namespace oss {

namespace {

int realOpen(int flags) { return ::open(dspDevicePath(), flags | O_CLOEXEC); }
int realIoctl(int fd, unsigned long request, int *value) { return ::ioctl(fd, request, value); }
ssize_t realRead(int fd, void *buf, size_t n) { return ::read(fd, buf, n); }
ssize_t realWrite(int fd, const void *buf, size_t n) { return ::write(fd, buf, n); }
int realClose(int fd) { return ::close(fd); }

int unknownOpen(int) {
    errno = EINVAL;
    return -1;
}

// A backend name nobody knows opens nothing, so the caller reports an
// unusable device instead of silently using another one.
const DspBackend unknownDsp = {unknownOpen, realIoctl, realRead, realWrite, realClose};

const DspBackend &backend() {
    static const DspBackend *chosen = [] {
        const char *name = std::getenv("QN_DSP_BACKEND");
        if (!name || !*name || std::strcmp(name, "oss") == 0)
            return &realDsp;
        if (std::strcmp(name, "file") == 0)
            return &fileDsp;
        return &unknownDsp;
    }();
    return *chosen;
}

}  // namespace

const DspBackend realDsp = {realOpen, realIoctl, realRead, realWrite, realClose};

const char *dspDevicePath() {
    const char *path = std::getenv("QN_DSP_DEVICE");
    return path && *path ? path : "/dev/dsp";
}

int dspOpen(int flags) { return backend().open(flags); }
int dspIoctl(int fd, unsigned long request, int *value) { return backend().ioctl(fd, request, value); }
ssize_t dspRead(int fd, void *buf, size_t n) { return backend().read(fd, buf, n); }
ssize_t dspWrite(int fd, const void *buf, size_t n) { return backend().write(fd, buf, n); }
int dspClose(int fd) { return backend().close(fd); }

}  // namespace oss
