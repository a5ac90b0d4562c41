// PProgress: the P-object of the chat client's progress dialog (module
// wsx-meter).
#ifndef PPROGRESS_H
#define PPROGRESS_H

#include <QPointer>

#include "krprogress.h"
#include "pwidget.h"
#include "wsxsupport.h"

// Drives a progress dialog from client commands and sends an event on Cancel; without a dialog,
// messageHandler drops every command, even those meant for PWidget.
class PProgress : public PWidget {
    Q_OBJECT

public:
    explicit PProgress(PObject *parent = nullptr);
    ~PProgress() override;

    void messageHandler(int fd, TevoMessage *m) override;
    void setWidget(QObject *o = nullptr) override;
    QObject *widget() override;

public slots:
    void cancelPressed();

signals:
    void outputMessage(int fd, TevoMessage *m);

private:
    // A start not below the end becomes 0 to start + 1: 5 and 3 give 0 to 6. Unreadable numbers
    // throw errorCommandFailed.
    TevoOutgoing setRange(const TevoMessage *m);
    TevoOutgoing setFirstText(const TevoMessage *m);
    TevoOutgoing setSecondText(const TevoMessage *m);
    TevoOutgoing setValue(const TevoMessage *m);

    static const WsxCommand<PProgress> commands[];
    QPointer<KRProgress> progress;
};

#endif
