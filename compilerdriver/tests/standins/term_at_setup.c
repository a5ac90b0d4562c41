/* Preloaded into the driver by a test: right after the program's first
 * sigaction call for SIGTERM, whatever that call does, a SIGTERM comes, as
 * one sent while the driver sets up its signal handlers. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>

int sigaction(int signum, const struct sigaction *act, struct sigaction *oldact) {
    static int (*real)(int, const struct sigaction *, struct sigaction *);
    static int raised;
    if (!real)
        real = (int (*)(int, const struct sigaction *, struct sigaction *))dlsym(RTLD_NEXT, "sigaction");
    int result = real(signum, act, oldact);
    if (signum == SIGTERM && !raised) {
        raised = 1;
        raise(SIGTERM);
    }
    return result;
}
