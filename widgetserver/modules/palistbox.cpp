// wsx-nickpicker: the chat client's nick list for remote clients: sorted
// inserts, the top flag, voice and operator marks, finding a nick. Every
// other list command is PListBox's.
#include "palistbox.h"

const WsxCommand<PAListBox> PAListBox::commands[] = {
    {WS_LISTBOX_INSERT_SORTED, &PAListBox::insertNick},
    {WS_NICKLIST_IS_TOP, &PAListBox::isTop},
    {WS_NICKLIST_SET_VOICE, &PAListBox::setVoice},
    {WS_NICKLIST_SET_OP, &PAListBox::setOp},
    {WS_NICKLIST_FIND, &PAListBox::findNick},
};

PAListBox::PAListBox(PObject *parent) : PListBox(parent) {
    nickList = nullptr;
    PAListBox::setWidget(nullptr);
}

PAListBox::~PAListBox() = default;

void PAListBox::setWidget(QObject *o) {
    wsxCheckClass(this, o, "aListBox");
    nickList = static_cast<aListBox *>(o);
    PListBox::setWidget(o);
}

QObject *PAListBox::widget() { return nickList; }

bool PAListBox::checkWidget() { return wsxWidgetSet(nickList, "PAListBox"); }

void PAListBox::messageHandler(int fd, TevoMessage *m) {
    if (!wsxDispatch(this, commands, fd, m, [this] { return checkWidget(); }))
        PListBox::messageHandler(fd, m);
}

TevoOutgoing PAListBox::insertNick(const TevoMessage *m) {
    nickList->inSort(wsxText(m), m->intArg != 0);
    return TevoOutgoing::reply(m, nickList->count());
}

TevoOutgoing PAListBox::isTop(const TevoMessage *m) { return TevoOutgoing::reply(m, nickList->isTop(m->intArg)); }

TevoOutgoing PAListBox::setVoice(const TevoMessage *m) {
    resort(m, &nickListItem::setVoice);
    return TevoOutgoing::reply(m, 0);
}

TevoOutgoing PAListBox::setOp(const TevoMessage *m) {
    resort(m, &nickListItem::setOp);
    return TevoOutgoing::reply(m, 0);
}

TevoOutgoing PAListBox::findNick(const TevoMessage *m) {
    return TevoOutgoing::reply(m, nickList->findNick(wsxText(m)));
}

// A changed mark moves the nick: its row is taken out and a marked copy is
// sorted in again, with painting held until the list is whole. A request
// without a name marks nobody.
void PAListBox::resort(const TevoMessage *m, void (nickListItem::*mark)(bool)) {
    const QString name = wsxText(m);
    nickList->setUpdatesEnabled(false);
    int row = name.isEmpty() ? -1 : nickList->findNick(name);
    if (row >= 0) {
        // A row a client inserted as plain text becomes a nick of that text.
        nickListItem *nick = nickList->item(row);
        auto *copy = nick ? new nickListItem(*nick) : new nickListItem;
        if (!nick)
            copy->setText(nickList->QListWidget::item(row)->text());
        delete nickList->takeItem(row);
        (copy->*mark)(m->intArg != 0);
        nickList->inSort(copy);
    }
    nickList->setUpdatesEnabled(true);
    nickList->repaint();
}

extern "C" PObject *createWidget(WidgetCreateArgs *args) {
    auto *p = new PAListBox(args->parent);
    QObject *w = wsxAdopt(p, args, "aListBox");
    if (!w)
        w = new aListBox(wsxParentWidget(args));
    return wsxFinishCreate(p, w, args);
}
