// wsx-seeker: the object finder, through which a client lists the objects
// of the server's registry and hears of each one registered later. The
// class, its meta object and its virtual table are the server's
// (pobjfinder.h); this module carries the code of its members.
#include "pobjfinder.h"

#include "objfinder.h"
#include "wsxsupport.h"

PObjFinder::PObjFinder(PObject *parent) : PObject(parent, nullptr) {
    PObject::setWidget(nullptr);
    if (objFind)
        connect(objFind, &objFinder::inserted, this, &PObjFinder::newObject);
}

PObjFinder::~PObjFinder() = default;

void PObjFinder::setWidget(QObject *o) { PObject::setWidget(o); }

QObject *PObjFinder::widget() { return nullptr; }

void PObjFinder::messageHandler(int fd, TevoMessage *m) {
    if (m->command != WS_OBJFINDER_LIST_ALL) {
        PObject::messageHandler(fd, m);
        return;
    }
    QByteArray names;
    for (const QString &name : objFinder::allObjects())
        names += wsxBytes(name) + '\n';
    TevoOutgoing reply = TevoOutgoing::reply(m, 0, names);
    emit outputMessage(fd, reply.message());
}

void PObjFinder::newObject(QObject *object) {
    if (!object)
        return;
    QByteArray text = QByteArray(object->metaObject()->className()) + "::" +
                      (object->objectName().isEmpty() ? QByteArray("unnamed") : wsxBytes(object->objectName()));
    wsxSendEvent(this, WS_OBJFINDER_NEW_OBJECT, 0, &text);
}

extern "C" PObject *createWidget(WidgetCreateArgs *args) {
    auto *p = new PObjFinder(args->parent);
    wsxFinishCreate(p, nullptr, args);
    p->cntrl = args->controller;
    return p;
}
