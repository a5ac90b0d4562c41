// The battery daemon's process: its lock in the user's local desktop
// directory (one daemon per user), its start-up, and the control panel's
// handle on it, which refreshes, stops, starts and restarts it.
#ifndef QN_KVOLTLINE_DAEMON_H
#define QN_KVOLTLINE_DAEMON_H

#include <QByteArray>
#include <QString>
#include <sys/types.h>

// The lock directory, ending in "/": the local desktop directory's
// "share/apps/kvoltline/"; each missing level is made, with mode 0700.
QString lockDirectory();
// The lock file in it: "daemon_lock".
QString lockFilePath();

// The number a lock file holds: its first 19 bytes read as a decimal
// number; 0 when it cannot be read or holds no number that a process can
// have. opened tells whether the file could be opened.
int readLockNumber(const QString &path, bool *opened = nullptr);
// The same for the text read: its first 19 bytes.
int lockNumber(const QByteArray &text);

// Whether the process is a battery daemon: its command line is
// kvoltline's with "-daemon".
bool isBatteryDaemon(pid_t pid);

// The "-daemon" role: takes the lock and runs the monitor. Never returns:
// exits 0 after the event loop or when another daemon holds the lock
// through ten tries, 1 (with a message) when its temporary file cannot be
// made or a stale lock cannot be removed. Its temporary file is gone on
// every way out.
[[noreturn]] void daemonMain(int argc, char **argv);

class DaemonControl {
public:
    DaemonControl();

    // Reads the lock file: running when it names a live process.
    void refresh();
    // Kills the daemon the lock names (only when it is one) and removes
    // the lock.
    void stop();
    // Starts a new daemon in the background; false, with the daemon not
    // running, when the process cannot fork.
    bool start();
    void restart();

    bool isRunning() const { return running != 0; }
    int processNumber() const { return pid; }
    const QString &lockFile() const { return lockFile_; }

private:
    int running = 0;
    int pid = 0;
    QString lockFile_;
    QString lockDir_;
};

#endif
