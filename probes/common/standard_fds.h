// Standard input, output and error held for a program started without them
// (`prog 1>&-`, as a script or daemon may start it). Otherwise the first
// file, device or socket the program opens takes the free number, and what
// it means for standard output reaches that device instead. Shared by the
// probes, the setup menu, the cfgkit objects and the package tools.
#pragma once

#include <fcntl.h>
#include <unistd.h>

// Each of descriptors 0-2 that is closed is opened on /dev/null the wrong
// way round (input for writing, output and error for reading), so that it
// behaves as the closed descriptor did: every use fails with EBADF, and a
// failed write is reported as before. Gives the descriptors it held, as
// bits (1 << fd), or -1 when /dev/null could not be opened.
inline int hold_standard_descriptors() {
    int held = 0;
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1)
            continue;
        // The lowest free number is this one: those below are open by now.
        int null = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (null != fd) {
            if (null >= 0)
                close(null);
            return -1;
        }
        held |= 1 << fd;
    }
    return held;
}

// For a program's main, first thing: when /dev/null cannot be opened the
// program ends at once with `failure_status`, having touched nothing.
inline int keep_standard_descriptors(int failure_status) {
    int held = hold_standard_descriptors();
    if (held < 0)
        _exit(failure_status);
    return held;
}
