// Building blocks of kDulmoFTPD's small dialogs and tabs: a translated,
// optionally tipped widget, a dialog's start, and the OK/Cancel row.
#ifndef QN_KDULMOFTPD_DIALOGROW_H
#define QN_KDULMOFTPD_DIALOGROW_H

#include "ftpwidgets.h"
#include "kdesk.h"

#include <QPushButton>

// A null tip leaves the widget without one.
template <class W>
W *tipped(W *w, const char *tip) {
    if (tip)
        w->setToolTip(kTranslate(tip));
    return w;
}

// A dialog is a window of its own that goes when it is closed; Return
// presses its default button, and its accelerator letters stay as given.
inline void startDialog(QWidget *d, const char *name, const QString &caption) {
    if (name)
        d->setObjectName(QLatin1String(name));
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setWindowTitle(caption);
    pressDefaultOnReturn(d);
    kKeepAccelerators(d);
}

inline QPushButton *button(const char *text, QWidget *parent) { return new QPushButton(kTranslate(text), parent); }

// "&OK" (the default button) on the left half and "&Cancel" on the right
// half of a dialog's row at y, both connected.
template <class Dialog>
void okCancelRow(Dialog *d, QPushButton *&ok, QPushButton *&cancel, int width, int y) {
    ok = button("&OK", d);
    ok->setDefault(true);
    cancel = button("&Cancel", d);
    const int h = std::max(ok->sizeHint().height(), cancel->sizeHint().height());
    ok->setGeometry(5, y, width / 2 - 7, h);
    cancel->setGeometry(width / 2 + 2, y, width / 2 - 7, h);
    QObject::connect(ok, &QPushButton::clicked, d, &Dialog::okButtonPressed);
    QObject::connect(cancel, &QPushButton::clicked, d, &Dialog::cancelButtonPressed);
}

// A dialog of one input control (as high as given) above its OK/Cancel
// row, 320 x 80 where the texts allow.
template <class Dialog>
void oneFieldDialog(Dialog *d, QWidget *field, int fieldHeight, QPushButton *&ok, QPushButton *&cancel) {
    field->setGeometry(5, 5, 310, fieldHeight);
    okCancelRow(d, ok, cancel, 320, field->geometry().bottom() + 6);
    fixDialogSize(d, 320, 80);
}

#endif
