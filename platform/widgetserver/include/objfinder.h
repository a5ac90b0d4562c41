// objFinder: the widget server's registry of named objects that clients may
// look up; objFind is the one registry of the process.
#ifndef OBJFINDER_H
#define OBJFINDER_H

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

class objFinder : public QObject {
    Q_OBJECT

public:
    explicit objFinder(QObject *parent = nullptr);
    ~objFinder() override;

    // Registers an object (once) and announces it through inserted().
    void insert(QObject *object);
    // The names of every registered object still alive, in registration
    // order; "unnamed" for an object without a name.
    static QStringList allObjects();

signals:
    void inserted(QObject *object);

private:
    QList<QPointer<QObject>> objects;
};

extern objFinder *objFind;

#endif
