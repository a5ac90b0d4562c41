// cradlewait: blocks until the serial port of a handheld's cradle becomes
// readable, so a parent program knows the handheld is there. Reads nothing.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "standard_descriptors.h"

namespace {

// The port's settings as we found them, put back before we end.
int portFd = -1;
volatile sig_atomic_t portChanged;
struct termios portSettings;

// Every caller runs with every signal blocked (the setup, the end of main,
// the signal handlers), so no handler can come between the two halves of a
// change of the port's settings, and a tcsetattr from a background process
// group goes through instead of stopping us with SIGTTOU.
void setPort(const struct termios &settings) {
    while (tcsetattr(portFd, TCSANOW, &settings) < 0 && errno == EINTR) {
    }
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

bool ignoredByParent(int signalNumber) {
    struct sigaction action {};
    return sigaction(signalNumber, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

// The handler does nothing: its arrival interrupts the wait, and that is all
// the parent asked for.
void endWait(int) {}

// SIGHUP, SIGUSR1 and SIGUSR2 end the wait as a readable port would, unless
// the parent started us with one of them ignored: that one stays ignored.
void catchWaitSignals() {
    for (int signalNumber : {SIGHUP, SIGUSR1, SIGUSR2}) {
        if (ignoredByParent(signalNumber))
            continue;
        struct sigaction action {};
        action.sa_handler = endWait;
        sigfillset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: the wait must end
        sigaction(signalNumber, &action, nullptr);
    }
}

// The signals that end us by their default action still do, after the port
// has its settings back.
void dieRestored(int signalNumber) {
    restorePort();
    // SA_RESETHAND made the action the default again. The handler returns
    // into ppoll's end, which blocks everything again, so the signal is let
    // in here rather than on the way out.
    raise(signalNumber);
    sigset_t self;
    sigemptyset(&self);
    sigaddset(&self, signalNumber);
    sigprocmask(SIG_UNBLOCK, &self, nullptr);
}

void restoreOn(int signalNumber) {
    if (ignoredByParent(signalNumber))
        return;
    struct sigaction action {};
    action.sa_handler = dieRestored;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(signalNumber, &action, nullptr);
}

// Every signal whose default action ends the process, but for SIGKILL, which
// nothing catches, and the faults of the program itself (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGTRAP, SIGSYS), whose reports belong to their default
// action and to the sanitizers.
void restoreOnFatalSignals() {
    for (int signalNumber : {SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGPIPE, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
                             SIGIO, SIGPWR, SIGSTKFLT, SIGABRT})
        restoreOn(signalNumber);
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; signalNumber++)
        restoreOn(signalNumber);
}

}  // namespace

int main(int argc, char **argv) {
    // The port must not become standard input, output or error.
    if (qn::holdStandardDescriptors() < 0)
        return 255;
    if (argc < 2) {
        std::fprintf(stderr, "Usage: %s <cradlePort>\n", argc > 0 && argv[0] ? argv[0] : "cradlewait");
        return 255;
    }
    // Signals wait until the wait itself: one that came between setting its
    // handler and the start of the wait would be taken and forgotten, and
    // the wait would go on for ever with the port changed. ppoll lets them
    // in (as the parent's mask allows) only while it waits.
    sigset_t everything, parentMask;
    sigfillset(&everything);
    sigprocmask(SIG_BLOCK, &everything, &parentMask);
    // Never let the port become our controlling terminal, and never wait in
    // open (for a serial line's carrier, for a FIFO's writer): all waiting
    // is done below, where the signals can end it.
    portFd = open(argv[1], O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (portFd < 0) {
        std::fprintf(stderr, "Error opening %s\n", argv[1]);
        return 255;
    }
    catchWaitSignals();
    restoreOnFatalSignals();
    wakeOnAnyByte();
    // Readable, hung up, failed or interrupted: every end of the wait
    // means the same to the parent.
    pollfd port{portFd, POLLIN, 0};
    ppoll(&port, 1, nullptr, &parentMask);
    restorePort();
    close(portFd);
    return 0;
}
