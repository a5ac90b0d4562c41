// The program's start: the application, the reaper, the first window, the
// file of the command line, and the end when the last window goes.
#include "children.h"
#include "kfoliowin.h"

#include "kapplication.h"
#include "standard_descriptors.h"

#include <QDir>
#include <QFile>

namespace {

bool isSchemeChar(char c, bool first) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return letter || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = char(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

} // namespace

KFolioUI::KFolioUI() {
    const QString caption = QCoreApplication::applicationName();
    setWindowTitle(caption);
    first = new KFolioWin(" ");
    first->setWindowTitle(caption);
}

QByteArray startTarget(int argc, char **argv, const QByteArray &currentDir) {
    for (int i = 1; i < argc; i++) {
        const QByteArray arg(argv[i]);
        if (arg.startsWith('-'))
            continue;
        if (arg.contains(':') || arg.startsWith('/'))
            return arg;
        return currentDir + '/' + arg;
    }
    return QByteArray();
}

QByteArray urlPath(const QByteArray &url) {
    // "scheme:" with a scheme of the usual letters; anything else is a path.
    int colon = url.indexOf(':');
    bool scheme = colon > 0;
    for (int i = 0; scheme && i < colon; i++)
        scheme = isSchemeChar(url[i], i == 0);
    if (!scheme)
        return url;
    QByteArray rest = url.mid(colon + 1);
    if (rest.startsWith("//")) {
        const int slash = rest.indexOf('/', 2);
        rest = slash < 0 ? QByteArray("/") : rest.mid(slash);
    }
    // The query and the fragment are no part of the path.
    for (int i = 0; i < rest.size(); i++)
        if (rest[i] == '?' || rest[i] == '#')
            return rest.left(i);
    return rest;
}

QByteArray urlDecodePath(const QByteArray &path) {
    QByteArray out;
    for (int i = 0; i < path.size(); i++) {
        if (path[i] == '%' && i + 2 < path.size() && hexValue(path[i + 1]) >= 0 && hexValue(path[i + 2]) >= 0) {
            out += char(hexValue(path[i + 1]) * 16 + hexValue(path[i + 2]));
            i += 2;
        } else {
            out += path[i];
        }
    }
    return out;
}

int kfolioMain(int argc, char **argv) {
    qn::holdStandardDescriptors();
    KApplication app(argc, argv, QStringLiteral("kfolio"));
    installReaper();
    // The program ends through quitAll, when its last window goes.
    QApplication::setQuitOnLastWindowClosed(false);
    KFolioUI ui;

    const QByteArray target = startTarget(argc, argv, QFile::encodeName(QDir::currentPath()));
    if (!target.isNull()) {
        KFolioWin *w = ui.firstWindow();
        const QByteArray path = urlPath(target);
        w->launchPlayer(path);
        FileNameSet(w->fnamChunk(), path.constData());
    }

    // Received by the first window, or by the first still there.
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, [] {
        if (!windowList.isEmpty())
            windowList.first()->quitAll();
    });
    const int status = app.exec();
    // Windows still there stop their players and let go of their connections.
    while (!windowList.isEmpty())
        delete windowList.first();
    return status;
}
