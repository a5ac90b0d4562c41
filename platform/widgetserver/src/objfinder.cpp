// objFinder: the widget server's registry of objects.
#include "objfinder.h"

// Keeps weak pointers to objects, announces each new one through inserted, and lists names through
// the global objFind.
objFinder *objFind = nullptr;

objFinder::objFinder(QObject *parent) : QObject(parent) {}

objFinder::~objFinder() {
    if (objFind == this)
        objFind = nullptr;
}

void objFinder::insert(QObject *object) {
    if (!object)
        return;
    // Objects that are gone leave the registry.
    objects.removeAll(QPointer<QObject>());
    // An object already listed ends here, without a second signal.
    for (const QPointer<QObject> &o : objects)
        if (o == object)
            return;
    objects.append(object);
    emit inserted(object);
}

QStringList objFinder::allObjects() {
    QStringList names;
    if (!objFind)
        return names;
    // An object destroyed since the last insert is a null entry here, so it is skipped.
    for (const QPointer<QObject> &o : objFind->objects)
        if (o)
            names.append(o->objectName().isEmpty() ? QStringLiteral("unnamed") : o->objectName());
    return names;
}
