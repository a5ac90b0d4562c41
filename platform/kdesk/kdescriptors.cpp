// The standard descriptors of a desktop program.
#include "kdescriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

void kOpenStandardDescriptors() {
    // In order, so that each open takes the lowest free descriptor: the
    // closed one. For reading only: a write there still fails, as it did
    // on the closed descriptor, so a lost output is not taken for a sent one.
    for (int fd = 0; fd <= 2; fd++)
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF)
            ::open("/dev/null", O_RDONLY);
}
