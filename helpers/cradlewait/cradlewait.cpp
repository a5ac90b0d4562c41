// cradlewait: blocks until the serial port of a handheld's cradle becomes
// readable, so a parent program knows the handheld is there. Reads nothing.
#include <csignal>
#include <initializer_list>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// The handler does nothing: its arrival interrupts the wait, and that is all
// the parent asked for.
void endWait(int) {}

// SIGHUP, SIGUSR1 and SIGUSR2 end the wait as a readable port would, unless
// the parent started us with one of them ignored: that one stays ignored.
void catchWaitSignals() {
    for (int signalNumber : {SIGHUP, SIGUSR1, SIGUSR2}) {
        struct sigaction action {};
        if (sigaction(signalNumber, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
            continue;
        action = {};
        action.sa_handler = endWait;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: the wait must end
        sigaction(signalNumber, &action, nullptr);
    }
}

}  // namespace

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
    catchWaitSignals();
    pollfd port{fd, POLLIN, 0};
    poll(&port, 1, -1);
    close(fd);
    return 0;
}
