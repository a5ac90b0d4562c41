// Real X displays for the desktop programs' tests: an Xvfb of the test's
// own (abstract socket only, never reset when its last client leaves, its
// number read through -displayfd), with trayer as the panel's tray when
// asked; built programs started on it; their windows found by process,
// name or type; pictures grabbed from the screen (Qt's xcb platform) and
// looked for in them.
#ifndef QN_PLATFORM_KDESK_TESTS_XSESSION_H
#define QN_PLATFORM_KDESK_TESTS_XSESSION_H

#include <QImage>
#include <QMap>
#include <QPoint>
#include <QString>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// Xlib's own types, without its macros (None, KeyPress ...), which clash
// with Qt's names in files that include this header first.
typedef struct _XDisplay Display;
typedef unsigned long Window;

class QWidget;

namespace kdesktest {

class XSession {
public:
    XSession() = default;
    ~XSession();
    XSession(const XSession &) = delete;
    XSession &operator=(const XSession &) = delete;

    // Starts the server (of that size) and, with a tray, trayer on it, and
    // sets DISPLAY. Empty when all runs, else why not.
    std::string start(bool withTray, const char *screen = "640x480x24");
    Display *display() const { return dpy_; }
    // The server's and the tray's processes, which a test's clean-up spares.
    bool owns(pid_t pid) const { return pid > 0 && (pid == server_ || pid == tray_); }

private:
    pid_t server_ = -1, tray_ = -1;
    Display *dpy_ = nullptr;
};

// A program started with its arguments, NAME=value settings added to (and
// NAME alone removed from) the environment, its output into a file; killed
// when the object goes, unless it has ended.
class XProgram {
public:
    XProgram(const std::string &program, const std::vector<std::string> &args,
             const std::vector<std::string> &env, const std::string &outputFile,
             const std::string &directory = std::string());
    ~XProgram();
    XProgram(const XProgram &) = delete;
    XProgram &operator=(const XProgram &) = delete;
    pid_t pid() const { return pid_; }
    bool running();
    std::string output() const;

private:
    pid_t pid_ = -1;
    std::string out_;
};

// Waits until the condition holds, keeping Qt's events flowing and the
// display's requests answered; false after the time.
bool until(Display *dpy, const std::function<bool()> &condition, int ms = 60000);

Window parentOf(Display *dpy, Window w);
// The window's ancestor just below the root window.
Window topLevelOf(Display *dpy, Window w);
std::string classOf(Display *dpy, Window w);
std::string nameOf(Display *dpy, Window w);
bool viewable(Display *dpy, Window w);
// Whether the window's _NET_WM_WINDOW_TYPE names that type ("TOOLTIP").
bool hasWindowType(Display *dpy, Window w, const char *type);
// Every window under `under` (itself included) that the process owns by
// _NET_WM_PID, depth first.
std::vector<Window> windowsOf(Display *dpy, pid_t pid, Window under);
// The first of them that is viewable and passes the test; None when none.
Window shownWindowOf(Display *dpy, pid_t pid, const std::function<bool(Window)> &accept = nullptr);

// What the screen shows of the window (its children included).
QImage grab(Window w);
// Where the picture shows in the shot: every pixel of it that is opaque and
// not pure white (a charge fill may paint white ones) matches there. The
// top left corner, or (-1, -1) when it shows nowhere.
QPoint findPicture(const QImage &shot, const QImage &picture);
// Grabs the window until the picture shows in it (see findPicture); the
// last grab goes into shot. False when it does not show within the time.
bool untilPictureShows(Display *dpy, Window w, const QImage &picture, QImage &shot, QPoint *at = nullptr);
// Keeps the picture as <name>.png in the directory that the environment
// variable names (nothing when it is not set); false when it cannot.
bool keepPicture(const QImage &picture, const char *directoryVariable, const QString &name);
// main() of a display test: starts the session (with the tray when asked,
// the screen of that size), finds xdotool, and runs the tests in a Qt
// application on it. What cannot be had goes into skipReason, and the
// tests then run (and skip) on Qt's offscreen platform.
int runDisplayTests(int argc, char **argv, bool withTray, const char *screen, std::string &skipReason,
                    Display *&dpy, XSession **session = nullptr);

// Sends keys, mouse moves or clicks through xdotool (its arguments, as a
// /bin/sh command line); false when it fails.
bool xdotool(const std::string &arguments);

// Gives the widget's window the keyboard, as a window manager would, and
// waits until Qt has made it the active window.
bool activateWindow(QWidget *w);

// Every text of a window that can carry an accelerator letter: buttons,
// labels, group titles, tab labels, menu-bar entries and their items, each
// under a key naming its object, with or without a letter.
QMap<QString, QString> windowTexts(QWidget *window);

} // namespace kdesktest

#endif
