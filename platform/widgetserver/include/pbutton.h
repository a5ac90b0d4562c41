// PButton: the widget server's P-object for buttons: the button commands and
// the click event.
#ifndef PBUTTON_H
#define PBUTTON_H

#include <QAbstractButton>
#include <QPointer>

#include "pwidget.h"

class PButton : public PWidget {
    Q_OBJECT

public:
    explicit PButton(PObject *parent = nullptr, const char *name = nullptr);
    ~PButton() override;

    void messageHandler(int fd, TevoMessage *m) override;
    void setWidget(QObject *o = nullptr) override;
    QObject *widget() override;

private slots:
    void buttonClicked();

private:
    QPointer<QAbstractButton> button;
};

#endif
