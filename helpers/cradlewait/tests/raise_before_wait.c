/* Preloaded into a program under test: the first time the program starts a
 * wait (poll, ppoll, select or pselect), the signal named by
 * QN_RAISE_BEFORE_WAIT (a number) is raised at it just before the real call.
 * That is the moment a signal lost between setting its handler and the wait
 * would be lost, made certain instead of a matter of luck. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/select.h>

static void raise_once(void) {
    static int raised;
    if (raised)
        return;
    raised = 1;
    const char *number = getenv("QN_RAISE_BEFORE_WAIT");
    if (number && *number)
        raise(atoi(number));
}

int poll(struct pollfd *fds, nfds_t n, int timeout) {
    static int (*real)(struct pollfd *, nfds_t, int);
    if (!real)
        real = (int (*)(struct pollfd *, nfds_t, int))dlsym(RTLD_NEXT, "poll");
    raise_once();
    return real(fds, n, timeout);
}

int ppoll(struct pollfd *fds, nfds_t n, const struct timespec *timeout, const sigset_t *mask) {
    static int (*real)(struct pollfd *, nfds_t, const struct timespec *, const sigset_t *);
    if (!real)
        real = (int (*)(struct pollfd *, nfds_t, const struct timespec *, const sigset_t *))dlsym(RTLD_NEXT, "ppoll");
    raise_once();
    return real(fds, n, timeout, mask);
}

int select(int n, fd_set *r, fd_set *w, fd_set *e, struct timeval *timeout) {
    static int (*real)(int, fd_set *, fd_set *, fd_set *, struct timeval *);
    if (!real)
        real = (int (*)(int, fd_set *, fd_set *, fd_set *, struct timeval *))dlsym(RTLD_NEXT, "select");
    raise_once();
    return real(n, r, w, e, timeout);
}

int pselect(int n, fd_set *r, fd_set *w, fd_set *e, const struct timespec *timeout, const sigset_t *mask) {
    static int (*real)(int, fd_set *, fd_set *, fd_set *, const struct timespec *, const sigset_t *);
    if (!real)
        real = (int (*)(int, fd_set *, fd_set *, fd_set *, const struct timespec *, const sigset_t *))dlsym(
            RTLD_NEXT, "pselect");
    raise_once();
    return real(n, r, w, e, timeout, mask);
}
