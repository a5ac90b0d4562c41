// wsx-ctxchoice: popup menus for remote clients: the server's menu commands
// for the items, popping up at the pointer, and an event for the item chosen.
#include "ppopupmenu.h"

#include <QAction>
#include <QCursor>
#include <QtDebug>

const WsxCommand<PPopupMenu> PPopupMenu::commands[] = {
    {WS_POPUP_AT_CURSOR, &PPopupMenu::popupAtCursor},
};

PPopupMenu::PPopupMenu(PObject *parent) : PTableView(parent), menuData(new PMenuData(this)) {
    menu = nullptr;
    PPopupMenu::setWidget(nullptr);
}

PPopupMenu::~PPopupMenu() = default;

void PPopupMenu::setWidget(QObject *o) {
    wsxCheckClass(this, o, "QPopupMenu");
    if (menu)
        disconnect(menu, nullptr, this, nullptr);
    menu = static_cast<QMenu *>(o);
    if (menu) {
        // Qt 1's activated(int) carried the item's id; a Qt 5 item carries
        // the id the server's menu data gave it (-1: an item it did not make).
        connect(menu, &QMenu::triggered, this, [this](QAction *item) {
            got_activated(item->data().isValid() ? item->data().toInt() : -1);
        });
    }
    PTableView::setWidget(o);
}

QObject *PPopupMenu::widget() { return menu; }

void PPopupMenu::messageHandler(int fd, TevoMessage *m) {
    auto widgetThere = [this] { return wsxWidgetSet(menu, "PPopupMenu"); };
    // What is not the menu's own goes to the server's menu data first.
    if (!wsxDispatch(this, commands, fd, m, widgetThere) && !menuData->handleMenuMessage(fd, m))
        PTableView::messageHandler(fd, m);
}

TevoOutgoing PPopupMenu::popupAtCursor(const TevoMessage *m) {
    menu->popup(QCursor::pos());
    return TevoOutgoing::reply(m, 1);
}

void PPopupMenu::got_activated(int id) {
    qWarning("Item got activated: %d", id);
    wsxSendEvent(this, WS_POPUP_ACTIVATED, id);
}

extern "C" PObject *createWidget(WidgetCreateArgs *args) {
    auto *p = new PPopupMenu(args->parent);
    QObject *w = wsxAdopt(p, args, "QPopupMenu");
    if (!w)
        w = new QMenu(wsxParentWidget(args));
    return wsxFinishCreate(p, w, args);
}
