// A widget-server program's standard descriptors at start-up.
#include "standardfds.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool wsxGuardStandardDescriptors() {
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free number: this one, as every lower one is open.
        int null = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (null != fd) {
            if (null >= 0)
                close(null);
            return false;
        }
    }
    return true;
}
