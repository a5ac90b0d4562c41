// Test driver for the package tools' windows under Xvfb, through the
// accessibility bus: wait for a window by title and print its labels, press
// a button by its label, take a screenshot.
//   pkgtest-drive wait TITLE [SECONDS]     labels of the window, one a line
//   pkgtest-drive press TITLE BUTTON [SECONDS]
//   pkgtest-drive shot FILE.png
//   pkgtest-drive ping                      0 once the display answers
// With PKGTEST_APP_PID set, only that process's windows count.
#include <atspi/atspi.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string nameOf(AtspiAccessible *a)
{
    gchar *n = atspi_accessible_get_name(a, nullptr);
    std::string s = n ? n : "";
    g_free(n);
    return s;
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

// The first top-level window titled `title` of any application, referenced.
AtspiAccessible *findWindow(const std::string &title)
{
    const char *pidText = getenv("PKGTEST_APP_PID");
    long onlyPid = pidText ? atol(pidText) : 0;
    AtspiAccessible *desktop = atspi_get_desktop(0);
    AtspiAccessible *found = nullptr;
    int apps = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < apps && !found; i++) {
        AtspiAccessible *app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!app)
            continue;
        // Applications that ended may linger on the bus; asking them only
        // costs time-outs. PKGTEST_APP_PID names the one to look at.
        if (onlyPid && static_cast<long>(atspi_accessible_get_process_id(app, nullptr)) != onlyPid) {
            g_object_unref(app);
            continue;
        }
        int n = atspi_accessible_get_child_count(app, nullptr);
        for (int j = 0; j < n && !found; j++) {
            AtspiAccessible *w = atspi_accessible_get_child_at_index(app, j, nullptr);
            if (!w)
                continue;
            if (nameOf(w) == title && atspi_accessible_get_role(w, nullptr) == ATSPI_ROLE_FRAME)
                found = w;
            else
                g_object_unref(w);
        }
        g_object_unref(app);
    }
    g_object_unref(desktop);
    return found;
}

AtspiAccessible *waitWindow(const std::string &title, double seconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
        if (AtspiAccessible *w = findWindow(title))
            return w;
        if (std::chrono::steady_clock::now() > end)
            return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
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

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && strcmp(argv[1], "shot") == 0)
        return shot(argv[2]);
    if (argc >= 2 && strcmp(argv[1], "ping") == 0)
        return gtk_init_check(nullptr, nullptr) ? 0 : 1;
    if (argc < 3) {
        fprintf(stderr, "usage: pkgtest-drive wait|press|shot|ping ...\n");
        return 2;
    }
    atspi_init();
    std::string cmd = argv[1], title = argv[2];
    if (cmd == "wait") {
        double seconds = argc > 3 ? atof(argv[3]) : 20;
        AtspiAccessible *w = waitWindow(title, seconds);
        if (!w) {
            fprintf(stderr, "pkgtest-drive: no window \"%s\"\n", title.c_str());
            return 1;
        }
        walk(w, [](AtspiAccessible *a) {
            if (atspi_accessible_get_role(a, nullptr) == ATSPI_ROLE_LABEL)
                printf("%s\n", nameOf(a).c_str());
            return false;
        });
        g_object_unref(w);
        return 0;
    }
    if (cmd == "press" && argc >= 4) {
        std::string button = argv[3];
        double seconds = argc > 4 ? atof(argv[4]) : 20;
        AtspiAccessible *w = waitWindow(title, seconds);
        if (!w) {
            fprintf(stderr, "pkgtest-drive: no window \"%s\"\n", title.c_str());
            return 1;
        }
        bool pressed = walk(w, [&](AtspiAccessible *a) {
            if (atspi_accessible_get_role(a, nullptr) != ATSPI_ROLE_PUSH_BUTTON || nameOf(a) != button)
                return false;
            AtspiAction *action = atspi_accessible_get_action_iface(a);
            bool ok = action && atspi_action_do_action(action, 0, nullptr);
            if (action)
                g_object_unref(action);
            return ok;
        });
        g_object_unref(w);
        if (!pressed)
            fprintf(stderr, "pkgtest-drive: no button \"%s\" in \"%s\"\n", button.c_str(), title.c_str());
        return pressed ? 0 : 1;
    }
    fprintf(stderr, "pkgtest-drive: unknown command %s\n", cmd.c_str());
    return 2;
}
