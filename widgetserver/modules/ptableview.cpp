// wsx-gridview: the table-view P-object, base of list boxes and popup menus.
#include "ptableview.h"

#include <QtDebug>

#include "wsxsupport.h"

// Each level of the P-object chain keeps its own pointer to the wrapped widget: setWidget checks
// the object, stores it, then passes it on to PFrame.
PTableView::PTableView(PObject *parent) : PFrame(parent) {
    tableView = nullptr;
    PTableView::setWidget(nullptr);
}

PTableView::~PTableView() = default;

void PTableView::setWidget(QObject *o) {
    // The check throws on a wrong class, so it must come before the store and the unchecked
    // downcast.
    wsxCheckClass(this, o, "QTableView");
    tableView = static_cast<QWidget *>(o);
    PFrame::setWidget(o);
}

QObject *PTableView::widget() { return tableView; }

void PTableView::messageHandler(int fd, TevoMessage *m) { PFrame::messageHandler(fd, m); }

extern "C" PObject *createWidget(WidgetCreateArgs *args) {
    qWarning("Table View is abstract class, cannot create an object from it!!!");
    auto *p = new PTableView(args->parent);
    return wsxFinishCreate(p, nullptr, args);
}
