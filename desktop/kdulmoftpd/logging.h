// The "&Logging" tab: which kinds of users are logged for commands,
// transfers and security events, syslog, and the mail notice on uploads;
// with the dialog AddRCPT.
#ifndef QN_KDULMOFTPD_LOGGING_H
#define QN_KDULMOFTPD_LOGGING_H

#include "ftpwidgets.h"
#include "relayout.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class InputCtl;
class ftpaccess;

class Logging : public Relayout<Logging> {
    Q_OBJECT
public:
    explicit Logging(QWidget *parent = nullptr, const char *name = nullptr);

public slots:
    void ftpaccessLoaded(ftpaccess *model);
    void update();
    void mailAdminPressed();
    void addRecipientPressed();
    void rmRecipientPressed();
    void RCPTAdded(char *address);

private:
    friend class Relayout<Logging>;
    void layOut();
    ftpaccess *model_ = nullptr;
    // Rows: commands, inbound, outbound, security; columns: anonymous,
    // guest, real.
    QCheckBox *kinds_[4][3];
    QLabel *rowLabels_[4];
    QLabel *inbound_, *outbound_;
    QCheckBox *syslog_;
    QCheckBox *mail_;
    InputCtl *mailFrom_, *mailServer_;
    QLabel *recipientsLabel_;
    ListBox *recipients_;
    QPushButton *add_, *remove_;
    KeptText mailFromShown_, mailServerShown_;
};

class AddRCPT : public QWidget {
    Q_OBJECT
public:
    explicit AddRCPT(QWidget *parent = nullptr, const char *name = nullptr);

public slots:
    void okButtonPressed();
    void cancelButtonPressed();

signals:
    void RCPTAdded(char *address);

private:
    InputCtl *address_;
    QPushButton *ok_, *cancel_;
};

#endif
