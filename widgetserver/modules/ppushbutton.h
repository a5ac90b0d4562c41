// PPushButton: the P-object of a push button (module wsx-clickkey); the
// widget server's button handling answers all its commands.
#ifndef PPUSHBUTTON_H
#define PPUSHBUTTON_H

#include <QPointer>
#include <QPushButton>

#include "pbutton.h"

class PPushButton : public PButton {
    Q_OBJECT

public:
    explicit PPushButton(PObject *parent = nullptr);
    ~PPushButton() override;

    void messageHandler(int fd, TevoMessage *m) override;
    void setWidget(QObject *o = nullptr) override;
    QObject *widget() override;

signals:
    void outputMessage(int fd, TevoMessage *m);

private:
    QPointer<QPushButton> pushButton;
};

#endif
