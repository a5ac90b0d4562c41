// Configuration, translation, icon and file-chooser helpers of the desktop
// layer.
#include "kdesk.h"

#include <KAcceleratorManager>
#include <KLocalizedString>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

// The application's configuration, what it was opened from, and those put
// aside after a failed write. KConfig (Frameworks 5.103) leaves its file
// lock's mutex held when the lock cannot be made (a full disk): every
// later sync of that object, its destructor's included, would wait for
// ever. Such an object is never synced or destroyed again: it is kept,
// clean, for the rest of the process, and a new one reads the file.
struct AppConfig {
    std::unique_ptr<KConfig> config;
    QString file;
    KConfig::OpenFlags flags = KConfig::FullConfig;
    std::vector<KConfig *> spent;
};

AppConfig &appConfig() {
    static AppConfig *app = new AppConfig;
    return *app;
}

// The name KConfig opens: the file named, else the application's own.
QString configName(const AppConfig &app) { return app.file.isEmpty() ? KConfig::mainConfigName() : app.file; }

// Control characters of a name shown in a message or on a terminal,
// written out ("\n", "\x1b") so that they can neither break nor steer it.
QString escaped(const QString &text) {
    QString out;
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\t'))
            out += QLatin1String("\\t");
        else if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// Why the file cannot be written, as the system says it; empty when no
// reason shows.
QString writeProblem(const QString &path) {
    const QFileInfo info(path);
    QString dir = info.absolutePath();
    while (!QFileInfo(dir).isDir() && QFileInfo(dir).absolutePath() != dir)
        dir = QFileInfo(dir).absolutePath();
    const QByteArray d = QFile::encodeName(dir);
    struct statvfs disk;
    const bool known = ::statvfs(d.constData(), &disk) == 0;
    int err = 0;
    if (known && (disk.f_flag & ST_RDONLY))
        err = EROFS;
    else if (info.exists() && ::access(QFile::encodeName(path).constData(), W_OK) != 0)
        err = errno;
    else if (::access(d.constData(), W_OK) != 0)
        err = errno;
    else if (known && disk.f_bavail == 0)
        err = ENOSPC;
    return err ? QString::fromLocal8Bit(std::strerror(err)) : QString();
}

// The stand-ins tests put in place of the three dialogs.
KFileChooser &chooserFor(KFileRequest::Kind kind) {
    static KFileChooser choosers[3];
    return choosers[kind];
}

QString choose(const KFileRequest &request) {
    if (const KFileChooser &standIn = chooserFor(request.kind))
        return standIn(request);
    switch (request.kind) {
    case KFileRequest::OpenFile:
        return QFileDialog::getOpenFileName(request.parent, QString(), request.start, request.filter);
    case KFileRequest::SaveFile:
        return QFileDialog::getSaveFileName(request.parent, QString(), request.start, request.filter);
    case KFileRequest::Directory:
        return QFileDialog::getExistingDirectory(request.parent, QString(), request.start);
    }
    return QString();
}

} // namespace

KConfig *kAppConfig() {
    AppConfig &app = appConfig();
    if (!app.config) {
        // A named pipe or a device in the file's place is never opened:
        // KConfig's read would wait on a pipe for a writer for ever. The
        // settings are then the defaults, held in memory, and a write fails.
        const QFileInfo file(kAppConfigPath());
        if (file.exists() && !file.isFile())
            app.config = std::make_unique<KConfig>(QString(), KConfig::SimpleConfig);
        else
            app.config = std::make_unique<KConfig>(configName(app), app.flags);
    }
    return app.config.get();
}

void kSetAppConfigFile(const QString &file, KConfig::OpenFlags flags) {
    AppConfig &app = appConfig();
    app.config.reset();
    app.file = file;
    app.flags = file.isEmpty() ? KConfig::FullConfig : flags;
}

QString kAppConfigPath() {
    const QString name = configName(appConfig());
    if (QDir::isAbsolutePath(name))
        return name;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') + name;
}

bool kSyncAppConfig() {
    AppConfig &app = appConfig();
    KConfig *config = kAppConfig();
    const bool changed = config->isDirty();
    // What is in the file's place must be a file: KConfig reads it again
    // before it writes (see kAppConfig).
    const QFileInfo file(kAppConfigPath());
    const bool inPlace = !changed || !file.exists() || file.isFile();
    // Changes to a file that did not exist, and still does not, were not
    // written: KConfig then takes the empty new file it could not fill for
    // one with nothing to hold, and answers that all went well.
    if (inPlace && config->sync() && (!changed || QFileInfo(kAppConfigPath()).isFile()))
        return true;
    config->markAsClean();
    app.spent.push_back(app.config.release());
    return false;
}

QString kAppConfigNotSaved() {
    const QString path = kAppConfigPath();
    const QString why = writeProblem(path);
    QString text = kTranslate("The settings were not saved.") + QLatin1Char('\n');
    if (why.isEmpty())
        text += kFormat(kTranslate("%s cannot be written."), {escaped(path)});
    else
        text += kFormat(QStringLiteral("%s: %s"), {escaped(path), why});
    return text + QLatin1Char('\n') + kTranslate("The file keeps the settings it held before.");
}

QString kReadEntry(const KConfigGroup &group, const char *key, const QString &def) {
    return group.hasKey(key) ? group.readEntry(key, QString()) : def;
}

bool kReadBoolEntry(const KConfigGroup &group, const char *key, bool def) {
    if (!group.hasKey(key))
        return def;
    QString v = group.readEntry(key, QString()).trimmed().toLower();
    return v == QLatin1String("true") || v == QLatin1String("on") || v == QLatin1String("yes") ||
           v == QLatin1String("1");
}

bool kTextIsNumber(const QString &text) {
    const QString t = text.trimmed();
    const int first = t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+')) ? 1 : 0;
    if (t.size() == first)
        return false;
    for (int i = first; i < t.size(); i++)
        if (t[i] < QLatin1Char('0') || t[i] > QLatin1Char('9'))
            return false;
    return true;
}

int kTextToInt(const QString &text) {
    if (!kTextIsNumber(text))
        return 0;
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (ok)
        return v;
    // A number too large for an int stands at its edge: read as 0, a long
    // wait would become none.
    return text.trimmed().startsWith(QLatin1Char('-')) ? INT_MIN : INT_MAX;
}

int kReadNumEntry(const KConfigGroup &group, const char *key, int def) {
    if (!group.hasKey(key))
        return def;
    return kTextToInt(group.readEntry(key, QString()));
}

void kSetTranslationDomain(const char *domain) {
    KLocalizedString::setApplicationDomain(domain);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    KLocalizedString::insertQtDomain(domain);
#pragma GCC diagnostic pop
}

QString kTranslate(const char *text) {
    // KI18n's own i18n() fills "%1"-style placeholders and complains about
    // missing arguments; the catalogue lookup below takes the text as it is.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    QString t = KLocalizedString::translateQt(nullptr, text, nullptr, -1);
#pragma GCC diagnostic pop
    return t.isEmpty() ? QString::fromUtf8(text) : t;
}

QString kFormat(const QString &format, const QVariantList &args) {
    QString out;
    int next = 0;
    for (int i = 0; i < format.size(); i++) {
        QChar c = format[i];
        if (c != QLatin1Char('%') || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        if (format[i + 1] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            i++;
            continue;
        }
        int j = i + 1;
        QChar fill = QLatin1Char(' ');
        if (format[j] == QLatin1Char('0')) {
            fill = QLatin1Char('0');
            j++;
        }
        int width = 0;
        while (j < format.size() && format[j].isDigit() && width < 100)
            width = width * 10 + format[j++].digitValue();
        if (j >= format.size() || next >= args.size() ||
            (format[j] != QLatin1Char('d') && format[j] != QLatin1Char('s'))) {
            out += c;
            continue;
        }
        QString value = format[j] == QLatin1Char('d') ? QString::number(args[next].toLongLong())
                                                      : args[next].toString();
        next++;
        out += value.rightJustified(width, fill);
        i = j;
    }
    return out;
}

QStringList kIconSearchPath() {
    QStringList dirs;
    const QString extra = qEnvironmentVariable("KDESK_ICON_PATH");
    for (const QString &d : extra.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        dirs << d;
    const QString app = QCoreApplication::applicationName();
    for (const QString &base : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        if (!app.isEmpty())
            dirs << base + QLatin1Char('/') + app + QLatin1String("/pics");
        dirs << base + QLatin1String("/icons") << base + QLatin1String("/pixmaps");
    }
    // Last, the copies built into the program: it shows its pictures from
    // the build tree, or from any prefix it was installed to.
    if (!app.isEmpty())
        dirs << QLatin1String(":/") + app + QLatin1String("/pics");
    return dirs;
}

QString kIconFile(const QString &name) {
    if (name.isEmpty())
        return QString();
    if (QDir::isAbsolutePath(name))
        return QFileInfo(name).isFile() ? name : QString();
    for (const QString &dir : kIconSearchPath()) {
        QString path = dir + QLatin1Char('/') + name;
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

QPixmap kLoadIcon(const QString &name) {
    QString file = kIconFile(name);
    return file.isEmpty() ? QPixmap() : QPixmap(file);
}

void kKeepAccelerators(QWidget *window) { KAcceleratorManager::setNoAccel(window); }

QString kGetOpenFileName(const QString &start, const QString &filter, QWidget *parent) {
    return choose({KFileRequest::OpenFile, start, filter, parent});
}

QString kGetSaveFileName(const QString &start, const QString &filter, QWidget *parent) {
    return choose({KFileRequest::SaveFile, start, filter, parent});
}

QString kGetExistingDirectory(const QString &start, QWidget *parent) {
    return choose({KFileRequest::Directory, start, QString(), parent});
}

void kSetOpenFileChooser(KFileChooser chooser) { chooserFor(KFileRequest::OpenFile) = std::move(chooser); }

void kSetSaveFileChooser(KFileChooser chooser) { chooserFor(KFileRequest::SaveFile) = std::move(chooser); }

void kSetDirectoryChooser(KFileChooser chooser) { chooserFor(KFileRequest::Directory) = std::move(chooser); }
