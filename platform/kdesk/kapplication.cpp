// The desktop application object.
#include "kapplication.h"

#include "kdesk.h"

#include <pwd.h>
#include <unistd.h>

namespace {

// The one slot for the replacement bell, written by kSetBeepHandler and read by beep() at each
// ring. It is built on first use, so a handler may be set before any application object exists.
std::function<void()> &beepHandler() {
    static std::function<void()> h;
    return h;
}

} // namespace

void kInitApplication(const QString &name) {
    QCoreApplication::setApplicationName(name);
    kSetTranslationDomain(name.toLocal8Bit().constData());
}

KApplication::KApplication(int &argc, char **argv, const QString &name) : QApplication(argc, argv) {
    kInitApplication(name);
}

QString KApplication::localkdedir() {
    const QString kdehome = qEnvironmentVariable("KDEHOME");
    if (!kdehome.isEmpty())
        return kdehome;
    QString home = qEnvironmentVariable("HOME");
    // An unset and an empty $HOME count alike. With no user database entry either, the result is
    // "/.kde".
    if (home.isEmpty()) {
        if (const passwd *pw = getpwuid(getuid()))
            home = QString::fromLocal8Bit(pw->pw_dir);
    }
    return home + QLatin1String("/.kde");
}

void KApplication::beep() {
    if (beepHandler())
        beepHandler()();
    else
        QApplication::beep();
}

void kSetBeepHandler(std::function<void()> handler) { beepHandler() = std::move(handler); }
