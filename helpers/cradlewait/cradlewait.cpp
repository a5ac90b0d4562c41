// cradlewait: blocks until the serial port of a handheld's cradle becomes
// readable, so a parent program knows the handheld is there. Reads nothing.
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "Usage: %s <cradlePort>\n", argc > 0 && argv[0] ? argv[0] : "cradlewait");
        return 255;
    }
    // Never let the port become our controlling terminal.
    int fd = open(argv[1], O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "Error opening %s\n", argv[1]);
        return 255;
    }
    // Readable, hung up, failed or interrupted: every end of the wait
    // means the same to the parent.
    pollfd port{fd, POLLIN, 0};
    poll(&port, 1, -1);
    close(fd);
    return 0;
}
