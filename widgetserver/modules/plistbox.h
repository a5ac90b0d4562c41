// PListBox: the P-object of a list box (module wsx-rowpicker), and the base
// of the nick-list and chat-list P-objects.
#ifndef PLISTBOX_H
#define PLISTBOX_H

#include <QListWidget>
#include <QPointer>

#include "ptableview.h"
#include "wsxsupport.h"

class PListBox : public PTableView {
    Q_OBJECT

public:
    explicit PListBox(PObject *parent = nullptr);
    ~PListBox() override;

    void messageHandler(int fd, TevoMessage *m) override;
    void setWidget(QObject *o = nullptr) override;
    QObject *widget() override;

public slots:
    void highlighted(int index);
    void selected(int index);

signals:
    void outputMessage(int fd, TevoMessage *m);

protected:
    bool checkWidget();

private:
    TevoOutgoing insertText(const TevoMessage *m);
    TevoOutgoing insertSorted(const TevoMessage *m);
    TevoOutgoing insertPixmap(const TevoMessage *m);
    TevoOutgoing setCurrent(const TevoMessage *m);
    TevoOutgoing removeItem(const TevoMessage *m);
    TevoOutgoing getText(const TevoMessage *m);
    TevoOutgoing clearItems(const TevoMessage *m);
    TevoOutgoing setScrollBar(const TevoMessage *m);
    TevoOutgoing setAutoScrollBar(const TevoMessage *m);
    void applyScrollBars();
    void sendItemEvent(int index);

    static const WsxCommand<PListBox> commands[];

    // Qt 1's list box is Qt 5's list widget.
    QPointer<QListWidget> listBox;
    // Qt 1 kept both scroll-bar switches; Qt 5 has one policy made of them.
    bool scrollBarOn = false;
    bool autoScrollBar = true;
};

#endif
