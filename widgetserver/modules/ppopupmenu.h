// PPopupMenu: the P-object of a popup menu (module wsx-ctxchoice). Its items
// are the server's affair (PMenuData); the client pops it up at the pointer
// and hears which item was chosen.
#ifndef PPOPUPMENU_H
#define PPOPUPMENU_H

#include <QMenu>
#include <QPointer>
#include <memory>

#include "pmenudata.h"
#include "ptableview.h"
#include "wsxsupport.h"

class PPopupMenu : public PTableView {
    Q_OBJECT

public:
    explicit PPopupMenu(PObject *parent = nullptr);
    ~PPopupMenu() override;

    void messageHandler(int fd, TevoMessage *m) override;
    void setWidget(QObject *o = nullptr) override;
    QObject *widget() override;

public slots:
    void got_activated(int id);

signals:
    void outputMessage(int fd, TevoMessage *m);
    void widgetDestroyed(widgetId id);

private:
    TevoOutgoing popupAtCursor(const TevoMessage *m);

    static const WsxCommand<PPopupMenu> commands[];
    // Qt 1's popup menu is Qt 5's QMenu.
    QPointer<QMenu> menu;
    std::unique_ptr<PMenuData> menuData;
};

#endif
