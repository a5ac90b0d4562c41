// The control-panel page base class.
#include "kconfigwidget.h"

KConfigWidget::KConfigWidget(QWidget *parent, const char *name) : QWidget(parent) {
    if (name)
        setObjectName(QString::fromLatin1(name));
}

// The default for pages that can always save: null, with the text left untouched.
QWidget *KConfigWidget::refusedEntry(QString *) const { return nullptr; }
