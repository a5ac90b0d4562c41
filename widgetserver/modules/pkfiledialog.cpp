// wsx-pathpick: the desktop's file dialog for remote clients.
#include "pkfiledialog.h"

#include <QtDebug>

const WsxCommand<PKFileDialog> PKFileDialog::commands[] = {
    {WS_FILEDIALOG_SET_DIR, &PKFileDialog::setDir},
    {WS_FILEDIALOG_SET_FILTER, &PKFileDialog::setFilter},
    {WS_FILEDIALOG_SET_SELECTION, &PKFileDialog::setSelection},
};

PKFileDialog::PKFileDialog(PObject *parent) : PWidget(parent) {
    dialog = nullptr;
    PKFileDialog::setWidget(nullptr);
}

PKFileDialog::~PKFileDialog() = default;

// Any of the desktop's file dialogs, a wider choice than createWidget's.
void PKFileDialog::setWidget(QObject *o) {
    wsxCheckClass(this, o, "KFileBaseDialog");
    dialog = static_cast<KFileBaseDialog *>(o);
    PWidget::setWidget(o);
}

QObject *PKFileDialog::widget() { return dialog; }

void PKFileDialog::messageHandler(int fd, TevoMessage *m) {
    if (!wsxWidgetSet(dialog, "PKFileDialog"))
        return;
    if (m->command == WS_WIDGET_SHOW) {
        run(m);
        return;
    }
    if (!wsxDispatch(this, commands, fd, m, [] { return true; }))
        PWidget::messageHandler(fd, m);
}

TevoOutgoing PKFileDialog::setDir(const TevoMessage *m) {
    dialog->setDir(wsxText(m), true);
    return TevoOutgoing::reply(m, 0, wsxBytes(dialog->dirPath()));
}

TevoOutgoing PKFileDialog::setFilter(const TevoMessage *m) {
    dialog->setFilter(wsxText(m));
    return TevoOutgoing::reply(m, 0);
}

TevoOutgoing PKFileDialog::setSelection(const TevoMessage *m) {
    dialog->setSelection(wsxText(m));
    return TevoOutgoing::reply(m, 0, wsxBytes(dialog->selectedFile()));
}

// The answer goes to the dialog's own connection, with the request's window
// id, and its text carries no NUL. Only OK chooses a file: a dialog closed
// any other way, or gone, reports none.
void PKFileDialog::run(const TevoMessage *m) {
    const int32_t windowId = m->windowId;
    // A request that arrives while the dialog runs (the server goes on
    // serving) is answered by the event the user's answer sends.
    if (running) {
        qWarning("PKFileDialog: the dialog runs already");
        return;
    }
    QByteArray chosen;
    // A dialog inside another widget is never shown and a disabled one takes
    // no answer: run, either would hold the server in a loop nobody ends.
    if (!dialog->isWindow() || !dialog->isEnabled()) {
        qWarning("PKFileDialog: no user can answer the dialog: not run");
    } else {
        QPointer<PKFileDialog> self(this);
        running = true;
        const int result = dialog->exec();
        // While the dialog ran, the server went on: this P-object or its
        // dialog may be gone.
        if (!self)
            return;
        running = false;
        if (dialog && result == QDialog::Accepted)
            chosen = wsxBytes(dialog->selectedFile());
    }
    TevoOutgoing event(WS_FILEDIALOG_SELECTED, windowId, 0, chosen, TevoOutgoing::WithoutNul);
    emit outputMessage(widgetIden().fd, event.message());
}

extern "C" PObject *createWidget(WidgetCreateArgs *args) {
    auto *p = new PKFileDialog(args->parent);
    QObject *w = wsxAdopt(p, args, "KFileDialog");
    // The dialog stands alone, whoever its parent P-object is.
    if (!w)
        w = new KFileDialog("/", QString(), nullptr, "TevoKFileDialog", true, true);
    return wsxFinishCreate(p, w, args);
}
