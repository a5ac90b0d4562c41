// The desktop's file dialogs over KIO's file widget.
#include "kfiledialog.h"

#include <KFileWidget>
#include <KUrlComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

// KIO reads a path without a trailing "/" as a file in its parent.
static QUrl directoryUrl(const QString &path) {
    return QUrl::fromLocalFile(path.endsWith('/') ? path : path + '/');
}

KFileBaseDialog::KFileBaseDialog(const QString &dirName, const QString &filter, QWidget *parent,
                                 const char *name, bool modal, bool acceptURLs)
    : QDialog(parent), urlsAccepted(acceptURLs) {
    if (name)
        setObjectName(QString::fromLatin1(name));
    setModal(modal);
    QString start = QFileInfo(dirName).isDir() ? QFileInfo(dirName).absoluteFilePath() : QDir::rootPath();
    files = new KFileWidget(directoryUrl(start), this);
    // KIO takes "/" for no start at all and starts from the working
    // directory, with its name in the location field.
    files->setUrl(directoryUrl(start));
    files->locationEdit()->clearEditText();
    files->setOperationMode(KFileWidget::Opening);
    files->setMode(acceptURLs ? KFile::File : KFile::File | KFile::LocalOnly);
    auto *layout = new QVBoxLayout(this);
    auto *buttons = new QHBoxLayout;
    layout->addWidget(files);
    layout->addLayout(buttons);
    buttons->addStretch();
    buttons->addWidget(files->okButton());
    buttons->addWidget(files->cancelButton());
    files->okButton()->show();
    files->cancelButton()->show();
    connect(files->okButton(), &QPushButton::clicked, files, &KFileWidget::slotOk);
    connect(files->cancelButton(), &QPushButton::clicked, this, &KFileBaseDialog::reject);
    connect(files, &KFileWidget::accepted, this, &KFileBaseDialog::fileAccepted);
    if (!filter.isEmpty())
        setFilter(filter);
}

KFileBaseDialog::~KFileBaseDialog() = default;

void KFileBaseDialog::setDir(const QString &name, bool clearForward) {
    QFileInfo dir(QDir(dirPath()).absoluteFilePath(name));
    if (name.isEmpty() || !dir.isDir())
        return;
    files->setUrl(directoryUrl(QDir::cleanPath(dir.absoluteFilePath())), clearForward);
}

QString KFileBaseDialog::dirPath() const {
    QString path = files->baseUrl().toLocalFile();
    return path.endsWith('/') ? path : path + '/';
}

void KFileBaseDialog::setFilter(const QString &filter) {
    nameFilter = filter;
    files->setFilter(filter);
}

// The location field as KIO reads it on OK: quotes enclose names, a
// backslash escapes the next character, a leading "~" names a home.
static QString locationText(const QString &fileName) {
    QString text;
    for (QChar c : fileName) {
        if (c == '\\' || c == '"' || (c == '~' && text.isEmpty()))
            text += '\\';
        text += c;
    }
    return text;
}

void KFileBaseDialog::setSelection(const QString &name) {
    selection.clear();
    files->locationEdit()->clearEditText();
    if (name.isEmpty())
        return;
    // OK reads the location field in the directory shown, so a selection
    // whose directory the dialog cannot show, or one that OK would open as a
    // directory (or refuse as a file, choosing directories), or a name of
    // blanks only, which KIO drops, is no selection.
    QFileInfo file(QDir::cleanPath(QDir(dirPath()).absoluteFilePath(name)));
    const bool directories = files->mode() & KFile::Directory;
    if (!QFileInfo(file.absolutePath()).isDir() || (file.exists() && file.isDir() != directories) ||
        file.fileName().trimmed().isEmpty())
        return;
    setDir(file.absolutePath());
    selection = dirPath() + file.fileName();
    // KIO would select the file once the directory is listed; the name
    // belongs in the location field now, where the user sees and edits it.
    files->locationEdit()->setEditText(locationText(file.fileName()));
}

void KFileBaseDialog::fileAccepted() {
    files->accept();
    QUrl chosen = files->selectedUrl();
    selection = chosen.isLocalFile() ? chosen.toLocalFile() : chosen.toString();
    QDialog::accept();
}

void KFileBaseDialog::reject() {
    selection.clear();
    QDialog::reject();
}

KFileDialog::KFileDialog(const QString &dirName, const QString &filter, QWidget *parent, const char *name,
                         bool modal, bool acceptURLs)
    : KFileBaseDialog(dirName, filter, parent, name, modal, acceptURLs) {}

KFileDialog::~KFileDialog() = default;

KDirDialog::KDirDialog(const QString &dirName, QWidget *parent, const char *name)
    : KFileBaseDialog(dirName, QString(), parent, name, true, false) {
    fileWidget()->setMode(KFile::Directory | KFile::LocalOnly);
}

KDirDialog::~KDirDialog() = default;
