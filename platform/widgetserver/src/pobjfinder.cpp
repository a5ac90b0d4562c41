// The server's side of PObjFinder. Its virtual table and meta object are
// emitted here, and they name members whose code only the object-finder
// module carries, loaded long after this program started. Each such entry is
// therefore a local function of the server under the member's own symbol
// name (hidden, so the program does not export it): it finds the module's
// definition of that symbol when it is called and runs it. A PObjFinder can
// only be made by the module's constructor, so the module is there whenever
// one of these runs; a server that unloads the module while a finder lives
// has broken that, and is stopped.
//
// The class's header is left out on purpose: the members are declared there
// under the same symbol names.
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

class QObject;
struct TevoMessage;

namespace {
template <typename Function>
Function moduleBody(const char *symbol) {
    void *body = dlsym(RTLD_DEFAULT, symbol);
    if (!body) {
        std::fprintf(stderr, "widget server: PObjFinder's %s is gone with its module\n", symbol);
        std::abort();
    }
    return reinterpret_cast<Function>(body);
}
}  // namespace

#define WSX_SERVER_ENTRY(symbol) __asm__(symbol) __attribute__((visibility("hidden")))

// The complete-object and the deleting destructor.
extern "C" void wsxObjFinderDestroy(void *self) WSX_SERVER_ENTRY("_ZN10PObjFinderD1Ev");
extern "C" void wsxObjFinderDestroy(void *self) {
    moduleBody<void (*)(void *)>("_ZN10PObjFinderD1Ev")(self);
}
extern "C" void wsxObjFinderDelete(void *self) WSX_SERVER_ENTRY("_ZN10PObjFinderD0Ev");
extern "C" void wsxObjFinderDelete(void *self) {
    moduleBody<void (*)(void *)>("_ZN10PObjFinderD0Ev")(self);
}

extern "C" void wsxObjFinderMessageHandler(void *self, int fd, TevoMessage *m)
    WSX_SERVER_ENTRY("_ZN10PObjFinder14messageHandlerEiP11TevoMessage");
extern "C" void wsxObjFinderMessageHandler(void *self, int fd, TevoMessage *m) {
    moduleBody<void (*)(void *, int, TevoMessage *)>("_ZN10PObjFinder14messageHandlerEiP11TevoMessage")(self, fd,
                                                                                                       m);
}

extern "C" void wsxObjFinderSetWidget(void *self, QObject *o) WSX_SERVER_ENTRY("_ZN10PObjFinder9setWidgetEP7QObject");
extern "C" void wsxObjFinderSetWidget(void *self, QObject *o) {
    moduleBody<void (*)(void *, QObject *)>("_ZN10PObjFinder9setWidgetEP7QObject")(self, o);
}

extern "C" QObject *wsxObjFinderWidget(void *self) WSX_SERVER_ENTRY("_ZN10PObjFinder6widgetEv");
extern "C" QObject *wsxObjFinderWidget(void *self) {
    return moduleBody<QObject *(*)(void *)>("_ZN10PObjFinder6widgetEv")(self);
}

extern "C" void wsxObjFinderNewObject(void *self, QObject *o) WSX_SERVER_ENTRY("_ZN10PObjFinder9newObjectEP7QObject");
extern "C" void wsxObjFinderNewObject(void *self, QObject *o) {
    moduleBody<void (*)(void *, QObject *)>("_ZN10PObjFinder9newObjectEP7QObject")(self, o);
}
