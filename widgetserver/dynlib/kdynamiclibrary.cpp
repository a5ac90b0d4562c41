// KDynamicLibrary over dlopen and dlsym. Modules are opened with global
// visibility because each one's classes serve the modules loaded after it.
#include "kdynamiclibrary.h"

#include <QFile>
#include <QtDebug>
#include <dlfcn.h>

QString *KDynamicLibrary::last_error = nullptr;

static void ensureLastError() {
    if (!KDynamicLibrary::last_error)
        KDynamicLibrary::last_error = new QString;
}

void *KDynamicLibrary::loadLibrary(QString file, LoadOption option) {
    QByteArray path = QFile::encodeName(file);
    int mode = RTLD_GLOBAL | (option == 0 ? RTLD_LAZY : RTLD_NOW);
    void *handle = dlopen(path.constData(), mode);
    ensureLastError();
    if (!handle) {
        const char *reason = dlerror();
        if (!reason)
            reason = "unknown error";
        qWarning("Failed to open %s: %s", path.constData(), reason);
        *last_error = QString::fromLocal8Bit(reason);
        return nullptr;
    }
    last_error->clear();
    return handle;
}

void *KDynamicLibrary::getSymbol(void *handle, QString name) {
    if (!handle)
        return nullptr;
    QByteArray symbol = name.toUtf8();
    dlerror();
    void *address = dlsym(handle, symbol.constData());
    // A symbol may legitimately be null: only dlerror says it is missing.
    const char *reason = dlerror();
    ensureLastError();
    if (reason) {
        qWarning("Failed to find %s: %s", symbol.constData(), reason);
        *last_error = QString::fromLocal8Bit(reason);
        return nullptr;
    }
    last_error->clear();
    return address;
}

void KDynamicLibrary::unloadLibrary(void *handle) {
    if (handle)
        dlclose(handle);
}
