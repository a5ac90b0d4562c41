// The desktop's file dialogs on KDE Frameworks 5: KFileBaseDialog, a dialog
// around KIO's file widget with the operations the file-dialog module uses,
// and its two kinds, KFileDialog (a file) and KDirDialog (a directory).
// Paths are local; the directory path ends in "/".
#ifndef KFILEDIALOG_H
#define KFILEDIALOG_H

#include <QDialog>
#include <QString>

class KFileWidget;

class KFileBaseDialog : public QDialog {
    Q_OBJECT

public:
    KFileBaseDialog(const QString &dirName, const QString &filter = QString(), QWidget *parent = nullptr,
                    const char *name = nullptr, bool modal = false, bool acceptURLs = true);
    ~KFileBaseDialog() override;

    // Goes to a directory (relative names from the one shown); one that is
    // not there, or not a directory, leaves the dialog where it is.
    // clearForward drops the forward history, as a browser's link does.
    void setDir(const QString &name, bool clearForward = true);
    QString dirPath() const;
    // Name patterns with optional descriptions: "*.cpp *.h|Sources\n*|All".
    void setFilter(const QString &filter);
    QString filter() const { return nameFilter; }
    // A name relative to the directory shown, or an absolute path (whose
    // directory the dialog then shows). Empty selects nothing, and so does
    // a name OK would not choose as it stands: one in a directory that is
    // not there, or a directory (a file in a directory dialog).
    void setSelection(const QString &name);
    // The file chosen: the selection while the dialog runs, the file the
    // user confirmed with OK, nothing after Cancel.
    QString selectedFile() const { return selection; }
    bool acceptsUrls() const { return urlsAccepted; }

    // What a user works with: the location field, OK and Cancel.
    KFileWidget *fileWidget() const { return files; }

public slots:
    void reject() override;

private slots:
    void fileAccepted();

private:
    KFileWidget *files;
    QString nameFilter;
    QString selection;
    bool urlsAccepted;
};

class KFileDialog : public KFileBaseDialog {
    Q_OBJECT

public:
    KFileDialog(const QString &dirName, const QString &filter = QString(), QWidget *parent = nullptr,
                const char *name = nullptr, bool modal = false, bool acceptURLs = true);
    ~KFileDialog() override;
};

class KDirDialog : public KFileBaseDialog {
    Q_OBJECT

public:
    explicit KDirDialog(const QString &dirName, QWidget *parent = nullptr, const char *name = nullptr);
    ~KDirDialog() override;
};

#endif
