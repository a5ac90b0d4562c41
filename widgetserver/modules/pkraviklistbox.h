// PKRavikListBox: the P-object of the chat client's coloured chat list
// (module wsx-chatroster).
#ifndef PKRAVIKLISTBOX_H
#define PKRAVIKLISTBOX_H

#include <QPointer>

#include "chatlists.h"
#include "plistbox.h"

// Answers insert, remove and call-flag commands on a chat list, giving inserted lines the
// configured colour, and passes what its own table lacks to PListBox.
class PKRavikListBox : public PListBox {
    Q_OBJECT

public:
    explicit PKRavikListBox(PObject *parent = nullptr);
    ~PKRavikListBox() override;

    void messageHandler(int fd, TevoMessage *m) override;
    void setWidget(QObject *o = nullptr) override;
    QObject *widget() override;

signals:
    void outputMessage(int fd, TevoMessage *m);

protected:
    bool checkWidget();

private:
    TevoOutgoing insertLine(const TevoMessage *m);
    TevoOutgoing removeLine(const TevoMessage *m);
    TevoOutgoing flagCall(const TevoMessage *m);

    // Searched before PListBox's table, so insert and remove here replace the base's handling of
    // the same commands.
    static const WsxCommand<PKRavikListBox> commands[];
    QPointer<KRavikListBox> chatList;
};

#endif
