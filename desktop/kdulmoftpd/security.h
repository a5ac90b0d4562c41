// The "&Security" tab: non-retrievable names, failed logins, SITE GROUP,
// who may chmod, delete, overwrite, rename and umask, and the check of
// anonymous passwords; with the dialog AddNoRet.
#ifndef QN_KDULMOFTPD_SECURITY_H
#define QN_KDULMOFTPD_SECURITY_H

#include "ftpwidgets.h"
#include "relayout.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class InputFileCtl;
class ftpaccess;

class Security : public Relayout<Security> {
    Q_OBJECT
public:
    explicit Security(QWidget *parent = nullptr, const char *name = nullptr);

public slots:
    void ftpaccessLoaded(ftpaccess *model);
    void update();
    void addNoRetPressed();
    void delNoRetPressed();
    void noRetAdded(const char *const name);

private:
    friend class Relayout<Security>;
    void layOut();
    void refillNoRet();

    ftpaccess *model_ = nullptr;
    ListBox *noRetList_;
    QPushButton *add_, *remove_;
    QSpinBox *loginFails_;
    QCheckBox *siteGroup_;
    // chmod, delete, overwrite, rename, umask; each anonymous, guest, real.
    QCheckBox *permissions_[5][3];
    QRadioButton *none_, *trivial_, *rfc822_;
    QCheckBox *enforce_;
    KeptNumber loginFailsShown_;
    int listTop_ = 0;
};

class AddNoRet : public QWidget {
    Q_OBJECT
public:
    explicit AddNoRet(QWidget *parent = nullptr, const char *name = nullptr);

public slots:
    void okButtonPressed();
    void cancelButtonPressed();

signals:
    void noRetAdded(const char *const name);

private:
    InputFileCtl *file_;
    QPushButton *ok_, *cancel_;
};

#endif
