// Test driver for the package tools' windows under Xvfb, through the
// accessibility bus. A window is found by its title; where several showing
// windows share one, the newest that has what the command needs is used.
//   pkgtest-drive wait TITLE [SECONDS]        labels of the window, one a line
//   pkgtest-drive press TITLE BUTTON [SECONDS]
//   pkgtest-drive rows TITLE [SECONDS]        the list's rows, cells joined by
//                                             tabs, "* " before a selected row
//                                             and "  " before the others
//   pkgtest-drive select TITLE [ROW...]       exactly these rows (from 0) selected
//   pkgtest-drive dclick TITLE ROW            a real double click on that row
//   pkgtest-drive close TITLE                 as a window manager closes it
//   pkgtest-drive destroy TITLE               its X window destroyed from outside
//                                             (as xdotool windowclose does)
//   pkgtest-drive gone TITLE [SECONDS]        0 once no such window is showing
//   pkgtest-drive fits TITLE [SECONDS]        0 when the window and each of its
//                                             buttons and lists lie wholly on
//                                             the screen;
//                                             prints the window's "x y w h"
//   pkgtest-drive click TITLE BUTTON [SECONDS]  a real pointer click in the
//                                             middle of the button, which must
//                                             lie wholly on the screen
//   pkgtest-drive shot FILE.png
//   pkgtest-drive ping                        0 once the display answers
// With PKGTEST_APP_PID set, only that process's windows count.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <atspi/atspi.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// How long a command waits for its window by default: a window of a tool
// built with sanitizers, on a machine running many such tests at once, can
// take well over half a minute to come up.
constexpr double WAIT_SECONDS = 120;

std::string nameOf(AtspiAccessible *a)
{
    gchar *n = atspi_accessible_get_name(a, nullptr);
    std::string s = n ? n : "";
    g_free(n);
    return s;
}

long onlyPid()
{
    const char *pidText = getenv("PKGTEST_APP_PID");
    return pidText ? atol(pidText) : 0;
}

// Depth-first walk; visit returns true to stop. Children are references
// the walk drops again.
bool walk(AtspiAccessible *a, const std::function<bool(AtspiAccessible *)> &visit, int depth = 0)
{
    if (visit(a))
        return true;
    if (depth > 30)
        return false;
    int n = atspi_accessible_get_child_count(a, nullptr);
    for (int i = 0; i < n; i++) {
        AtspiAccessible *c = atspi_accessible_get_child_at_index(a, i, nullptr);
        if (!c)
            continue;
        bool stop = walk(c, visit, depth + 1);
        g_object_unref(c);
        if (stop)
            return true;
    }
    return false;
}

bool showing(AtspiAccessible *a)
{
    AtspiStateSet *states = atspi_accessible_get_state_set(a);
    bool s = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    if (states)
        g_object_unref(states);
    return s;
}

// The showing top-level windows titled `title`, newest first, referenced.
std::vector<AtspiAccessible *> findWindows(const std::string &title)
{
    long pid = onlyPid();
    std::vector<AtspiAccessible *> found;
    AtspiAccessible *desktop = atspi_get_desktop(0);
    int apps = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < apps; i++) {
        AtspiAccessible *app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!app)
            continue;
        // Applications that ended may linger on the bus; asking them only
        // costs time-outs. PKGTEST_APP_PID names the one to look at.
        if (pid && static_cast<long>(atspi_accessible_get_process_id(app, nullptr)) != pid) {
            g_object_unref(app);
            continue;
        }
        int n = atspi_accessible_get_child_count(app, nullptr);
        for (int j = n - 1; j >= 0; j--) {
            AtspiAccessible *w = atspi_accessible_get_child_at_index(app, j, nullptr);
            if (!w)
                continue;
            if (nameOf(w) == title && atspi_accessible_get_role(w, nullptr) == ATSPI_ROLE_FRAME && showing(w))
                found.push_back(w);
            else
                g_object_unref(w);
        }
        g_object_unref(app);
    }
    g_object_unref(desktop);
    return found;
}

void release(std::vector<AtspiAccessible *> &windows)
{
    for (auto *w : windows)
        g_object_unref(w);
    windows.clear();
}

bool waitUntil(double seconds, const std::function<bool()> &done)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// Waits for a window titled `title` in which `find` finds something (a
// referenced object); that object, or null after the time is up.
AtspiAccessible *waitFor(const std::string &title, double seconds,
                         const std::function<AtspiAccessible *(AtspiAccessible *)> &find)
{
    AtspiAccessible *result = nullptr;
    waitUntil(seconds, [&] {
        auto windows = findWindows(title);
        for (auto *w : windows)
            if ((result = find(w)))
                break;
        release(windows);
        return result != nullptr;
    });
    return result;
}

AtspiAccessible *firstWith(AtspiAccessible *window, const std::function<bool(AtspiAccessible *)> &match)
{
    AtspiAccessible *found = nullptr;
    walk(window, [&](AtspiAccessible *a) {
        if (!match(a))
            return false;
        found = static_cast<AtspiAccessible *>(g_object_ref(a));
        return true;
    });
    return found;
}

AtspiAccessible *tableIn(AtspiAccessible *window)
{
    return firstWith(window, [](AtspiAccessible *a) {
        AtspiTable *t = atspi_accessible_get_table_iface(a);
        if (t)
            g_object_unref(t);
        return t != nullptr;
    });
}

struct Args {
    std::vector<std::string> words; // after the command and the title
    std::string title;
    double seconds(size_t at, double fallback) const
    {
        return words.size() > at ? atof(words[at].c_str()) : fallback;
    }
};

int noWindow(const std::string &title, const char *what)
{
    fprintf(stderr, "pkgtest-drive: no window \"%s\"%s\n", title.c_str(), what);
    return 1;
}

int cmdWait(const Args &a)
{
    AtspiAccessible *w = waitFor(a.title, a.seconds(0, WAIT_SECONDS),
                                 [](AtspiAccessible *w) { return static_cast<AtspiAccessible *>(g_object_ref(w)); });
    if (!w)
        return noWindow(a.title, "");
    walk(w, [](AtspiAccessible *x) {
        if (atspi_accessible_get_role(x, nullptr) == ATSPI_ROLE_LABEL)
            printf("%s\n", nameOf(x).c_str());
        return false;
    });
    g_object_unref(w);
    return 0;
}

// The button labelled `button` in a window titled a.title (the seconds to
// wait are the command's second word); null when none shows in time.
AtspiAccessible *waitForButton(const Args &a, const std::string &button)
{
    return waitFor(a.title, a.seconds(1, WAIT_SECONDS), [&](AtspiAccessible *w) {
        return firstWith(w, [&](AtspiAccessible *x) {
            return atspi_accessible_get_role(x, nullptr) == ATSPI_ROLE_PUSH_BUTTON && nameOf(x) == button;
        });
    });
}

int cmdPress(const Args &a)
{
    const std::string button = a.words[0];
    AtspiAccessible *b = waitForButton(a, button);
    if (!b)
        return noWindow(a.title, (" with a button \"" + button + "\"").c_str());
    AtspiAction *action = atspi_accessible_get_action_iface(b);
    bool ok = action && atspi_action_do_action(action, 0, nullptr);
    if (action)
        g_object_unref(action);
    g_object_unref(b);
    return ok ? 0 : 1;
}

// Runs body on the list of the newest window titled a.title that has one.
int withTable(const Args &a, double seconds, const std::function<int(AtspiAccessible *, AtspiTable *)> &body)
{
    AtspiAccessible *list = waitFor(a.title, seconds, tableIn);
    if (!list)
        return noWindow(a.title, " with a list");
    AtspiTable *table = atspi_accessible_get_table_iface(list);
    int rc = body(list, table);
    g_object_unref(table);
    g_object_unref(list);
    return rc;
}

std::string cellText(AtspiTable *table, int row, int column)
{
    AtspiAccessible *cell = atspi_table_get_accessible_at(table, row, column, nullptr);
    if (!cell)
        return "";
    std::string s = nameOf(cell);
    g_object_unref(cell);
    return s;
}

int cmdRows(const Args &a)
{
    return withTable(a, a.seconds(0, WAIT_SECONDS), [](AtspiAccessible *, AtspiTable *table) {
        int rows = atspi_table_get_n_rows(table, nullptr);
        int columns = atspi_table_get_n_columns(table, nullptr);
        for (int r = 0; r < rows; r++) {
            std::string line = atspi_table_is_row_selected(table, r, nullptr) ? "* " : "  ";
            for (int c = 0; c < columns; c++)
                line += (c ? "\t" : "") + cellText(table, r, c);
            printf("%s\n", line.c_str());
        }
        return 0;
    });
}

int cmdSelect(const Args &a)
{
    return withTable(a, WAIT_SECONDS, [&](AtspiAccessible *list, AtspiTable *table) {
        AtspiSelection *selection = atspi_accessible_get_selection_iface(list);
        if (selection) {
            atspi_selection_clear_selection(selection, nullptr);
            g_object_unref(selection);
        }
        int rows = atspi_table_get_n_rows(table, nullptr);
        for (const auto &word : a.words) {
            int r = atoi(word.c_str());
            if (r < 0 || r >= rows || !atspi_table_add_row_selection(table, r, nullptr)) {
                fprintf(stderr, "pkgtest-drive: cannot select row %d of %d\n", r, rows);
                return 1;
            }
        }
        return 0;
    });
}

int cmdDclick(const Args &a)
{
    int row = atoi(a.words[0].c_str());
    return withTable(a, WAIT_SECONDS, [&](AtspiAccessible *, AtspiTable *table) {
        AtspiAccessible *cell = atspi_table_get_accessible_at(table, row, 0, nullptr);
        AtspiComponent *c = cell ? atspi_accessible_get_component_iface(cell) : nullptr;
        AtspiRect *r = c ? atspi_component_get_extents(c, ATSPI_COORD_TYPE_SCREEN, nullptr) : nullptr;
        bool ok = r && r->width > 0 && r->height > 0 &&
                  atspi_generate_mouse_event(r->x + r->width / 2, r->y + r->height / 2, "b1d", nullptr);
        if (!ok)
            fprintf(stderr, "pkgtest-drive: cannot double-click row %d\n", row);
        g_free(r);
        if (c)
            g_object_unref(c);
        if (cell)
            g_object_unref(cell);
        return ok ? 0 : 1;
    });
}

// The X screen's size.
bool screenSize(int *width, int *height)
{
    Display *d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    *width = DisplayWidth(d, DefaultScreen(d));
    *height = DisplayHeight(d, DefaultScreen(d));
    XCloseDisplay(d);
    return true;
}

// Where `a` lies on the screen, as "x y w h", and whether all of it lies on
// a screen of that size.
bool onScreen(AtspiAccessible *a, int width, int height, std::string *where)
{
    AtspiComponent *c = atspi_accessible_get_component_iface(a);
    AtspiRect *r = c ? atspi_component_get_extents(c, ATSPI_COORD_TYPE_SCREEN, nullptr) : nullptr;
    bool inside = r && r->width > 0 && r->height > 0 && r->x >= 0 && r->y >= 0 && r->x + r->width <= width &&
                  r->y + r->height <= height;
    if (r)
        *where = std::to_string(r->x) + " " + std::to_string(r->y) + " " + std::to_string(r->width) + " " +
                 std::to_string(r->height);
    else
        *where = "(no extents)";
    g_free(r);
    if (c)
        g_object_unref(c);
    return inside;
}

int cmdFits(const Args &a)
{
    int width, height;
    if (!screenSize(&width, &height))
        return 2;
    AtspiAccessible *w = waitFor(a.title, a.seconds(0, WAIT_SECONDS),
                                 [](AtspiAccessible *w) { return static_cast<AtspiAccessible *>(g_object_ref(w)); });
    if (!w)
        return noWindow(a.title, "");
    std::string where;
    bool fits = onScreen(w, width, height, &where);
    printf("%s\n", where.c_str());
    if (!fits)
        fprintf(stderr, "pkgtest-drive: window \"%s\" at %s is not on the %dx%d screen\n", a.title.c_str(),
                where.c_str(), width, height);
    walk(w, [&](AtspiAccessible *x) {
        AtspiTable *table = atspi_accessible_get_table_iface(x);
        if (table)
            g_object_unref(table);
        const char *what = table ? "list" : "button";
        if (!table && atspi_accessible_get_role(x, nullptr) != ATSPI_ROLE_PUSH_BUTTON)
            return false;
        std::string at;
        if (!onScreen(x, width, height, &at)) {
            fprintf(stderr, "pkgtest-drive: %s \"%s\" at %s is not on the %dx%d screen\n", what,
                    nameOf(x).c_str(), at.c_str(), width, height);
            fits = false;
        }
        return false;
    });
    g_object_unref(w);
    return fits ? 0 : 1;
}

int cmdClick(const Args &a)
{
    int width, height;
    if (!screenSize(&width, &height))
        return 2;
    const std::string button = a.words[0];
    AtspiAccessible *b = waitForButton(a, button);
    if (!b)
        return noWindow(a.title, (" with a button \"" + button + "\"").c_str());
    std::string where;
    bool ok = onScreen(b, width, height, &where);
    if (ok) {
        int x, y, w, h;
        sscanf(where.c_str(), "%d %d %d %d", &x, &y, &w, &h);
        ok = atspi_generate_mouse_event(x + w / 2, y + h / 2, "b1c", nullptr);
    } else {
        fprintf(stderr, "pkgtest-drive: button \"%s\" at %s is not on the %dx%d screen\n", button.c_str(),
                where.c_str(), width, height);
    }
    g_object_unref(b);
    return ok ? 0 : 1;
}

int cmdGone(const Args &a)
{
    bool gone = waitUntil(a.seconds(0, WAIT_SECONDS), [&] {
        auto windows = findWindows(a.title);
        bool none = windows.empty();
        release(windows);
        return none;
    });
    return gone ? 0 : 1;
}

// The X window of a mapped top-level titled `title` (of PKGTEST_APP_PID's
// process when set), searched below `w`; 0 when there is none.
Window xWindowTitled(Display *d, Window w, const std::string &title, long pid)
{
    char *name = nullptr;
    XWindowAttributes attrs;
    if (XFetchName(d, w, &name) && name && title == name && XGetWindowAttributes(d, w, &attrs) &&
        attrs.map_state == IsViewable) {
        XFree(name);
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char *data = nullptr;
        long owner = 0;
        if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                               &format, &items, &after, &data) == Success && data && items == 1)
            owner = *reinterpret_cast<long *>(data);
        XFree(data);
        if (!pid || owner == pid)
            return w;
    } else if (name) {
        XFree(name);
    }
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n))
        for (unsigned int i = n; i > 0 && !found; i--)
            found = xWindowTitled(d, children[i - 1], title, pid);
    if (children)
        XFree(children);
    return found;
}

// Runs body on the X window of the top-level titled a.title.
int withXWindow(const Args &a, const std::function<void(Display *, Window)> &body)
{
    Display *d = XOpenDisplay(nullptr);
    if (!d)
        return 2;
    Window w = 0;
    waitUntil(WAIT_SECONDS, [&] { return (w = xWindowTitled(d, DefaultRootWindow(d), a.title, onlyPid())) != 0; });
    if (!w) {
        XCloseDisplay(d);
        return noWindow(a.title, " on the display");
    }
    body(d, w);
    XCloseDisplay(d);
    return 0;
}

int cmdClose(const Args &a)
{
    return withXWindow(a, [](Display *d, Window w) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &e);
    });
}

int cmdDestroy(const Args &a)
{
    return withXWindow(a, [](Display *d, Window w) { XDestroyWindow(d, w); });
}

int shot(const char *file)
{
    if (!gtk_init_check(nullptr, nullptr))
        return 2;
    GdkWindow *root = gdk_get_default_root_window();
    GdkPixbuf *pb = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                               gdk_window_get_height(root));
    if (!pb || !gdk_pixbuf_save(pb, file, "png", nullptr, nullptr))
        return 1;
    g_object_unref(pb);
    return 0;
}

struct Command {
    const char *name;
    size_t words; // at least, after the title
    int (*run)(const Args &);
};

const Command commands[] = {
    {"wait", 0, cmdWait},     {"press", 1, cmdPress}, {"rows", 0, cmdRows}, {"select", 0, cmdSelect},
    {"dclick", 1, cmdDclick}, {"close", 0, cmdClose}, {"gone", 0, cmdGone},   {"fits", 0, cmdFits},
    {"click", 1, cmdClick},   {"destroy", 0, cmdDestroy},
};

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && strcmp(argv[1], "shot") == 0)
        return shot(argv[2]);
    if (argc >= 2 && strcmp(argv[1], "ping") == 0)
        return gtk_init_check(nullptr, nullptr) ? 0 : 1;
    for (const auto &c : commands) {
        if (argc < 3 || strcmp(argv[1], c.name) != 0)
            continue;
        Args a;
        a.title = argv[2];
        a.words.assign(argv + 3, argv + argc);
        if (a.words.size() < c.words)
            break;
        atspi_init();
        return c.run(a);
    }
    fprintf(stderr, "usage: pkgtest-drive wait|press|rows|select|dclick|close|destroy|gone|fits|click|shot|ping ...\n");
    return 2;
}
