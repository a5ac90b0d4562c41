// The icon-picking button: KF5's icon dialog chooses, our loader shows.
#include "kiconloaderbutton.h"

#include "kdesk.h"

#include <KIconDialog>

KIconLoaderButton::KIconLoaderButton(QWidget *parent) : QPushButton(parent) {
    connect(this, &QPushButton::clicked, this, &KIconLoaderButton::pick);
}

void KIconLoaderButton::setIcon(const QString &name) {
    name_ = name;
    QPixmap picture = kLoadIcon(name);
    QPushButton::setIcon(QIcon(picture));
    if (!picture.isNull())
        setIconSize(picture.size());
}

void KIconLoaderButton::pick() {
    QString chosen = KIconDialog::getIcon();
    if (chosen.isEmpty())
        return;
    setIcon(chosen);
    emit iconChanged(name_);
}
