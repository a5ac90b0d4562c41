// The desktop's message box, as the KDE 1 programs called it: a modal box
// with a caption, a text, a kind that picks its icon, and the caller's own
// button texts; it answers which button was pressed. Drawn by KF5's
// KMessageBox. Tests put a stand-in in place of the box through
// kSetMessageBoxHandler, which sees every request and chooses the answer.
#ifndef QN_PLATFORM_KMSGBOX_H
#define QN_PLATFORM_KMSGBOX_H

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// The kinds of box, with KDE 1's numbers.
enum KMsgBoxKind { KMsgInformation = 1, KMsgExclamation = 2, KMsgStop = 4, KMsgQuestion = 8 };

struct KMessage {
    QWidget *parent;
    QString caption;
    QString text;
    int kind;
    QStringList buttons;
};

// Shows the box with one to four buttons (the first is the default; each
// wears its text as given, letters and all) and returns the number of the
// button pressed, from 1; 0 when the box was closed without one.
int kMessageBox(QWidget *parent, const QString &caption, const QString &text, int kind,
                const QStringList &buttons);
// A box with one button.
void kMessage(QWidget *parent, const QString &caption, const QString &text, int kind = KMsgInformation,
              const QString &button = QStringLiteral("&OK"));
// A question with a yes and a no button; true for yes.
bool kYesNo(QWidget *parent, const QString &caption, const QString &text, const QString &yes = QStringLiteral("&Yes"),
            const QString &no = QStringLiteral("&No"));

// The handler answers instead of a box being shown (an empty function
// restores the box).
void kSetMessageBoxHandler(std::function<int(const KMessage &)> handler);

#endif
