// kfolio's own child processes (players and mixers): started without a
// shell, and reaped by the SIGCHLD handler, which takes only these, so the
// children of the libraries beneath us stay theirs to wait for.
#ifndef QN_DESKTOP_KFOLIO_CHILDREN_H
#define QN_DESKTOP_KFOLIO_CHILDREN_H

#include <QByteArray>
#include <QList>
#include <sys/types.h>

// Installs reapChild for SIGCHLD (SIGCHLD blocked inside it, no stops
// reported); a handler that was there before is still called.
void installReaper();
// The SIGCHLD handler: collects every ended child of ours without waiting.
void reapChild(int signal);

// Starts argv[0], searched in PATH, with these arguments. When the program
// cannot be run, the child writes `failure` on standard error and ends with
// status 1; the parent learns it as well (execFailed). The pid, or -1 when
// there could be no child.
pid_t startChild(const QList<QByteArray> &argv, const char *failure, bool *execFailed);

#endif
