// The two implementations behind oss/dsp.h, one table of calls each.
#pragma once

#include <sys/types.h>

namespace oss {

struct DspBackend {
    int (*open)(int flags);
    int (*ioctl)(int fd, unsigned long request, int *value);
    ssize_t (*read)(int fd, void *buf, size_t n);
    ssize_t (*write)(int fd, const void *buf, size_t n);
    int (*close)(int fd);
};

extern const DspBackend realDsp;
extern const DspBackend fileDsp;

}  // namespace oss
