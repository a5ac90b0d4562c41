// KDynamicLibrary: how the widget server loads a widget module, finds its
// entry and unloads it, over the system's dynamic loader.
#ifndef KDYNAMICLIBRARY_H
#define KDYNAMICLIBRARY_H

#include <QString>

class KDynamicLibrary {
public:
    // Zero binds lazily; any other value binds every symbol at load.
    enum LoadOption : int { ResolveLazy = 0, ResolveNow = 1 };

    KDynamicLibrary() = default;
    ~KDynamicLibrary() = default;

    // The loader's handle, or null after a warning.
    static void *loadLibrary(QString file, LoadOption option);
    // The symbol's address, or null (at once for a null handle).
    static void *getSymbol(void *handle, QString name);
    static void unloadLibrary(void *handle);

    // The loader's reason for the last failed load or look-up, empty after a
    // successful one; made on first use and kept for the process's life.
    static QString *last_error;
};

#endif
