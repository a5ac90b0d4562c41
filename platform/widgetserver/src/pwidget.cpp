// PWidget: the widget server's generic widget commands.
#include "pwidget.h"

#include "serverlog.h"
#include "serverprotocol.h"
#include "tevoerrors.h"


// Answers show, hide and enable for the wrapped widget and passes other commands to PObject. Each
// reply carries the state read back afterwards, not the one asked for.
PWidget::PWidget(PObject *parent, const char *name) : PObject(parent, name) {}

PWidget::~PWidget() {
    if (w)
        w->removeEventFilter(this);
}

void PWidget::setWidget(QObject *o) {
    // Checked before anything changes, so a throw leaves the previous widget in place.
    if (o && !o->isWidgetType())
        throw errorInvalidSet{o, metaObject()->className()};
    if (w)
        w->removeEventFilter(this);
    w = static_cast<QWidget *>(o);
    if (w)
        w->installEventFilter(this);
    // PObject keeps its own pointer, which its destructor uses to delete an owned widget.
    PObject::setWidget(o);
}

QObject *PWidget::widget() { return w; }

bool PWidget::eventFilter(QObject *watched, QEvent *e) { return PObject::eventFilter(watched, e); }

void PWidget::messageHandler(int fd, TevoMessage *m) {
    traceMessage("PWidget", fd, m);
    if (m->command != WS_WIDGET_SHOW && m->command != WS_WIDGET_HIDE && m->command != WS_WIDGET_SET_ENABLED) {
        PObject::messageHandler(fd, m);
        return;
    }
    if (!w) {
        qCDebug(lcServer, "PWidget: No Widget set");
        return;
    }
    int32_t result;
    if (m->command == WS_WIDGET_SHOW) {
        w->show();
        // A child of a hidden parent stays invisible after show(), so the reply is then 0.
        result = w->isVisible();
    } else if (m->command == WS_WIDGET_HIDE) {
        w->hide();
        result = w->isVisible();
    } else {
        w->setEnabled(m->intArg != 0);
        // Likewise, intArg 1 replies 0 while the parent is disabled.
        result = w->isEnabled();
    }
    TevoMessage reply{0, -m->command, m->windowId, result, 0, nullptr};
    sendOutput(fd, &reply);
}
