// cradlewait: blocks until the serial port of a handheld's cradle becomes
// readable, so a parent program knows the handheld is there. Reads nothing.
#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The port's settings as we found them, put back before we end.
int portFd = -1;
bool portChanged;
struct termios portSettings;

// tcsetattr from a background process group stops it with SIGTTOU when the
// port is a controlling terminal; blocked, the call just goes through.
void setPort(const struct termios &settings) {
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old);
    while (tcsetattr(portFd, TCSANOW, &settings) < 0 && errno == EINTR) {
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void restorePort() {
    if (portChanged)
        setPort(portSettings);
    portChanged = false;
}

// A cradle sends bytes, not lines: in canonical mode the line discipline
// would hold a byte without a line end, and with its other defaults it would
// swallow an interrupt or flow-control character, so the wait would never
// end. One byte of any value must make the port readable. Nothing is echoed
// back to the handheld. Not a terminal (a pipe, a file): nothing to change.
void wakeOnAnyByte() {
    if (tcgetattr(portFd, &portSettings) < 0)
        return;
    struct termios raw = portSettings;
    raw.c_lflag &= ~(ICANON | ISIG | IEXTEN | ECHO | ECHONL);
    raw.c_iflag &= ~(IXON | IGNCR);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    portChanged = true;
    setPort(raw);
}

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

// The signals that end us by their default action still do, after the port
// has its settings back.
void dieRestored(int signalNumber) {
    restorePort();
    raise(signalNumber);  // SA_RESETHAND made the action the default again
}

void restoreOnFatalSignals() {
    for (int signalNumber : {SIGINT, SIGQUIT, SIGTERM, SIGALRM}) {
        struct sigaction action {};
        if (sigaction(signalNumber, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
            continue;
        action = {};
        action.sa_handler = dieRestored;
        sigfillset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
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
    portFd = open(argv[1], O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (portFd < 0) {
        std::fprintf(stderr, "Error opening %s\n", argv[1]);
        return 255;
    }
    // Readable, hung up, failed or interrupted: every end of the wait
    // means the same to the parent.
    catchWaitSignals();
    restoreOnFatalSignals();
    wakeOnAnyByte();
    pollfd port{portFd, POLLIN, 0};
    poll(&port, 1, -1);
    restorePort();
    close(portFd);
    return 0;
}
