// The message box over KF5's KMessageBox, with the caller's button texts.
#include "kmsgbox.h"

#include "kdesk.h"

#include <KMessageBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

namespace {

std::function<int(const KMessage &)> &handler() {
    static std::function<int(const KMessage &)> h;
    return h;
}

QMessageBox::Icon iconOf(int kind) {
    switch (kind) {
    case KMsgExclamation:
        return QMessageBox::Warning;
    case KMsgStop:
        return QMessageBox::Critical;
    case KMsgQuestion:
        return QMessageBox::Question;
    default:
        return QMessageBox::Information;
    }
}

// KMessageBox answers with the standard button pressed: the caller's
// buttons wear these, in order, and take the caller's texts.
const QDialogButtonBox::StandardButton buttonCodes[] = {QDialogButtonBox::Yes, QDialogButtonBox::No,
                                                        QDialogButtonBox::Cancel, QDialogButtonBox::Ignore};

} // namespace

int kMessageBox(QWidget *parent, const QString &caption, const QString &text, int kind, const QStringList &buttons) {
    const QStringList texts = buttons.isEmpty() ? QStringList{QStringLiteral("&OK")} : buttons.mid(0, 4);
    if (handler())
        return handler()({parent, caption, text, kind, texts});

    auto *dialog = new QDialog(parent);
    dialog->setWindowTitle(caption);
    dialog->setObjectName(QStringLiteral("KMsgBox"));
    // The buttons wear the caller's texts as given: the accelerator manager
    // would give "OK" a letter once the box is active.
    kKeepAccelerators(dialog);
    auto *box = new QDialogButtonBox(dialog);
    for (int i = 0; i < texts.size(); i++) {
        QPushButton *b = box->addButton(buttonCodes[i]);
        b->setText(texts[i]);
        b->setDefault(i == 0);
    }
    // Closing the box (Escape, the window's close button) is no button:
    // KMessageBox then answers with the button of the reject role, or none.
    const QDialogButtonBox::StandardButton pressed =
        KMessageBox::createKMessageBox(dialog, box, iconOf(kind), text, QStringList(), QString(), nullptr,
                                       KMessageBox::Options());
    for (int i = 0; i < texts.size(); i++)
        if (pressed == buttonCodes[i])
            return i + 1;
    return 0;
}

void kMessage(QWidget *parent, const QString &caption, const QString &text, int kind, const QString &button) {
    kMessageBox(parent, caption, text, kind, {button});
}

bool kYesNo(QWidget *parent, const QString &caption, const QString &text, const QString &yes, const QString &no) {
    return kMessageBox(parent, caption, text, KMsgQuestion, {yes, no}) == 1;
}

void kSetMessageBoxHandler(std::function<int(const KMessage &)> h) { handler() = std::move(h); }
