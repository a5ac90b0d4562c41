// PButton: the widget server's button commands and click event.
#include "pbutton.h"

#include <QByteArray>
#include <cstring>
#include <memory>

#include "serverlog.h"
#include "serverprotocol.h"
#include "tevoerrors.h"

// Wraps a QAbstractButton: it answers the set-text command itself, hands other commands down to
// PWidget, and turns clicks into events. setWidget comes first, as it stores the button and
// connects its clicks.
PButton::PButton(PObject *parent, const char *name) : PWidget(parent, name) {}

PButton::~PButton() = default;

void PButton::setWidget(QObject *o) {
    if (o && !o->inherits("QAbstractButton"))
        throw errorInvalidSet{o, metaObject()->className()};
    // Without this, a replaced button would go on reporting clicks, and one set twice would report
    // each click twice.
    if (button)
        disconnect(button, nullptr, this, nullptr);
    button = static_cast<QAbstractButton *>(o);
    if (button)
        connect(button, &QAbstractButton::clicked, this, &PButton::buttonClicked);
    PWidget::setWidget(o);
}

QObject *PButton::widget() { return button; }

void PButton::messageHandler(int fd, TevoMessage *m) {
    traceMessage("PButton", fd, m);
    if (m->command != WS_BUTTON_SET_TEXT) {
        PWidget::messageHandler(fd, m);
        return;
    }
    if (!button) {
        qCDebug(lcServer, "PButton: No Widget set");
        return;
    }
    // Null text or a size of zero or less gives an empty label.
    int size = m->cArg && m->textSize > 0 ? m->textSize : 0;
    button->setText(QString::fromUtf8(m->cArg, size));
    QByteArray now = button->text().toUtf8();
    std::unique_ptr<char[]> text(new char[now.size() + 1]);
    // The terminating null is copied but not counted in the reply: "OK" copies 3 bytes and sends
    // size 2.
    std::memcpy(text.get(), now.constData(), now.size() + 1);
    TevoMessage reply{0, -m->command, m->windowId, 0, int32_t(now.size()), text.get()};
    sendOutput(fd, &reply);
}

void PButton::buttonClicked() {
    widgetId id = widgetIden();
    TevoMessage event{0, WS_BUTTON_CLICKED, id.windowId, 0, 0, nullptr};
    sendOutput(id.fd, &event);
}
