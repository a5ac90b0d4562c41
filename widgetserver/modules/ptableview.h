// PTableView: the P-object of Qt 1's abstract table view (module
// wsx-gridview); it exists as the base of the list-box and popup-menu
// P-objects and wraps no widget of its own making.
#ifndef PTABLEVIEW_H
#define PTABLEVIEW_H

#include <QPointer>
#include <QWidget>

#include "pframe.h"

class PTableView : public PFrame {
    Q_OBJECT

public:
    explicit PTableView(PObject *parent = nullptr);
    ~PTableView() override;

    void messageHandler(int fd, TevoMessage *m) override;
    void setWidget(QObject *o = nullptr) override;
    QObject *widget() override;

signals:
    void outputMessage(int fd, TevoMessage *m);

private:
    // Qt 5 has no one class below QWidget that its list views and menus
    // share, as Qt 1's table view was for its list boxes and popup menus.
    QPointer<QWidget> tableView;
};

#endif
