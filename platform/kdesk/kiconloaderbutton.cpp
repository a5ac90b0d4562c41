// The icon-picking button: KF5's icon dialog chooses, our loader shows.
#include "kiconloaderbutton.h"

#include "kdesk.h"

#include <KIconDialog>
#include <KIconLoader>
#include <QDir>

namespace {

std::function<QString()> &iconChooser() {
    static std::function<QString()> chooser;
    return chooser;
}

} // namespace

QString kIconFileForPick(const QString &picked) {
    if (picked.isEmpty() || QDir::isAbsolutePath(picked))
        return picked;
    const QString file = KIconLoader::global()->iconPath(picked, KIconLoader::Desktop, true);
    return file.isEmpty() ? picked : file;
}

void kSetIconChooser(std::function<QString()> chooser) { iconChooser() = std::move(chooser); }

KIconLoaderButton::KIconLoaderButton(QWidget *parent) : QPushButton(parent) {
    connect(this, &QPushButton::clicked, this, &KIconLoaderButton::pick);
}

void KIconLoaderButton::setIcon(const QString &name) {
    name_ = name;
    QPixmap picture = kLoadIcon(name);
    QPushButton::setIcon(QIcon(picture));
    // A theme's icon file may be drawn large; the button shows it at most at
    // the desktop's icon size.
    if (!picture.isNull())
        setIconSize(picture.size().boundedTo(QSize(48, 48)));
}

void KIconLoaderButton::pick() {
    const QString chosen = iconChooser() ? iconChooser()() : KIconDialog::getIcon();
    if (chosen.isEmpty())
        return;
    // Kept as the file's path, so that every reader of the name (this
    // button after a reload, the programs that load the icon) finds it.
    setIcon(kIconFileForPick(chosen));
    emit iconChanged(name_);
}
