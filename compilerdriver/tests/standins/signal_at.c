/* Preloaded into the driver by a test, to send the driver a signal at one
 * chosen moment, as one sent from outside may land there:
 *   ZORC_SIGNAL_AT=setup     a SIGTERM right after the program's first
 *                            sigaction call for SIGTERM, whatever that call
 *                            does (while the handlers are being set up);
 *   ZORC_SIGNAL_AT=tempfile  the signal numbered ZORC_SIGNAL_NUMBER right
 *                            after the first temporary file is made, before
 *                            mkstemps has even returned its name. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

static int at(const char *moment) {
    const char *chosen = getenv("ZORC_SIGNAL_AT");
    return chosen && strcmp(chosen, moment) == 0;
}

int sigaction(int signum, const struct sigaction *act, struct sigaction *oldact) {
    static int (*real)(int, const struct sigaction *, struct sigaction *);
    static int raised;
    if (!real)
        real = (int (*)(int, const struct sigaction *, struct sigaction *))dlsym(RTLD_NEXT, "sigaction");
    int result = real(signum, act, oldact);
    if (signum == SIGTERM && !raised && at("setup")) {
        raised = 1;
        raise(SIGTERM);
    }
    return result;
}

int mkstemps(char *template, int suffixlen) {
    static int (*real)(char *, int);
    static int raised;
    if (!real)
        real = (int (*)(char *, int))dlsym(RTLD_NEXT, "mkstemps");
    int fd = real(template, suffixlen);
    const char *number = getenv("ZORC_SIGNAL_NUMBER");
    if (fd >= 0 && !raised && at("tempfile") && number) {
        raised = 1;
        raise(atoi(number));
    }
    return fd;
}
