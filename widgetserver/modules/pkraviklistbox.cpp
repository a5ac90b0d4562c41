// wsx-chatroster: the chat client's chat list for remote clients: lines in
// the configured colour, removal, and keeping the newest line in view. Every
// other list command is PListBox's.
#include "pkraviklistbox.h"

const WsxCommand<PKRavikListBox> PKRavikListBox::commands[] = {
    {WS_LISTBOX_INSERT, &PKRavikListBox::insertLine},
    {WS_LISTBOX_REMOVE, &PKRavikListBox::removeLine},
    {WS_CHATLIST_FLAG_CALL, &PKRavikListBox::flagCall},
};

PKRavikListBox::PKRavikListBox(PObject *parent) : PListBox(parent) {
    chatList = nullptr;
    PKRavikListBox::setWidget(nullptr);
}

PKRavikListBox::~PKRavikListBox() = default;

void PKRavikListBox::setWidget(QObject *o) {
    wsxCheckClass(this, o, "KRavikListBox");
    chatList = static_cast<KRavikListBox *>(o);
    PListBox::setWidget(o);
}

QObject *PKRavikListBox::widget() { return chatList; }

bool PKRavikListBox::checkWidget() { return wsxWidgetSet(chatList, "PKRavikListBox"); }

void PKRavikListBox::messageHandler(int fd, TevoMessage *m) {
    if (!wsxDispatch(this, commands, fd, m, [this] { return checkWidget(); }))
        PListBox::messageHandler(fd, m);
}

TevoOutgoing PKRavikListBox::insertLine(const TevoMessage *m) {
    // Without a configuration record, or a colour in it, a line takes the
    // list's own text colour.
    const QColor own = chatList->palette().color(QPalette::Text);
    const QColor *colour = kRavikConfig && kRavikConfig->colour ? kRavikConfig->colour : &own;
    chatList->insertItem(new ircListItem(wsxText(m), colour, chatList), m->intArg);
    return TevoOutgoing::reply(m, chatList->count());
}

TevoOutgoing PKRavikListBox::removeLine(const TevoMessage *m) {
    chatList->removeItem(m->intArg);
    return TevoOutgoing::reply(m, 0);
}

TevoOutgoing PKRavikListBox::flagCall(const TevoMessage *m) {
    return TevoOutgoing::reply(m, chatList->scrollToBottom(m->intArg != 0));
}

extern "C" PObject *createWidget(WidgetCreateArgs *args) {
    auto *p = new PKRavikListBox(args->parent);
    QObject *w = wsxAdopt(p, args, "KRavikListBox");
    if (!w)
        w = new KRavikListBox(wsxParentWidget(args));
    wsxFinishCreate(p, w, args);
    p->cntrl = args->controller;
    return p;
}
