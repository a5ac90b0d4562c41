// PKFileDialog: the P-object of the desktop's file dialog (module
// wsx-pathpick): a client sets its directory, filter and selection, runs it
// and receives the file chosen.
#ifndef PKFILEDIALOG_H
#define PKFILEDIALOG_H

#include <QPointer>

#include "kfiledialog.h"
#include "pwidget.h"
#include "wsxsupport.h"

class PKFileDialog : public PWidget {
    Q_OBJECT

public:
    explicit PKFileDialog(PObject *parent = nullptr);
    ~PKFileDialog() override;

    void messageHandler(int fd, TevoMessage *m) override;
    void setWidget(QObject *o = nullptr) override;
    QObject *widget() override;

signals:
    void outputMessage(int fd, TevoMessage *m);

private:
    TevoOutgoing setDir(const TevoMessage *m);
    TevoOutgoing setFilter(const TevoMessage *m);
    TevoOutgoing setSelection(const TevoMessage *m);
    void run(const TevoMessage *m);

    static const WsxCommand<PKFileDialog> commands[];
    QPointer<KFileBaseDialog> dialog;
    bool running = false;  // 1002's loop is on the stack
};

#endif
