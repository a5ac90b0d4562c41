// The daemon's lock, its start-up and the panel's control of it.
#include "daemon.h"

#include "batteryconfig.h"
#include "batterywarning.h"
#include "kapplication.h"
#include "kbattery.h"
#include "kvoltclock.h"
#include "laptopsettings.h"
#include "powerconfig.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const int lockTries = 10;

void makeLevel(const QString &dir) {
    const QByteArray path = QFile::encodeName(dir);
    if (::access(path.constData(), F_OK) != 0) {
        ::mkdir(path.constData(), 0700);
        ::chmod(path.constData(), 0700);
    }
}

void reapEndedChildren() {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// A live process: the signal-0 test.
bool alive(int pid) { return pid > 1 && ::kill(pid, 0) == 0; }

} // namespace

QString lockDirectory() {
    // "share" is made too when missing: without it no level below could be.
    QString dir = KApplication::localkdedir();
    QDir().mkpath(dir);
    for (const char *level : {"/share", "/apps", "/kvoltline"}) {
        dir += QLatin1String(level);
        makeLevel(dir);
    }
    return dir + QLatin1Char('/');
}

QString lockFilePath() { return lockDirectory() + QLatin1String("daemon_lock"); }

int readLockNumber(const QString &path, bool *opened) {
    // A lock that is not a regular file is none: its open could wait.
    const int fd = openRegularFile(QFile::encodeName(path).constData());
    if (opened)
        *opened = fd >= 0;
    if (fd < 0)
        return 0;
    char text[19];
    const ssize_t n = ::read(fd, text, sizeof text);
    ::close(fd);
    return lockNumber(QByteArray(text, n > 0 ? static_cast<int>(n) : 0));
}

int lockNumber(const QByteArray &text) {
    const QByteArray terminated = text.left(19);  // a copy that ends in a NUL
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(terminated.constData(), &end, 10);
    // A number no process can have counts as none: cut to an int, it could
    // name every process at once (-1) or a process group.
    if (end == terminated.constData() || errno == ERANGE || v > INT_MAX || v < INT_MIN)
        return 0;
    return static_cast<int>(v);
}

bool isBatteryDaemon(pid_t pid) {
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> args = cmdline.readAll().split('\0');
    if (args.isEmpty())
        return false;
    const QByteArray program = args.first().mid(args.first().lastIndexOf('/') + 1);
    return program == kvoltlineAppName && args.contains("-daemon");
}

void daemonMain(int argc, char **argv) {
    const QString dir = lockDirectory();
    const QByteArray lock = QFile::encodeName(dir + QLatin1String("daemon_lock"));
    const std::string text = std::to_string(::getpid());
    const QByteArray temp = QFile::encodeName(dir) + "daemon_lock_" + QByteArray::fromStdString(text);

    ::unlink(temp.constData());
    const int fd = ::open(temp.constData(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW, 0777);
    if (fd < 0) {
        std::fprintf(stderr, "kvoltline: cannot create %s: %s\n", temp.constData(), std::strerror(errno));
        std::exit(1);
    }
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (::close(fd) != 0 || !written) {
        const int err = errno;
        // Gone before anything is said: a reader of the message that has
        // gone away ends the process at the write.
        ::unlink(temp.constData());
        std::fprintf(stderr, "kvoltline: cannot write %s: %s\n", temp.constData(), std::strerror(err));
        std::exit(1);
    }

    bool locked = false;
    for (int tries = 0; tries < lockTries && !locked; tries++) {
        // Whose link was made is told by the link count of one's own file,
        // not by what the call answers.
        int rc = ::link(temp.constData(), lock.constData());
        (void)rc;
        struct stat st;
        if (::stat(temp.constData(), &st) == 0 && st.st_nlink == 2) {
            ::unlink(temp.constData());
            locked = true;
            break;
        }
        kvoltPause(1);
        // A stale lock that cannot be removed (a directory in its place)
        // would keep every daemon out: that is told at once.
        if (!alive(readLockNumber(QFile::decodeName(lock))) && ::unlink(lock.constData()) != 0 && errno != ENOENT) {
            const int err = errno;
            ::unlink(temp.constData());
            std::fprintf(stderr, "kvoltline: cannot remove the stale lock %s: %s\n", lock.constData(),
                         std::strerror(err));
            std::exit(1);
        }
        kvoltPause(1);
        reapEndedChildren();
    }
    // Another daemon holds the lock and runs; this one's file goes with it.
    if (!locked) {
        ::unlink(temp.constData());
        std::exit(0);
    }

    KApplication app(argc, argv, QLatin1String(kvoltlineAppName));
    PowerConfig power(nullptr, nullptr, true);
    BatteryWarning low(0, nullptr, nullptr, true);
    BatteryWarning critical(1, nullptr, nullptr, true);
    BatteryConfig battery(nullptr, nullptr, true);
    for (KConfigWidget *page : std::initializer_list<KConfigWidget *>{&power, &low, &critical, &battery})
        page->readConfig();
    KBattery monitor(&power, &low, &critical, &battery);
    app.exec();
    std::exit(0);
}

DaemonControl::DaemonControl() {
    lockDir_ = lockDirectory();
    lockFile_ = lockDir_ + QLatin1String("daemon_lock");
    refresh();
}

void DaemonControl::refresh() {
    running = 0;
    bool opened = false;
    const int number = readLockNumber(lockFile_, &opened);
    if (!opened)
        return;
    pid = number;
    running = alive(pid);
    kvoltPause(1);
    reapEndedChildren();
}

void DaemonControl::stop() {
    refresh();
    // Only our own daemon is killed: a stale lock may name a number that
    // another program has since been given.
    if (running && isBatteryDaemon(pid))
        ::kill(pid, SIGKILL);
    ::unlink(QFile::encodeName(lockFile_).constData());
    running = 0;
}

bool DaemonControl::start() {
    const pid_t child = ::fork();
    if (child < 0) {
        std::fprintf(stderr, "kvoltline: cannot start the battery daemon: %s\n", std::strerror(errno));
        running = 0;
        return false;
    }
    if (child == 0) {
        // The shell starts the daemon in the background and ends at once,
        // so the daemon is not the panel's child.
        ::execl("/bin/sh", "sh", "-c", "exec kvoltline -daemon&", static_cast<char *>(nullptr));
        ::_exit(1);
    }
    pid = child;
    running = 1;
    return true;
}

void DaemonControl::restart() {
    stop();
    start();
}
