// PObject: the widget server's base of every P-object. It keeps the wrapped
// object, the remote widget's id and the controller, and answers the
// commands that every object understands.
#ifndef POBJECT_H
#define POBJECT_H

#include <QObject>
#include <QPointer>

#include "tevoprotocol.h"

class PObject : public QObject {
    Q_OBJECT

public:
    explicit PObject(QObject *parent = nullptr, const char *name = nullptr);
    ~PObject() override;

    virtual void messageHandler(int fd, TevoMessage *m);
    virtual void setWidget(QObject *o = nullptr);
    virtual QObject *widget();
    virtual void setWidgetId(widgetId *id);
    virtual widgetId widgetIden();

    TevoController *controller();

    // Sends a message through the most derived outputMessage signal, for
    // server code that is no QObject of its own (menu data).
    void sendOutput(int fd, TevoMessage *m);

    // Modules store the controller here when their class keeps it.
    TevoController *cntrl = nullptr;
    // The adoption flag: set while this P-object made its object itself and
    // so destroys it with itself; cleared when a module adopts the server's
    // object.
    bool ownWidget = true;

private:
    QPointer<QObject> object;
    widgetId wid{-1, -1};
};

#endif
