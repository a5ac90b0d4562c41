// The dock request of the system tray protocol, sent over a connection of
// our own to the display the application runs on.
#include "kdock.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <string>
#include <unistd.h>

namespace {

const long SYSTEM_TRAY_REQUEST_DOCK = 0;
const long XEMBED_MAPPED = 1;

int windowErrors = 0;
int countError(Display *, XErrorEvent *) {
    windowErrors++;
    return 0;
}

// The connection, with X errors counted instead of ending the process.
struct XConnection {
    Display *dpy = XOpenDisplay(nullptr);
    XErrorHandler previous = nullptr;
    XConnection() {
        if (dpy)
            previous = XSetErrorHandler(countError);
    }
    ~XConnection() {
        if (!dpy)
            return;
        XSync(dpy, False);
        XSetErrorHandler(previous);
        XCloseDisplay(dpy);
    }
};

} // namespace

bool kSetDockWindow(QWidget *window) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    const Window win = window->winId();
    XConnection x;
    if (!x.dpy)
        return false;
    windowErrors = 0;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x.dpy, win, &attributes)) {
        // Qt's own connection sends a new window's creation when its event
        // loop next runs.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        windowErrors = 0;
        if (!XGetWindowAttributes(x.dpy, win, &attributes))
            return false;
    }
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x.dpy));
    const Window tray = XGetSelectionOwner(x.dpy, XInternAtom(x.dpy, selection.c_str(), False));
    if (tray == None)
        return false;

    // A tray gives an embedded window its minimum size (else a width of
    // 1): written here, on the connection that sends the request, so the
    // tray finds it when it embeds the window, whenever Qt's own connection
    // gets round to writing it.
    const QSize least = window->minimumSize();
    if (!least.isEmpty()) {
        XSizeHints hints = {};
        hints.flags = PMinSize;
        hints.min_width = least.width();
        hints.min_height = least.height();
        const QSize most = window->maximumSize();
        if (most.width() < QWIDGETSIZE_MAX && most.height() < QWIDGETSIZE_MAX) {
            hints.flags |= PMaxSize;
            hints.max_width = most.width();
            hints.max_height = most.height();
        }
        XSetWMNormalHints(x.dpy, win, &hints);
    }

    const Atom xembedInfo = XInternAtom(x.dpy, "_XEMBED_INFO", False);
    const long info[2] = {0, XEMBED_MAPPED};
    XChangeProperty(x.dpy, win, xembedInfo, xembedInfo, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(info), 2);

    XEvent ev = {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = tray;
    ev.xclient.message_type = XInternAtom(x.dpy, "_NET_SYSTEM_TRAY_OPCODE", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = CurrentTime;
    ev.xclient.data.l[1] = SYSTEM_TRAY_REQUEST_DOCK;
    ev.xclient.data.l[2] = static_cast<long>(win);
    XSendEvent(x.dpy, tray, False, NoEventMask, &ev);
    XSync(x.dpy, False);
    // The window is shown only once the tray has taken it (for a few
    // seconds at most): mapped by Qt while the tray embeds it, a window may
    // be given a width of 1 whatever its size hints say.
    for (int i = 0; i < 500; i++) {
        Window root, parent, *kids = nullptr;
        unsigned n = 0;
        if (XQueryTree(x.dpy, win, &root, &parent, &kids, &n) && kids)
            XFree(kids);
        if (parent != root)
            break;
        usleep(10000);
    }
    return windowErrors == 0;
}
