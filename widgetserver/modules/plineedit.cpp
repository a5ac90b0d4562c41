// wsx-textfield: one-line text fields for remote clients: maximum length,
// echo mode and text, with an event for every change and for Return.
#include "plineedit.h"

#include <QtDebug>
#include <cstring>

const WsxCommand<PLineEdit> PLineEdit::commands[] = {
    {WS_LINEEDIT_SET_MAX_LENGTH, &PLineEdit::setMaxLength},
    {WS_LINEEDIT_SET_ECHO_MODE, &PLineEdit::setEchoMode},
    {WS_LINEEDIT_SET_TEXT, &PLineEdit::setText},
    {WS_LINEEDIT_GET_TEXT, &PLineEdit::getText},
};

PLineEdit::PLineEdit(PObject *parent) : PWidget(parent) {
    lineEdit = nullptr;
    PLineEdit::setWidget(nullptr);
}

PLineEdit::~PLineEdit() = default;

void PLineEdit::setWidget(QObject *o) {
    wsxCheckClass(this, o, "QLineEdit");
    if (lineEdit)
        disconnect(lineEdit, nullptr, this, nullptr);
    lineEdit = static_cast<QLineEdit *>(o);
    if (lineEdit) {
        // Qt 1 handed the new text over as a C string: the client gets the
        // text's bytes.
        connect(lineEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
            QByteArray bytes = wsxBytes(text);
            updateText(bytes.constData());
        });
        connect(lineEdit, &QLineEdit::returnPressed, this, &PLineEdit::returnPress);
    }
    PWidget::setWidget(o);
}

QObject *PLineEdit::widget() { return lineEdit; }

void PLineEdit::messageHandler(int fd, TevoMessage *m) {
    if (!wsxDispatch(this, commands, fd, m, [this] { return wsxWidgetSet(lineEdit, "PLineEdit"); }))
        PWidget::messageHandler(fd, m);
}

TevoOutgoing PLineEdit::setMaxLength(const TevoMessage *m) {
    lineEdit->setMaxLength(m->intArg);
    return TevoOutgoing::reply(m, lineEdit->maxLength());
}

TevoOutgoing PLineEdit::setEchoMode(const TevoMessage *m) {
    // A mode Qt does not have would be stored as it came and then read back
    // as garbage: the mode in force stays.
    switch (m->intArg) {
    case QLineEdit::Normal:
    case QLineEdit::NoEcho:
    case QLineEdit::Password:
    case QLineEdit::PasswordEchoOnEdit:
        lineEdit->setEchoMode(QLineEdit::EchoMode(m->intArg));
        break;
    default:
        break;
    }
    return TevoOutgoing::reply(m, lineEdit->echoMode());
}

TevoOutgoing PLineEdit::setText(const TevoMessage *m) {
    // The client's text is read no further than its size says and, as the C
    // string it was, ends at a NUL; what could steer a terminal is escaped.
    const int32_t shown = m->cArg && m->textSize > 0 ? int32_t(strnlen(m->cArg, size_t(m->textSize))) : 0;
    qDebug("TevoLine Edit: Got: %s", wsxPrintable(m->cArg, shown).constData());
    lineEdit->setText(wsxText(m));
    return TevoOutgoing::reply(m, 0, wsxBytes(lineEdit->text()));
}

TevoOutgoing PLineEdit::getText(const TevoMessage *m) { return TevoOutgoing::reply(m, 0, wsxBytes(lineEdit->text())); }

void PLineEdit::updateText(const char *text) {
    const QByteArray now(text ? text : "");
    wsxSendEvent(this, -WS_LINEEDIT_GET_TEXT, 0, &now);
}

void PLineEdit::returnPress() { wsxSendEvent(this, WS_LINEEDIT_RETURN_PRESSED, 0); }

extern "C" PObject *createWidget(WidgetCreateArgs *args) {
    auto *p = new PLineEdit(args->parent);
    return wsxFinishCreate(p, new QLineEdit(wsxParentWidget(args)), args);
}
