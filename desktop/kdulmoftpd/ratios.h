// The "Rat&ios" tab (upload/download ratio, time, upload and download
// limits with the kinds of users they hold for, freely downloadable files
// and directories) with its dialog AddDlFree, and the "&Directories" tab
// (root directories of anonymous and guest users, passwd and shadow files).
#ifndef QN_KDULMOFTPD_RATIOS_H
#define QN_KDULMOFTPD_RATIOS_H

#include "ftpwidgets.h"
#include "relayout.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class InputFileCtl;
class ftpaccess;
class ftpstrlist;

class Ratios : public Relayout<Ratios> {
    Q_OBJECT
public:
    explicit Ratios(QWidget *parent = nullptr, const char *name = nullptr);

public slots:
    void ftpaccessLoaded(ftpaccess *model);
    void update();
    void dlFreeAddPressed();
    void dlFreeRmPressed();
    void dlFreeDirAddPressed();
    void dlFreeDirRmPressed();
    void dlFreeAdded(bool directory, char *name);

private:
    friend class Relayout<Ratios>;
    void layOut();
    void removeSelected(ListBox *list, ftpstrlist *entries);

    ftpaccess *model_ = nullptr;
    ftpstrlist *dlFree_ = nullptr;
    ftpstrlist *dlFreeDir_ = nullptr;
    // The ratio, the time, upload and download limits.
    QSpinBox *values_[4];
    QCheckBox *anonymous_[4], *guest_[4];
    QLabel *labels_[4], *units_[4];
    QLabel *filesLabel_, *dirsLabel_;
    ListBox *files_;
    QPushButton *addFile_, *removeFile_;
    ListBox *dirs_;
    QPushButton *addDir_, *removeDir_;
    KeptNumber shown_[4];
};

class AddDlFree : public QWidget {
    Q_OBJECT
public:
    AddDlFree(bool directory, QWidget *parent = nullptr, const char *name = nullptr);

public slots:
    void okButtonPressed();
    void cancelButtonPressed();

signals:
    void dlFreeAdded(bool directory, char *name);

private:
    bool directory_;
    InputFileCtl *name_;
    QPushButton *ok_, *cancel_;
};

class Directories : public QWidget {
    Q_OBJECT
public:
    explicit Directories(QWidget *parent = nullptr, const char *name = nullptr);

public slots:
    void ftpaccessLoaded(ftpaccess *model);
    void update();

private:
    ftpaccess *model_ = nullptr;
    // Anonymous root, guest root, passwd file, shadow file.
    InputFileCtl *controls_[4];
    KeptText shown_[4];
};

#endif
