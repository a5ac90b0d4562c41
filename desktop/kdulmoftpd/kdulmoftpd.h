// kDulmoFTPD's main window: it owns the access-file model, loads and saves
// it from the File menu, and tells its seven tabs when a model was loaded
// (ftpaccessLoaded) and when a save is about to happen (aboutToSave).
#ifndef QN_KDULMOFTPD_KDULMOFTPD_H
#define QN_KDULMOFTPD_KDULMOFTPD_H

#include <QWidget>
#include <memory>

class QMenu;
class QMenuBar;
class QTabWidget;
class ftpaccess;
class UserClasses;
class Directories;
class Security;
class Messages;
class Logging;
class Ratios;
class Uploads;

class kDulmoFTPD : public QWidget {
    Q_OBJECT
public:
    // The File menu's items.
    enum { LoadDefault = 1, LoadOther = 2, SaveDefault = 3, SaveOther = 4, Quit = 5 };
    static constexpr const char *defaultFile = "/etc/ftpaccess";

    explicit kDulmoFTPD(QWidget *parent = nullptr, const char *name = nullptr);
    ~kDulmoFTPD() override;

    ftpaccess *model() const { return model_.get(); }

public slots:
    void handleMenu(int id);

signals:
    void ftpaccessLoaded(ftpaccess *model);
    void aboutToSave();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void load(const QString &file);
    void reportLoad(bool loaded);
    void save(const QString &file);

    std::unique_ptr<ftpaccess> model_;
    QMenuBar *menuBar_;
    QMenu *fileMenu_;
    QMenu *helpMenu_;
    QTabWidget *tabs_;
    UserClasses *userClasses_;
    Directories *directories_;
    Security *security_;
    Messages *messages_;
    Logging *logging_;
    Ratios *ratios_;
    Uploads *uploads_;
};

#endif
