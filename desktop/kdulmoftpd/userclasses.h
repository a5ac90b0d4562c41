// The "User &Classes" tab: each class's user kinds, addresses, autogroup and
// login limits; with the dialogs NewClass (a new class) and EditLimit (a new
// or changed limit).
#ifndef QN_KDULMOFTPD_USERCLASSES_H
#define QN_KDULMOFTPD_USERCLASSES_H

#include "ftpwidgets.h"
#include "relayout.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class InputFileCtl;
class EditLimit;
class ftpaccess;
class ftpclass;
class ftplimit;

class UserClasses : public Relayout<UserClasses> {
    Q_OBJECT
public:
    explicit UserClasses(QWidget *parent = nullptr, const char *name = nullptr);

public slots:
    void newClassPressed();
    void deleteClassPressed();
    void addLimitPressed();
    void editLimitPressed();
    void deleteLimitPressed();
    void limitChanged(ftplimit *limit, ftpclass *cls);
    void classAdded(ftpclass *cls);
    void classDeleted(const char *const name);
    void groupSelected(const char *group);
    void autogroupSelected();
    void classSelected(const char *name);
    void ftpaccessLoaded(ftpaccess *model);
    void update();

private:
    friend class Relayout<UserClasses>;
    ftpclass *currentClass() const;
    void refillClasses();
    void refillLimits(ftpclass *cls);
    ftplimit *selectedLimit(ftpclass *cls) const;
    // The current class and its selected limit; null, after the message
    // that says what is missing, when there is none.
    ftplimit *chosenLimit(ftpclass *&cls, const char *withoutClass);
    EditLimit *openEditLimit(ftplimit *limit, ftpclass *cls);
    void layOut();

    ftpaccess *model_ = nullptr;
    bool hasCurrent_ = false;
    QByteArray current_;
    ListBox *classList_;
    QCheckBox *anonymous_, *guest_, *real_;
    QPushButton *addClass_, *deleteClass_;
    QLabel *addressesLabel_;
    QLineEdit *addresses_;
    QCheckBox *autogroup_;
    ListBox *groupList_;
    QLabel *limitsLabel_;
    ListBox *limitList_;
    QPushButton *addLimit_, *editLimit_, *deleteLimit_;

    KeptText addressesShown_;
    // The autogroup as the current class had it, and the group rows that
    // showed it: unchanged, it is kept as it was (in its own case).
    QByteArray autogroupShown_;
    bool autogroupChecked_ = false;
    QList<int> groupRowsShown_;
    QList<QPointer<EditLimit>> editors_;
};

class NewClass : public QWidget {
    Q_OBJECT
public:
    explicit NewClass(QWidget *parent = nullptr, const char *name = nullptr);

public slots:
    void okButtonPressed();
    void cancelButtonPressed();

signals:
    void classAdded(ftpclass *cls);

private:
    QLineEdit *name_;
    QCheckBox *anonymous_, *guest_, *real_;
    QLineEdit *addresses_;
    QPushButton *ok_, *cancel_;
};

class EditLimit : public QWidget {
    Q_OBJECT
public:
    // Without a limit the dialog builds a new one for the class.
    EditLimit(ftplimit *limit, ftpclass *cls, QWidget *parent = nullptr, const char *name = nullptr);
    ~EditLimit() override;

    ftplimit *limit() const { return limit_; }
    ftpclass *limitClass() const { return class_; }
    // The limit or its class left the model: OK then only closes.
    void recordsGone();

public slots:
    void okButtonPressed();
    void cancelButtonPressed();
    void anyPressed();
    void notAnyPressed();
    void noLimitPressed();
    void limitPressed();
    void selectFilePressed();

signals:
    void EditLimitOk(ftplimit *limit, ftpclass *cls);

private:
    QRadioButton *always_, *daysHours_;
    QCheckBox *days_[7];
    QLineEdit *hours_;
    QSpinBox *users_;
    QRadioButton *limitTo_, *noLimit_;
    QPushButton *ok_, *cancel_;
    ftplimit *limit_;
    ftpclass *class_;
    InputFileCtl *messageFile_;

    // A limit of the dialog's own until the tab takes it.
    bool owned_;
    KeptText hoursShown_, messageFileShown_;
    KeptNumber usersShown_;
};

#endif
