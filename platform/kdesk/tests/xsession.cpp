// Xvfb, trayer and built programs for the display tests; finding,
// grabbing and photographing their windows.
#include "xsession.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this.
extern char **environ;

namespace kdesktest {

namespace {

// Asks the shell, so the search follows PATH just as execvp in run() does.
bool onPath(const char *program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Starts a program quietly; its descriptor keepFd becomes its 3.
pid_t run(const std::vector<const char *> &args, int keepFd = -1) {
    // The result is the child's pid, or -1 when the fork failed, which stop() passes over. A
    // program that cannot be executed still yields a pid; its child ends with 127.
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        // dup2 leaves the copy open across exec, so the started program finds the pipe under the
        // fixed number it is told.
        if (keepFd >= 0)
            dup2(keepFd, 3);
        std::vector<char *> argv;
        for (const char *a : args)
            argv.push_back(const_cast<char *>(a));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// The check matters because kill() takes 0 and negative numbers as whole groups of processes. The
// wait leaves no zombie and returns once the program has ended.
void stop(pid_t pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

} // namespace

// ---- XSession

std::string XSession::start(bool withTray, const char *screen) {
    // Each failure is returned as a text and success as an empty string. What was started before a
    // failure is left to the destructor.
    if (!onPath("Xvfb"))
        return "Xvfb is not installed";
    if (withTray && !onPath("trayer"))
        return "trayer is not installed";
    int p[2];
    if (pipe(p) != 0)
        return "no pipe for Xvfb's display number";
    // With -displayfd the server picks a free display itself and writes its number and a newline
    // to descriptor 3, so several test programs can run side by side.
    server_ = run({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-nolisten", "unix",
                   "-noreset"},
                  p[1]);
    // Closed here before reading: if the server ends without writing, the last writing end is gone
    // and read() returns 0 rather than waiting for ever.
    close(p[1]);
    std::string number;
    char c;
    while (read(p[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(p[0]);
    if (number.empty())
        return "Xvfb did not start";
    // Programs started later inherit this, and so does the QApplication made afterwards: for
    // number "5" it is ":5".
    setenv("DISPLAY", (":" + number).c_str(), 1);
    dpy_ = XOpenDisplay(nullptr);
    if (!dpy_)
        return "cannot open the Xvfb display";
    if (!withTray)
        return std::string();
    // High enough for a 32-pixel picture inside the tray's border.
    tray_ = run({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "40"});
    // The owner of this selection is the tray of screen 0. Waiting for it ensures that programs
    // started afterwards find a tray to dock in.
    const Atom selection = XInternAtom(dpy_, "_NET_SYSTEM_TRAY_S0", False);
    QElapsedTimer waited;
    waited.start();
    while (XGetSelectionOwner(dpy_, selection) == None) {
        if (waited.elapsed() > 60000)
            return "trayer did not take the tray selection";
        usleep(20000);
    }
    return std::string();
}

// The connection is closed first, as Xlib ends the process when its server goes away under it. The
// tray goes before the server it draws on.
XSession::~XSession() {
    if (dpy_)
        XCloseDisplay(dpy_);
    stop(tray_);
    stop(server_);
}

// ---- XProgram

XProgram::XProgram(const std::string &program, const std::vector<std::string> &args,
                   const std::vector<std::string> &env, const std::string &outputFile, const std::string &directory)
    : out_(outputFile) {
    // Everything the child needs is made before the fork.
    std::vector<std::string> environment;
    // An entry "NAME=value" in `env` replaces the inherited variable, and a bare "NAME" removes
    // it. With {"HOME=/tmp/h", "LANG"} the child gets the new HOME and no LANG. Comparing with the
    // "=" included keeps HOME from matching HOMEPAGE.
    for (char **e = environ; *e; e++) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string &s : env)
            replaced = replaced || s == name || s.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced)
            environment.push_back(entry);
    }
    for (const std::string &s : env)
        if (s.find('=') != std::string::npos)
            environment.push_back(s);
    // The pointers lead into the strings of `environment`, `args` and `program`, so they are taken
    // only when `environment` is complete: growing it could move its strings.
    std::vector<char *> envp, argv{const_cast<char *>(program.c_str())};
    for (std::string &e : environment)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        // Opened before the change of directory, so a relative output path counts from the test's
        // directory. Standard output and error share the one descriptor and therefore its
        // position, so neither overwrites the other.
        const int fd = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        if (!directory.empty() && chdir(directory.c_str()) != 0)
            _exit(126);
        // execve does not search PATH, so the program must be given as a path; a relative one
        // counts from the new directory. The exit status is 126 when the directory cannot be
        // entered and 127 when the program cannot be run.
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
}

// running() reaps a program that has ended and sets pid_ to -1, so the wait below is left for one
// that was just killed.
XProgram::~XProgram() {
    if (running())
        kill(pid_, SIGKILL);
    if (pid_ > 0)
        waitpid(pid_, nullptr, 0);
}

// Asking has an effect: the first call after the program's end collects its status, and pid_ is -1
// from then on.
bool XProgram::running() {
    if (pid_ <= 0)
        return false;
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

// Reads the file afresh at each call, so it can be asked while the program is still writing.
std::string XProgram::output() const {
    std::ifstream in(out_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// ---- windows

bool until(Display *dpy, const std::function<bool()> &condition, int ms) {
    // The condition is tried at least once, even with ms at 0, and the time is looked at only
    // after it failed. Between tries Qt's events are handled, so that windows of this process go
    // on working, and XSync brings the X connection up to date.
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (dpy)
            XSync(dpy, False);
        usleep(10000);
    }
    return true;
}

// None comes back both for the root window, which has no parent, and for a window that no longer
// exists.
Window parentOf(Display *dpy, Window w) {
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &kids, &n))
        return None;
    if (kids)
        XFree(kids);
    return parent;
}

// Climbs until the parent is the root, so a window directly below the root is its own answer. If
// the window has vanished, the one last reached is returned.
Window topLevelOf(Display *dpy, Window w) {
    const Window root = DefaultRootWindow(dpy);
    for (Window p = parentOf(dpy, w); p != None && p != root; p = parentOf(dpy, w))
        w = p;
    return w;
}

std::string classOf(Display *dpy, Window w) {
    XClassHint hint = {};
    // Both strings of the hint belong to the caller and are freed, though only the class is
    // wanted.
    if (!XGetClassHint(dpy, w, &hint))
        return "";
    std::string c = hint.res_class ? hint.res_class : "";
    XFree(hint.res_name);
    XFree(hint.res_class);
    return c;
}

std::string nameOf(Display *dpy, Window w) {
    char *name = nullptr;
    if (!XFetchName(dpy, w, &name) || !name)
        return "";
    std::string n = name;
    XFree(name);
    return n;
}

// IsViewable means that the window and all its ancestors are mapped; a mapped window inside an
// unmapped one does not count.
bool viewable(Display *dpy, Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
}

bool hasWindowType(Display *dpy, Window w, const char *type) {
    const Atom property = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
    const Atom wanted = XInternAtom(dpy, (std::string("_NET_WM_WINDOW_TYPE_") + type).c_str(), False);
    Atom actual;
    int format;
    unsigned long n, after;
    unsigned char *data = nullptr;
    bool found = false;
    // The property is a list, as a window may name several types in order of preference, so each
    // of up to 32 is compared. Xlib hands out 32-bit items as longs, the size of an Atom, which is
    // why the cast fits.
    if (XGetWindowProperty(dpy, w, property, 0, 32, False, XA_ATOM, &actual, &format, &n, &after, &data) ==
            Success &&
        data) {
        const auto *atoms = reinterpret_cast<const Atom *>(data);
        for (unsigned long i = 0; i < n; i++)
            found = found || atoms[i] == wanted;
        XFree(data);
    }
    return found;
}

// Walks the whole tree below `under`, which comes first in the result if it carries the pid
// itself. Docked or embedded windows are found as well, since the search is not limited to the
// root's children.
std::vector<Window> windowsOf(Display *dpy, pid_t pid, Window under) {
    std::vector<Window> found;
    const Atom wmPid = XInternAtom(dpy, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, under, wmPid, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
            Success &&
        data) {
        const long owner = *reinterpret_cast<long *>(data);
        XFree(data);
        if (n == 1 && owner == pid)
            found.push_back(under);
    }
    Window root, parent, *kids = nullptr;
    unsigned count = 0;
    // This list of children has to be freed by the caller; each call of the recursion frees its
    // own.
    if (XQueryTree(dpy, under, &root, &parent, &kids, &count)) {
        for (unsigned i = 0; i < count; i++) {
            const std::vector<Window> below = windowsOf(dpy, pid, kids[i]);
            found.insert(found.end(), below.begin(), below.end());
        }
        if (kids)
            XFree(kids);
    }
    return found;
}

// An empty `accept` takes any viewable window. Siblings come in stacking order, the lowest first,
// and the first match wins.
Window shownWindowOf(Display *dpy, pid_t pid, const std::function<bool(Window)> &accept) {
    for (Window w : windowsOf(dpy, pid, DefaultRootWindow(dpy)))
        if (viewable(dpy, w) && (!accept || accept(w)))
            return w;
    return None;
}

// ---- pictures

QImage grab(Window w) {
    // Without a screen the result is a null image, in which findPicture finds nothing.
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(static_cast<WId>(w)).toImage().convertToFormat(QImage::Format_RGB32)
                  : QImage();
}

QPoint findPicture(const QImage &shot, const QImage &picture) {
    const QImage pic = picture.convertToFormat(QImage::Format_ARGB32);
    const QImage screen = shot.convertToFormat(QImage::Format_RGB32);
    // The pixels that must match, in the picture's own coordinates.
    std::vector<std::pair<QPoint, QRgb>> wanted;
    for (int y = 0; y < pic.height(); y++)
        for (int x = 0; x < pic.width(); x++) {
            const QRgb c = pic.pixel(x, y);
            // Only opaque pixels that are not pure white have to match. Transparent parts, where
            // the background shows through, and white ones may look different on the screen. A
            // picture with no other pixels cannot be found.
            if (qAlpha(c) == 255 && (c & 0xffffff) != 0xffffff)
                wanted.emplace_back(QPoint(x, y), c & 0xffffff);
        }
    if (wanted.empty())
        return QPoint(-1, -1);
    // Tries each place where the picture fits whole, row by row: a 32x32 picture in a 100x40 shot
    // has tops 0 to 8 and lefts 0 to 68. The topmost match is returned, the leftmost in its row,
    // and the first differing pixel ends a try. A shot smaller than the picture gives (-1, -1).
    for (int top = 0; top + pic.height() <= screen.height(); top++)
        for (int left = 0; left + pic.width() <= screen.width(); left++) {
            bool all = true;
            for (const auto &[at, colour] : wanted)
                if ((screen.pixel(left + at.x(), top + at.y()) & 0xffffff) != colour) {
                    all = false;
                    break;
                }
            if (all)
                return QPoint(left, top);
        }
    return QPoint(-1, -1);
}

// `shot` holds the last grab even when the time runs out, so a failing test can still keep it.
// `at` may be null, and becomes (-1, -1) when the picture did not show.
bool untilPictureShows(Display *dpy, Window w, const QImage &picture, QImage &shot, QPoint *at) {
    QPoint found(-1, -1);
    const bool shown = until(dpy, [&] {
        shot = grab(w);
        found = findPicture(shot, picture);
        return found.x() >= 0;
    });
    if (at)
        *at = found;
    return shown;
}

// Without the variable nothing is saved, and that counts as success; false means that saving was
// asked for and failed.
bool keepPicture(const QImage &picture, const char *directoryVariable, const QString &name) {
    const QString where = qEnvironmentVariable(directoryVariable);
    if (where.isEmpty())
        return true;
    QDir().mkpath(where);
    return picture.save(where + QLatin1Char('/') + name + QLatin1String(".png"));
}

int runDisplayTests(int argc, char **argv, bool withTray, const char *screen, std::string &skipReason,
                    Display *&dpy, XSession **session) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests returns before a server is started, so discovering them needs neither Xvfb
    // nor a display.
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    XSession display;
    // The pointer leads to a local of this function, so it may be used by the tests only while
    // they run.
    if (session)
        *session = &display;
    skipReason = display.start(withTray, screen);
    // May be set together with a reason to skip, for example when the display opened but the tray
    // did not come up, so tests should go by skipReason and not by dpy.
    dpy = display.display();
    if (skipReason.empty() && !onPath("xdotool"))
        skipReason = "xdotool is not installed";
    // The platform must be chosen before QApplication is made. With a reason to skip, offscreen
    // lets the application start without a display, so that the tests can still run and report.
    // `app` is declared after `display` and so is destroyed first, while the server is still
    // there.
    qputenv("QT_QPA_PLATFORM", skipReason.empty() ? "xcb" : "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

// The arguments pass through a shell, so special characters in them need quoting by the caller.
bool xdotool(const std::string &arguments) {
    return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// The pointer is moved into the window and the focus set directly, without asking a window
// manager. xdotool waits for the X side; Qt learns of it only through its events, hence the second
// wait.
bool activateWindow(QWidget *w) {
    const std::string id = std::to_string(w->winId());
    return xdotool("mousemove --window " + id + " 20 5 windowfocus --sync " + id) &&
           until(nullptr, [w] { return QApplication::activeWindow() == w; });
}

QMap<QString, QString> windowTexts(QWidget *window) {
    QMap<QString, QString> found;
    auto keep = [&](QObject *o, const QString &what, const QString &text) {
        // The address in the key keeps unnamed widgets of the same class apart, as they would
        // otherwise overwrite one another. It also means that two maps can be compared only for
        // the same living window, for example before and after a change of language.
        found.insert(QString("%1 %2 %3 %4").arg(o->metaObject()->className(), o->objectName(), what).arg(quintptr(o)),
                     text);
    };
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>())
        keep(b, "button", b->text());
    for (QLabel *l : window->findChildren<QLabel *>())
        keep(l, "label", l->text());
    for (QGroupBox *g : window->findChildren<QGroupBox *>())
        keep(g, "group", g->title());
    // All tabs share one object, so their index goes into the key.
    for (QTabWidget *t : window->findChildren<QTabWidget *>())
        for (int i = 0; i < t->count(); i++)
            keep(t, QString("tab %1").arg(i), t->tabText(i));
    for (QMenuBar *bar : window->findChildren<QMenuBar *>())
        for (QAction *a : bar->actions()) {
            keep(a, "menu", a->text());
            // Goes one level down: an entry that opens a submenu is kept by its own text, but the
            // submenu's entries are not visited.
            if (a->menu())
                for (QAction *item : a->menu()->actions())
                    keep(item, "item", item->text());
        }
    return found;
}

} // namespace kdesktest
