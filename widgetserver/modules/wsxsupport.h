// What every widget module shares: the class tests by the class names the
// protocol grew up with, byte-exact texts, outgoing records that own their
// text, and the steps of createWidget. Compiled into each module with hidden
// visibility, so no module depends on another for it.
#ifndef WSXSUPPORT_H
#define WSXSUPPORT_H

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

#include "tevoprotocol.h"

class QObject;
class QWidget;

// Each module keeps its own copy, also of what the compiler emits inline.
#define WSX_HIDDEN __attribute__((visibility("hidden")))

// The modules test classes by the Qt 1 names of the classes they wrap. Where
// Qt 5 has no class of that name, or its class of that name no longer sits
// where the old one did, the test passes for the Qt 5 classes of the table
// wsxClassMappings in wsxsupport.cpp: Qt 1's table view was the base of its
// list boxes and popup menus, and its popup menu was a frame. Any other name
// is tested as it stands.
//
// Does o inherit the class this name stands for? Null never does.
WSX_HIDDEN bool wsxInherits(const QObject *o, const char *qt1Class);
// setWidget's test: null or an object that passes as qt1Class is fine;
// anything else throws errorInvalidSet with o and self's class name.
WSX_HIDDEN void wsxCheckClass(const PObject *self, QObject *o, const char *qt1Class);

// Message text to Qt string and back. Valid UTF-8 reads as the characters it
// encodes; every other byte becomes a lone surrogate U+DC80..U+DCFF that
// turns back into that byte, so any text a client sends returns unchanged.
WSX_HIDDEN QString wsxText(const char *bytes, int32_t size);
WSX_HIDDEN QString wsxText(const TevoMessage *m);  // null or no text: an empty string
WSX_HIDDEN QByteArray wsxBytes(const QString &text);

// Client text fit for a diagnostic line: control characters (C0, DEL, C1),
// bytes that are no UTF-8 and the backslash become escapes (\xHH, \\), so
// that a client can neither steer the operator's terminal nor write lines of
// its own into the server's log.
WSX_HIDDEN QByteArray wsxPrintable(const char *bytes, int32_t size);

// A reply or event under construction. Its text is a buffer of its own (the
// bytes and, unless asked otherwise, a NUL) that lives until this record
// goes out of scope, that is, until the signal carrying it has returned.
class WSX_HIDDEN TevoOutgoing {
public:
    enum TextEnd { WithNul, WithoutNul };

    TevoOutgoing(int32_t command, int32_t windowId, int32_t intArg = 0);
    TevoOutgoing(int32_t command, int32_t windowId, int32_t intArg, const QByteArray &text,
                 TextEnd end = WithNul);
    TevoOutgoing(TevoOutgoing &&) = default;
    TevoOutgoing &operator=(TevoOutgoing &&) = default;

    // The reply to a request: its command negated and its window id.
    static TevoOutgoing reply(const TevoMessage *request, int32_t intArg);
    static TevoOutgoing reply(const TevoMessage *request, int32_t intArg, const QByteArray &text);

    TevoMessage *message() { return &msg; }

private:
    TevoMessage msg{};
    std::unique_ptr<char[]> buffer;
};

// A command that needs the widget: true when it is set, else false after the
// class's debug line ("PListBox: No Widget set").
WSX_HIDDEN bool wsxWidgetSet(const QObject *widget, const char *pClass);

// One row of a module's command table: a request number and the member
// that carries it out and makes its reply.
template <class P>
struct WsxCommand {
    int32_t number;
    TevoOutgoing (P::*run)(const TevoMessage *m);
};

template <class P, size_t N>
WSX_HIDDEN inline const WsxCommand<P> *wsxFindCommand(const WsxCommand<P> (&table)[N], int32_t number) {
    for (const WsxCommand<P> &row : table)
        if (row.number == number)
            return &row;
    return nullptr;
}

// messageHandler's walk of a module's table: the row of m's command runs
// when widgetThere() says the widget is set (it prints the class's line when
// not) and its reply leaves through P's own outputMessage signal. False when
// the table has no such command: the caller hands it to its base class.
template <class P, size_t N, class WidgetThere>
WSX_HIDDEN inline bool wsxDispatch(P *self, const WsxCommand<P> (&table)[N], int fd, TevoMessage *m,
                                   WidgetThere widgetThere) {
    const WsxCommand<P> *row = wsxFindCommand(table, m->command);
    if (!row)
        return false;
    if (widgetThere()) {
        TevoOutgoing reply = (self->*row->run)(m);
        self->outputMessage(fd, reply.message());
    }
    return true;
}

// An event of P's: through its own outputMessage signal to its own
// connection, with its own window id; without text when text is null.
template <class P>
WSX_HIDDEN inline void wsxSendEvent(P *self, int32_t command, int32_t intArg, const QByteArray *text = nullptr) {
    widgetId id = self->widgetIden();
    TevoOutgoing event = text ? TevoOutgoing(command, id.windowId, intArg, *text)
                              : TevoOutgoing(command, id.windowId, intArg);
    self->outputMessage(id.fd, event.message());
}

// createWidget's steps. The parent widget is the parent P-object's widget
// when it has one that is a widget, else none.
WSX_HIDDEN QWidget *wsxParentWidget(const WidgetCreateArgs *args);
// Adoption: the fetched object when it inherits the wrapped class, with p's
// adoption flag cleared (the server keeps the object); else null.
WSX_HIDDEN QObject *wsxAdopt(PObject *p, const WidgetCreateArgs *args, const char *qt1Class);
// setWidget and setWidgetId through the virtual table; returns p.
WSX_HIDDEN PObject *wsxFinishCreate(PObject *p, QObject *widget, WidgetCreateArgs *args);

#endif
