// PObject: base of every P-object of the widget server.
#include "pobject.h"

#include <QMetaMethod>

#include "serverlog.h"

// Holds the wrapped object and the client's widget id, and ends the command chain: a command that
// gets this far is logged without a reply. Subclasses send through sendOutput, which finds their
// signal by name at run time.
PObject::PObject(QObject *parent, const char *name) : QObject(parent) {
    if (name)
        setObjectName(QString::fromLatin1(name));
}

PObject::~PObject() {
    // A made widget goes with its P-object; an adopted one stays the server's.
    if (ownWidget && object)
        delete object.data();
}

void PObject::messageHandler(int fd, TevoMessage *m) {
    traceMessage("PObject", fd, m);
    qCDebug(lcServer, "PObject: unhandled command %d", m->command);
}

void PObject::setWidget(QObject *o) { object = o; }

QObject *PObject::widget() { return object; }

void PObject::setWidgetId(widgetId *id) {
    if (id)
        wid = *id;
}

widgetId PObject::widgetIden() { return wid; }

TevoController *PObject::controller() { return cntrl; }

void PObject::sendOutput(int fd, TevoMessage *m) {
    const QMetaObject *meta = metaObject();
    // The lookup starts at the object's own class and goes up, so the most derived declaration
    // wins.
    int index = meta->indexOfSignal("outputMessage(int,TevoMessage*)");
    if (index < 0) {
        qCWarning(lcServer, "%s: no outputMessage signal", meta->className());
        return;
    }
    // The direct call finishes before returning, so callers can pass messages from their own
    // stack.
    meta->method(index).invoke(this, Qt::DirectConnection, Q_ARG(int, fd), Q_ARG(TevoMessage *, m));
}
