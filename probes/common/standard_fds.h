// Standard input, output and error held for a program started without them
// (`prog 1>&-`, as a script or daemon may start it). Otherwise the first
// file, device or socket the program opens takes the free number, and what
// it means for standard output reaches that device instead. Shared by the
// probes, the setup menu and the package tools.
#pragma once

#include <fcntl.h>
#include <unistd.h>

// Each of descriptors 0-2 that is closed is opened on /dev/null the wrong
// way round (input for writing, output and error for reading), so that it
// behaves as the closed descriptor did: every use fails with EBADF, and the
// program reports a failed write as before. Call first thing in main; when
// /dev/null cannot be opened the program ends at once with
// `failure_status`, having touched nothing. Gives the descriptors that were
// closed, as bits (1 << fd).
inline int keep_standard_descriptors(int failure_status) {
    int held = 0;
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1)
            continue;
        // The lowest free number is this one: those below are open by now.
        if (open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY) != fd)
            _exit(failure_status);
        held |= 1 << fd;
    }
    return held;
}
