// The warning-sound player over an outside player program.
#include "kaudio.h"

#include <QFile>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

KAudio::KAudio(QObject *parent) : QObject(parent) {}

KAudio::~KAudio() { stop(); }

QString KAudio::playerPath() {
    const QString p = qEnvironmentVariable("KDESK_SOUND_PLAYER");
    return p.isEmpty() ? QStringLiteral("/usr/bin/aplay") : p;
}

int KAudio::serverStatus() const { return ::access(playerPath().toLocal8Bit().constData(), X_OK) == 0 ? 0 : 1; }

void KAudio::reap() {
    for (auto it = unreaped.begin(); it != unreaped.end();)
        it = ::waitpid(*it, nullptr, WNOHANG) == 0 ? it + 1 : unreaped.erase(it);
}

void KAudio::stop() {
    // Killed, and reaped when it has gone: a player held by a stalled
    // device or network file may take its time, and nothing waits for it.
    // Until reaped it stays this process's child, so its number is never
    // another's when the kill comes.
    if (player > 0) {
        ::kill(player, SIGKILL);
        unreaped.push_back(player);
        player = -1;
    }
    reap();
}

bool KAudio::play(const QString &file) {
    stop();
    // Everything the child needs is made before the fork.
    const QByteArray program = QFile::encodeName(playerPath());
    const QByteArray name = QFile::encodeName(file);
    char *const argv[] = {const_cast<char *>(program.constData()), const_cast<char *>(name.constData()), nullptr};
    // A failed exec is told through a pipe that a successful one closes.
    int told[2];
    if (::pipe2(told, O_CLOEXEC) != 0)
        return false;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A player that plays on (a named pipe never written, a stalled
        // device) ends with this process, however that ends: nobody could
        // stop it after.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            ::_exit(127);
        const int null = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; fd++)
            ::dup2(null, fd);
        // The file is one argument, never a command line.
        ::execv(argv[0], argv);
        const int err = errno;
        ssize_t rc = ::write(told[1], &err, sizeof err);
        (void)rc;
        ::_exit(127);
    }
    ::close(told[1]);
    int err = 0;
    ssize_t n;
    do
        n = ::read(told[0], &err, sizeof err);
    while (n < 0 && errno == EINTR);
    ::close(told[0]);
    if (pid < 0)
        return false;
    if (n > 0) {
        ::waitpid(pid, nullptr, 0);
        return false;
    }
    player = pid;
    return true;
}

void KAudio::sync() {
    if (player <= 0)
        return;
    while (::waitpid(player, nullptr, 0) < 0 && errno == EINTR) {
    }
    player = -1;
}
