// Test programs that open the desktop's file dialog: it keeps settings and
// caches under the home and run-time directories, so each run gets a
// private set, removed with the directory given.
#ifndef PRIVATEHOME_H
#define PRIVATEHOME_H

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

inline bool usePrivateHome(const QTemporaryDir &home) {
    if (!home.isValid() || !QDir(home.path()).mkpath("run"))
        return false;
    QFile::setPermissions(home.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (home.path() + "/run").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + "/.cache").toLocal8Bit());
    return true;
}

#endif
