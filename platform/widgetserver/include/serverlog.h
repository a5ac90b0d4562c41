// The widget server's own diagnostics: "wsx.server" for its notes, kept apart
// from the modules' default Qt output, and "wsx.trace" (off unless asked
// for) for the path of each message through the server's handlers.
#ifndef SERVERLOG_H
#define SERVERLOG_H

#include <QLoggingCategory>

#include "tevoprotocol.h"

Q_DECLARE_LOGGING_CATEGORY(lcServer)
Q_DECLARE_LOGGING_CATEGORY(lcTrace)

void traceMessage(const char *handler, int fd, const TevoMessage *m);

#endif
