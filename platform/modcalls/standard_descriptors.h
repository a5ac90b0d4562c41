// For programs started with standard input, output or error closed: each
// closed one is taken by /dev/null, opened for reading only, before the
// program opens anything of its own. So a module file, a socket or a log
// never becomes descriptor 0, 1 or 2 (where a message or a child's output
// would land in it), and a write to a closed output still fails, to be told.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace modcalls {

inline void hold_standard_descriptors() {
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

}  // namespace modcalls
