// The "&Messages" tab: banner, host name and administrator address of the
// message files, whether messages and readme hints show every time, and the
// message and readme rules; with the dialog AddMessage.
#ifndef QN_KDULMOFTPD_MESSAGES_H
#define QN_KDULMOFTPD_MESSAGES_H

#include "ftpwidgets.h"
#include "relayout.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class InputCtl;
class InputFileCtl;
class ftpaccess;
class ftpmessage;

class Messages : public Relayout<Messages> {
    Q_OBJECT
public:
    explicit Messages(QWidget *parent = nullptr, const char *name = nullptr);

public slots:
    void ftpaccessLoaded(ftpaccess *model);
    void update();
    void addMsgPressed();
    void rmMsgPressed();
    void addRdmPressed();
    void rmRdmPressed();
    // Becomes the owner of rule, also when no model is loaded.
    void MessageAdded(bool readme, ftpmessage *rule);

private:
    friend class Relayout<Messages>;
    void layOut();
    // Needs a loaded model; its callers see to that.
    void refill();
    void openAddMessage(bool readme);
    void removeSelected(bool readme);

    // Borrowed from the main window, which owns the model. It is null until the first
    // ftpaccessLoaded, so slots that a user or a save can trigger have to test it.
    ftpaccess *model_ = nullptr;
    InputFileCtl *banner_;
    InputCtl *hostname_, *email_;
    QCheckBox *messagesAlways_, *readmesAlways_;
    QLabel *messagesLabel_, *readmesLabel_;
    ListBox *messageList_;
    QPushButton *addMessage_, *removeMessage_;
    ListBox *readmeList_;
    QPushButton *addReadme_, *removeReadme_;
    KeptText bannerShown_, hostnameShown_, emailShown_;
};

// Shows itself on construction and reports its result only through MessageAdded, so the opener has
// to connect that signal.
class AddMessage : public QWidget {
    Q_OBJECT
public:
    AddMessage(ftpaccess *model, bool readme, QWidget *parent = nullptr, const char *name = nullptr);

public slots:
    void okButtonPressed();
    void cancelButtonPressed();
    void atChanged();
    void clsChanged();

signals:
    void MessageAdded(bool readme, ftpmessage *rule);

private:
    // Fixed at construction and sent back with the rule, so that the receiver can pick the list.
    bool readme_;
    // Set on OK. After the emit it belongs to the receiver and may already be gone.
    ftpmessage *rule_ = nullptr;
    QRadioButton *login_, *cwd_;
    InputFileCtl *file_, *directory_;
    QRadioButton *anyClass_, *selectedClasses_;
    ListBox *classList_;
    QPushButton *ok_, *cancel_;
    // Read in the constructor for the class names; the dialog changes nothing in the model.
    ftpaccess *model_;
};

#endif
