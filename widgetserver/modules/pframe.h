// PFrame: the P-object of a frame (module wsx-border), and the base of the
// table-view P-object.
#ifndef PFRAME_H
#define PFRAME_H

#include <QPointer>
#include <QWidget>

#include "pwidget.h"

class PFrame : public PWidget {
    Q_OBJECT

public:
    explicit PFrame(PObject *parent = nullptr);
    ~PFrame() override;

    void messageHandler(int fd, TevoMessage *m) override;
    void setWidget(QObject *o = nullptr) override;
    QObject *widget() override;

signals:
    void outputMessage(int fd, TevoMessage *m);

private:
    // A QFrame, or for a popup-menu P-object built on this class Qt 5's
    // QMenu, which is no longer a frame. Guarded: an adopted widget may be
    // destroyed by its owner while this P-object lives.
    QPointer<QWidget> frame;
};

#endif
