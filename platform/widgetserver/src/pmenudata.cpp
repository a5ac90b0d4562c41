// PMenuData: the widget server's menu-item commands for a menu P-object.
// Items carry their id in the action's data, so a menu module can answer
// activations with the id the client chose.
#include "pmenudata.h"

#include <QAction>
#include <QMenu>

#include "pobject.h"
#include "serverlog.h"
#include "serverprotocol.h"

PMenuData::PMenuData(PObject *owner) : owner(owner) {}

PMenuData::~PMenuData() = default;

static QAction *findItem(QMenu *menu, int id) {
    for (QAction *a : menu->actions())
        if (a->data().toInt() == id)
            return a;
    return nullptr;
}

bool PMenuData::handleMenuMessage(int fd, TevoMessage *m) {
    if (m->command != WS_MENU_INSERT_ITEM && m->command != WS_MENU_REMOVE_ITEM &&
        m->command != WS_MENU_CLEAR)
        return false;
    QMenu *menu = qobject_cast<QMenu *>(owner->widget());
    if (!menu) {
        qCDebug(lcServer, "PMenuData: No menu set");
        return true;
    }
    int32_t result = 0;
    if (m->command == WS_MENU_INSERT_ITEM) {
        int id = m->intArg;
        if (id < 0 || findItem(menu, id)) {
            while (findItem(menu, nextId))
                nextId++;
            id = nextId++;
        }
        int size = m->cArg && m->textSize > 0 ? m->textSize : 0;
        QAction *a = menu->addAction(QString::fromUtf8(m->cArg, size));
        a->setData(id);
        result = id;
    } else if (m->command == WS_MENU_REMOVE_ITEM) {
        QAction *a = findItem(menu, m->intArg);
        if (a) {
            menu->removeAction(a);
            delete a;
            result = 1;
        }
    } else {
        menu->clear();
    }
    TevoMessage reply{0, -m->command, m->windowId, result, 0, nullptr};
    owner->sendOutput(fd, &reply);
    return true;
}
