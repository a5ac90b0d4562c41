// The "&Uploads" tab: the access file's upload rules, changed at once
// through the dialog EditUpload, whose widget Permissions shows a file mode
// as twelve check boxes.
#ifndef QN_KDULMOFTPD_UPLOADS_H
#define QN_KDULMOFTPD_UPLOADS_H

#include "ftpwidgets.h"
#include "relayout.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class InputFileCtl;
class EditUpload;
class ftpaccess;
class ftpupload;

class Uploads : public Relayout<Uploads> {
    Q_OBJECT
public:
    explicit Uploads(QWidget *parent = nullptr, const char *name = nullptr);

public slots:
    void ftpaccessLoaded(ftpaccess *model);
    void update();
    void addUploadPressed();
    void editUploadPressed();
    void rmUploadPressed();
    void UploadAdded(ftpupload *rule);
    void UploadEdited(ftpupload *rule);

private:
    friend class Relayout<Uploads>;
    void layOut();
    void refresh();

    ftpaccess *model_ = nullptr;
    ListBox *rules_;
    QPushButton *add_, *edit_, *remove_;
    QList<QPointer<EditUpload>> editors_;
};

class Permissions : public Relayout<Permissions> {
    Q_OBJECT
public:
    Permissions(uint16_t mode, QWidget *parent = nullptr, const char *name = nullptr);

    void setMode(uint16_t mode);
    uint16_t value() const;
    // Enables or disables the twelve boxes. (Hides QWidget::setEnabled.)
    void setEnabled(bool on);

private:
    friend class Relayout<Permissions>;
    // The grid for the widget's width.
    void layOut();

    // Columns special, owner, group, other; rows read/set-UID ... .
    QLabel *heads_[4];
    QCheckBox *boxes_[4][3];
    QFrame *lines_[10];
};

class EditUpload : public QWidget {
    Q_OBJECT
public:
    // Without a rule the dialog builds a new one.
    explicit EditUpload(ftpupload *rule, QWidget *parent = nullptr, const char *name = nullptr);
    ~EditUpload() override;

    ftpupload *rule() const { return rule_; }
    // The rule left the model: OK then only closes.
    void ruleGone();

public slots:
    void chownPressed();
    void chownToPressed(const char *user);
    void chgrpPressed();
    void chgrpToPressed(const char *group);
    void okButtonPressed();
    void cancelButtonPressed();

signals:
    void EditUploadDone(ftpupload *rule);

private:
    ftpupload *rule_;
    InputFileCtl *root_, *directory_;
    QCheckBox *permit_;
    QCheckBox *chown_;
    ListBox *owners_;
    QCheckBox *chgrp_;
    ListBox *groups_;
    Permissions *permissions_;
    QCheckBox *dirs_;
    QPushButton *ok_, *cancel_;

    // A rule of the dialog's own until the tab takes it.
    bool owned_;
    KeptText rootShown_, directoryShown_;
    QList<int> ownerRowsShown_, groupRowsShown_;
};

#endif
