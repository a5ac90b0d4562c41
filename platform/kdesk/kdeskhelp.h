// The desktop's standard Help menu, as KDE 1's getHelpMenu gave it, over
// KF5's KHelpMenu: "Contents" opens the application's help, "About <name>"
// shows the application's about text in the message box, "About KDE" the
// desktop's own, and on request "About Qt". Opening the help goes through
// kInvokeHelp, which tests replace so that no browser is started.
#ifndef QN_PLATFORM_KDESKHELP_H
#define QN_PLATFORM_KDESKHELP_H

#include <QString>
#include <functional>

class QMenu;
class QWidget;

// The menu, owned by parent. The about box's caption is "About " and the
// application's name; its one button is "&OK".
QMenu *kHelpMenu(QWidget *parent, bool aboutQt, const QString &aboutText);

// Shows the help of the application (appName, or this application's name),
// at anchor when one is given.
void kInvokeHelp(const QString &anchor = QString(), const QString &appName = QString());
// The invoker is called instead of the help browser (an empty function
// restores the browser).
void kSetHelpInvoker(std::function<void(const QString &anchor, const QString &appName)> invoker);

#endif
