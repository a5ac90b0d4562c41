// PLineEdit: the P-object of a one-line text field (module wsx-textfield).
#ifndef PLINEEDIT_H
#define PLINEEDIT_H

#include <QLineEdit>
#include <QPointer>

#include "pwidget.h"
#include "wsxsupport.h"

// Turns client commands into calls on a one-line field and reports its edits and Return as events;
// setWidget moves both signal connections to the new field.
class PLineEdit : public PWidget {
    Q_OBJECT

public:
    explicit PLineEdit(PObject *parent = nullptr);
    ~PLineEdit() override;

    void messageHandler(int fd, TevoMessage *m) override;
    void setWidget(QObject *o = nullptr) override;
    QObject *widget() override;

public slots:
    void updateText(const char *text);
    void returnPress();

signals:
    void outputMessage(int fd, TevoMessage *m);

private:
    TevoOutgoing setMaxLength(const TevoMessage *m);
    TevoOutgoing setEchoMode(const TevoMessage *m);
    // A changed text runs updateText before this reply is built; the reply reads the field back,
    // cut to its maximum length.
    TevoOutgoing setText(const TevoMessage *m);
    TevoOutgoing getText(const TevoMessage *m);

    static const WsxCommand<PLineEdit> commands[];
    QPointer<QLineEdit> lineEdit;
};

#endif
