// PObjFinder: the P-object through which a client lists the objects of the
// server's registry and hears of each one registered later. The server
// declares the class and owns its meta object (with its signal) and virtual
// table; the object-finder module (wsx-seeker) defines its constructor,
// destructor, messageHandler, setWidget, widget and newObject.
#ifndef POBJFINDER_H
#define POBJFINDER_H

#include "pobject.h"

class PObjFinder : public PObject {
    Q_OBJECT

public:
    explicit PObjFinder(PObject *parent = nullptr);
    ~PObjFinder() override;

    void messageHandler(int fd, TevoMessage *m) override;
    void setWidget(QObject *o = nullptr) override;
    QObject *widget() override;

public slots:
    void newObject(QObject *object);

signals:
    void outputMessage(int fd, TevoMessage *m);
};

#endif
