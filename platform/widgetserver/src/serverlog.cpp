// The widget server's diagnostic categories and its message trace.
#include "serverlog.h"

Q_LOGGING_CATEGORY(lcServer, "wsx.server")
Q_LOGGING_CATEGORY(lcTrace, "wsx.trace", QtInfoMsg)

void traceMessage(const char *handler, int fd, const TevoMessage *m) {
    qCDebug(lcTrace, "%s: fd %d command %d window %d int %d size %d text %s", handler, fd, m->command,
            m->windowId, m->intArg, m->textSize, m->cArg ? "set" : "null");
}
