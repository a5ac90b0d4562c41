// Building blocks of kDulmoFTPD's small dialogs and tabs: a translated,
// optionally tipped widget, and the OK/Cancel row.
#ifndef QN_KDULMOFTPD_DIALOGROW_H
#define QN_KDULMOFTPD_DIALOGROW_H

#include "kdesk.h"

#include <QPushButton>

template <class W>
W *tipped(W *w, const char *tip) {
    w->setToolTip(kTranslate(tip));
    return w;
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

#endif
