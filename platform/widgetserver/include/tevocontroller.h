// TevoController: the widget server's registry of P-objects by client
// connection and window id, and the point where every message a P-object
// emits leaves for its connection.
#ifndef TEVOCONTROLLER_H
#define TEVOCONTROLLER_H

#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <utility>

#include "tevoprotocol.h"

class PObject;
class PWidget;

class TevoController : public QObject {
    Q_OBJECT

public:
    using Transport = std::function<void(int fd, const TevoMessage &m)>;

    explicit TevoController(QObject *parent = nullptr);
    ~TevoController() override;

    // The PWidget registered for that connection and window id, or null.
    PWidget *id2pwidget(widgetId *id);
    PObject *find(int fd, int windowId) const;

    // Registers a P-object under its widgetIden() and routes every
    // outputMessage signal of its class chain to the transport.
    void registerObject(PObject *object);
    void setTransport(Transport t) { transport = std::move(t); }

private slots:
    void transmit(int fd, TevoMessage *m);
    void objectGone(QObject *object);

private:
    std::map<std::pair<int, int>, QPointer<PObject>> registry;
    Transport transport;
};

#endif
