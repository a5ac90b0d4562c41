// PTabDialog: the P-object of a tab dialog (module wsx-pagebook), which a
// client fills with widgets it made before, one tab each.
#ifndef PTABDIALOG_H
#define PTABDIALOG_H

#include <QPointer>

#include "pwidget.h"
#include "tabdialog.h"

class PTabDialog : public PWidget {
    Q_OBJECT

public:
    // The argument is not used: a tab dialog has no parent P-object.
    explicit PTabDialog(QObject *unused = nullptr);
    ~PTabDialog() override;

    void messageHandler(int fd, TevoMessage *m) override;
    void setWidget(QObject *o = nullptr) override;
    QObject *widget() override;

private:
    void addTab(int fd, const TevoMessage *m);
    QWidget *page(int fd, int32_t windowId);

    // Qt 1's tab dialog is the server's WsxTabDialog.
    QPointer<WsxTabDialog> tabDialog;
};

#endif
