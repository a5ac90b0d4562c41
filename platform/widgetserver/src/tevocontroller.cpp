// TevoController: registry of P-objects and the transport of their messages.
#include "tevocontroller.h"

#include <QMetaMethod>

#include "pwidget.h"

TevoController::TevoController(QObject *parent) : QObject(parent) {}

TevoController::~TevoController() = default;

PObject *TevoController::find(int fd, int windowId) const {
    auto it = registry.find({fd, windowId});
    return it == registry.end() ? nullptr : it->second.data();
}

PWidget *TevoController::id2pwidget(widgetId *id) {
    if (!id)
        return nullptr;
    return qobject_cast<PWidget *>(find(id->fd, id->windowId));
}

void TevoController::registerObject(PObject *object) {
    widgetId id = object->widgetIden();
    registry[{id.fd, id.windowId}] = object;
    connect(object, &QObject::destroyed, this, &TevoController::objectGone);

    // Every class of a module chain may declare its own outputMessage, and
    // each level's code emits its own: listen to all of them, once each.
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("transmit(int,TevoMessage*)"));
    for (const QMetaObject *meta = object->metaObject(); meta; meta = meta->superClass()) {
        for (int i = meta->methodOffset(); i < meta->methodCount(); i++) {
            QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal &&
                method.methodSignature() == "outputMessage(int,TevoMessage*)")
                connect(object, method, this, slot, Qt::UniqueConnection);
        }
    }
}

void TevoController::transmit(int fd, TevoMessage *m) {
    if (transport && m)
        transport(fd, *m);
}

void TevoController::objectGone(QObject *object) {
    for (auto it = registry.begin(); it != registry.end();) {
        if (!it->second || it->second.data() == object)
            it = registry.erase(it);
        else
            ++it;
    }
}
