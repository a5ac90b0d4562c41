// wsx-clickkey: push buttons for remote clients.
#include "ppushbutton.h"

#include "wsxsupport.h"

// Ties a QPushButton to its client: createWidget makes the button and passes it to
// wsxFinishCreate, and every command goes on to PButton.
PPushButton::PPushButton(PObject *parent) : PButton(parent) {
    pushButton = nullptr;
    PPushButton::setWidget(nullptr);
}

PPushButton::~PPushButton() = default;

void PPushButton::setWidget(QObject *o) {
    // The static_cast below checks nothing at run time, so the class check comes first.
    wsxCheckClass(this, o, "QPushButton");
    pushButton = static_cast<QPushButton *>(o);
    PButton::setWidget(o);
}

QObject *PPushButton::widget() { return pushButton; }

void PPushButton::messageHandler(int fd, TevoMessage *m) { PButton::messageHandler(fd, m); }

extern "C" PObject *createWidget(WidgetCreateArgs *args) {
    auto *p = new PPushButton(args->parent);
    auto *b = new QPushButton(wsxParentWidget(args));
    return wsxFinishCreate(p, b, args);
}
