// The standard Help menu over KHelpMenu, with our about box and help seam.
#include "kdeskhelp.h"

#include "kdesk.h"
#include "kmsgbox.h"

#include <KHelpClient>
#include <KHelpMenu>
#include <QAction>
#include <QApplication>
#include <QMenu>

namespace {

std::function<void(const QString &, const QString &)> &invoker() {
    static std::function<void(const QString &, const QString &)> i;
    return i;
}

} // namespace

QMenu *kHelpMenu(QWidget *parent, bool aboutQt, const QString &aboutText) {
    auto *help = new KHelpMenu(parent, aboutText, false);
    QMenu *menu = help->menu();
    // KDE 1's menu had neither bug reports, language switching nor
    // donations; those would also start programs of their own.
    for (KHelpMenu::MenuId id : {KHelpMenu::menuReportBug, KHelpMenu::menuSwitchLanguage, KHelpMenu::menuDonate})
        if (QAction *a = help->action(id))
            a->setVisible(false);
    if (QAction *contents = help->action(KHelpMenu::menuHelpContents)) {
        QObject::disconnect(contents, nullptr, help, nullptr);
        QObject::connect(contents, &QAction::triggered, help, [] { kInvokeHelp(); });
    }
    // Connected, this signal stands in for KHelpMenu's own about box.
    QObject::connect(help, &KHelpMenu::showAboutApplication, parent, [parent, aboutText] {
        kMessage(parent, kTranslate("About") + QLatin1Char(' ') + QCoreApplication::applicationName(), aboutText,
                 KMsgInformation, kTranslate("&OK"));
    });
    if (aboutQt) {
        QAction *qt = menu->addAction(kTranslate("About &Qt..."));
        QObject::connect(qt, &QAction::triggered, qApp, &QApplication::aboutQt);
    }
    return menu;
}

void kInvokeHelp(const QString &anchor, const QString &appName) {
    if (invoker()) {
        invoker()(anchor, appName.isEmpty() ? QCoreApplication::applicationName() : appName);
        return;
    }
    KHelpClient::invokeHelp(anchor, appName);
}

void kSetHelpInvoker(std::function<void(const QString &, const QString &)> i) { invoker() = std::move(i); }
