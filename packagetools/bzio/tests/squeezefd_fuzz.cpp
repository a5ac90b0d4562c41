// Fuzz target: any bytes as a bzip2 file read through squeezefd (the first
// byte picks the small decoder). Output is capped: a tiny stream may
// legitimately expand to gigabytes.
#include "fd_standin.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int fd = memfd_create("bz", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (size > 0 && write(fd, data + 1, size - 1) != static_cast<ssize_t>(size - 1)) {
        close(fd);
        return 0;
    }
    lseek(fd, 0, SEEK_SET);
    FD_t h = standinHandle(fd);
    if (!h || bzdFdopen(h, size > 0 && (data[0] & 1) ? "rs" : "r") != h) {
        close(fd);
        free(h);
        return 0;
    }
    static char buffer[64 * 1024];
    size_t total = 0;
    ssize_t n;
    while (total < (16u << 20) && (n = bzdRead(h, buffer, sizeof buffer)) > 0)
        total += static_cast<size_t>(n);
    if (!bzdStrerror(h) || bzdClose(h) != 0)
        abort();
    return 0;
}
