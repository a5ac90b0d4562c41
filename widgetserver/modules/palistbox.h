// PAListBox: the P-object of the chat client's nick list (module
// wsx-nickpicker): nicks sorted with operators and voiced nicks on top.
#ifndef PALISTBOX_H
#define PALISTBOX_H

#include <QPointer>

#include "chatlists.h"
#include "plistbox.h"

class PAListBox : public PListBox {
    Q_OBJECT

public:
    explicit PAListBox(PObject *parent = nullptr);
    ~PAListBox() override;

    void messageHandler(int fd, TevoMessage *m) override;
    void setWidget(QObject *o = nullptr) override;
    QObject *widget() override;

signals:
    void outputMessage(int fd, TevoMessage *m);

protected:
    bool checkWidget();

private:
    TevoOutgoing insertNick(const TevoMessage *m);
    TevoOutgoing isTop(const TevoMessage *m);
    TevoOutgoing setVoice(const TevoMessage *m);
    TevoOutgoing setOp(const TevoMessage *m);
    TevoOutgoing findNick(const TevoMessage *m);
    void resort(const TevoMessage *m, void (nickListItem::*mark)(bool));

    static const WsxCommand<PAListBox> commands[];
    QPointer<aListBox> nickList;
};

#endif
