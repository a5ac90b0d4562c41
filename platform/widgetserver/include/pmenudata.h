// PMenuData: the widget server's menu-item support that a popup-menu P-object
// owns; it manages the items of the owner's menu.
#ifndef PMENUDATA_H
#define PMENUDATA_H

#include "tevoprotocol.h"

class PObject;

class PMenuData {
public:
    explicit PMenuData(PObject *owner);
    virtual ~PMenuData();

    // True when the command was a menu command and has been answered.
    virtual bool handleMenuMessage(int fd, TevoMessage *m);

private:
    PObject *owner;
    int nextId = 0;
};

#endif
