// wsx-border: lets a client set a frame's style and line width.
#include "pframe.h"

#include <QFrame>

#include "wsxsupport.h"

// Answers the two frame commands itself and passes every other command to PWidget. A handled
// command changes the QFrame and sends back the value the frame then holds.
PFrame::PFrame(PObject *parent) : PWidget(parent) { frame = nullptr; }

PFrame::~PFrame() = default;

void PFrame::setWidget(QObject *o) {
    wsxCheckClass(this, o, "QFrame");
    frame = static_cast<QWidget *>(o);
    PWidget::setWidget(o);
}

QObject *PFrame::widget() { return frame; }

void PFrame::messageHandler(int fd, TevoMessage *m) {
    if (m->command != WS_FRAME_SET_STYLE && m->command != WS_FRAME_SET_LINE_WIDTH) {
        PWidget::messageHandler(fd, m);
        return;
    }
    // Null when no widget was set or the widget has been destroyed; the command is then dropped
    // without a reply.
    if (!frame)
        return;
    auto *f = qobject_cast<QFrame *>(frame);
    if (!f) {
        // A menu has no frame of its own in Qt 5: the server decides.
        PWidget::messageHandler(fd, m);
        return;
    }
    int32_t now;
    if (m->command == WS_FRAME_SET_STYLE) {
        f->setFrameStyle(m->intArg);
        // Read back from the frame, so the client learns what Qt kept, not merely what it asked
        // for.
        now = f->frameStyle();
    } else {
        f->setLineWidth(m->intArg);
        now = f->lineWidth();
    }
    TevoOutgoing reply = TevoOutgoing::reply(m, now);
    emit outputMessage(fd, reply.message());
}

extern "C" PObject *createWidget(WidgetCreateArgs *args) {
    auto *p = new PFrame(args->parent);
    auto *f = new QFrame(wsxParentWidget(args));
    wsxFinishCreate(p, f, args);
    p->cntrl = args->controller;
    return p;
}
