// Standard input, output and error held for a program started without them
// (`prog 1>&-`, as a script or daemon may start it). Otherwise the first
// file, device, socket or connection the program opens takes the free
// number, and what it writes as its output or messages lands there.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qn {

// Each of descriptors 0-2 that is closed is opened on /dev/null the wrong
// way round (input for writing, output and error for reading), so that it
// behaves as the closed descriptor did: every use fails with EBADF, and a
// lost output is reported, not taken for a sent one. Gives the descriptors
// it held, as bits (1 << fd), or -1 when /dev/null could not be opened.
// Called first thing in main, before anything else is opened.
inline int holdStandardDescriptors() {
    int held = 0;
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is this one: those below are open by now.
        int null = open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        if (null != fd) {
            if (null >= 0)
                close(null);
            return -1;
        }
        held |= 1 << fd;
    }
    return held;
}

// The same, for a program that cannot go on without them: when /dev/null
// cannot be opened it ends at once with `failureStatus`, having touched
// nothing.
inline int keepStandardDescriptors(int failureStatus) {
    int held = holdStandardDescriptors();
    if (held < 0)
        _exit(failureStatus);
    return held;
}

}  // namespace qn
