// wsx-pagebook: tab dialogs for remote clients, assembled from widgets the
// client made before.
#include "ptabdialog.h"

#include <QDialog>
#include <QMenu>
#include <QTabWidget>
#include <QtDebug>

#include "tevocontroller.h"
#include "wsxsupport.h"

PTabDialog::PTabDialog(QObject *) : PWidget(nullptr) {
    tabDialog = nullptr;
    PTabDialog::setWidget(nullptr);
}

PTabDialog::~PTabDialog() = default;

// The server's widget handling is passed over: the dialog is no widget to
// its generic commands.
void PTabDialog::setWidget(QObject *o) {
    wsxCheckClass(this, o, "QTabDialog");
    tabDialog = static_cast<WsxTabDialog *>(o);
    PObject::setWidget(o);
}

QObject *PTabDialog::widget() { return tabDialog; }

void PTabDialog::messageHandler(int fd, TevoMessage *m) {
    if (m->command == WS_TABDIALOG_ADD_TAB)
        addTab(fd, m);
    else
        PWidget::messageHandler(fd, m);
}

void PTabDialog::addTab(int fd, const TevoMessage *m) {
    if (!wsxWidgetSet(tabDialog, "PTabDialog"))
        return;
    int32_t failed = 1;
    if (m->textSize <= 0 || !m->cArg) {
        qWarning("QTabDialog/addtab: incorrent cArg size, bailing out.  Needed: >0 got: %d\n", m->textSize);
    } else if (QWidget *w = page(fd, m->intArg)) {
        tabDialog->addTab(w, wsxText(m));
        failed = 0;
    } else {
        qWarning("QTabDialog/addtab: window %d is no page for this dialog", m->intArg);
    }
    TevoOutgoing reply = TevoOutgoing::reply(m, failed);
    emit PWidget::outputMessage(fd, reply.message());
}

// The widget of the client's window that may become a page: one that is
// there, is a widget, is no dialog or popup menu, is no page yet, and is
// neither the dialog nor one of its ancestors (which cannot live inside it).
// A dialog or menu in a tab is never seen when run or popped up, and a
// dialog run there would hold the server in a loop that nobody can end. A
// page added again would leave its tab, here or in another dialog, for the
// new one: no tab more, though the reply would say one was added.
QWidget *PTabDialog::page(int fd, int32_t windowId) {
    widgetId id{fd, windowId};
    PWidget *p = controller() ? controller()->id2pwidget(&id) : nullptr;
    QObject *o = p ? p->widget() : nullptr;
    if (!o || !o->isWidgetType() || qobject_cast<QDialog *>(o) || qobject_cast<QMenu *>(o))
        return nullptr;
    auto *w = static_cast<QWidget *>(o);
    for (QWidget *a = w->parentWidget(); a; a = a->parentWidget())
        if (auto *holder = qobject_cast<WsxTabDialog *>(a))
            if (holder->tabWidget()->indexOf(w) >= 0)
                return nullptr;
    for (QWidget *a = tabDialog; a; a = a->parentWidget())
        if (a == w)
            return nullptr;
    return w;
}

extern "C" PObject *createWidget(WidgetCreateArgs *args) {
    auto *p = new PTabDialog(args->parent);
    QObject *w = wsxAdopt(p, args, "QTabDialog");
    if (!w)
        w = new WsxTabDialog(wsxParentWidget(args));
    wsxFinishCreate(p, w, args);
    p->cntrl = args->controller;
    return p;
}
