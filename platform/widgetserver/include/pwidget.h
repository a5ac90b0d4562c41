// PWidget: the widget server's P-object for any QWidget, with the generic
// widget commands and the outputMessage signal through which replies and
// events leave.
#ifndef PWIDGET_H
#define PWIDGET_H

#include <QPointer>
#include <QWidget>

#include "pobject.h"

class PWidget : public PObject {
    Q_OBJECT

public:
    explicit PWidget(PObject *parent = nullptr, const char *name = nullptr);
    ~PWidget() override;

    void messageHandler(int fd, TevoMessage *m) override;
    void setWidget(QObject *o = nullptr) override;
    QObject *widget() override;
    bool eventFilter(QObject *watched, QEvent *e) override;

signals:
    void outputMessage(int fd, TevoMessage *m);

private:
    QPointer<QWidget> w;
};

#endif
