// Locale set-up, string joining and box packing for the package tools.
#include "support.h"

#include <gdk/gdkx.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <new>

void initlocale(const char *domain)
{
    setlocale(LC_ALL, "");
    bindtextdomain(domain, "/usr/share/locale");
    // GTK 3 wants UTF-8 whatever the locale's own charset is.
    bind_textdomain_codeset(domain, "UTF-8");
    textdomain(domain);
}

// Writes the parts back to back and a NUL; the buffer must hold them.
static void copyTexts(char *out, const char *const *parts, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        size_t n = strlen(parts[i]);
        memcpy(out, parts[i], n);
        out += n;
    }
    *out = '\0';
}

static char *joinTexts(const char *const *parts, size_t count)
{
    size_t total = 1;
    for (size_t i = 0; i < count; i++)
        total += strlen(parts[i]);
    char *out = static_cast<char *>(malloc(total));
    if (!out)
        throw std::bad_alloc();
    copyTexts(out, parts, count);
    return out;
}

char *strconcat(const char *a, const char *b)
{
    const char *parts[] = {a, b};
    return joinTexts(parts, 2);
}

char *strconcat3(const char *a, const char *b, const char *c)
{
    const char *parts[] = {a, b, c};
    return joinTexts(parts, 3);
}

static int putTexts(char *buffer, const char *const *parts, size_t count, size_t limit)
{
    size_t total = 0;
    for (size_t i = 0; i < count; i++) {
        total += strlen(parts[i]);
        if (total > limit)
            return 0;
    }
    copyTexts(buffer, parts, count);
    return 1;
}

int strput(char *buffer, const char *a, const char *b, size_t limit)
{
    const char *parts[] = {a, b};
    return putTexts(buffer, parts, 2, limit);
}

int strput3(char *buffer, const char *a, const char *b, const char *c, size_t limit)
{
    const char *parts[] = {a, b, c};
    return putTexts(buffer, parts, 3, limit);
}

bool streq(const char *a, const char *b)
{
    return strcmp(a, b) == 0;
}

GtkWidget *PACK_(GtkWidget *box, GtkWidget *widget, bool expand, bool fill, guint padding)
{
    gtk_box_pack_start(GTK_BOX(box), widget, expand, fill, padding);
    gtk_widget_show(widget);
    return widget;
}

namespace {

const char CLOSES_QUIETLY[] = "qn-closes-quietly";

// The GTK window given to connect_close whose X window this is, or null.
GtkWidget *closingWindow(Display *xdisplay, XID xid)
{
    GdkDisplay *display = gdk_x11_lookup_xdisplay(xdisplay);
    GdkWindow *window = display ? gdk_x11_window_lookup_for_display(display, xid) : nullptr;
    gpointer owner = nullptr;
    if (window)
        gdk_window_get_user_data(window, &owner);
    if (!owner || !GTK_IS_WINDOW(owner) || !g_object_get_data(G_OBJECT(owner), CLOSES_QUIETLY))
        return nullptr;
    return GTK_WIDGET(owner);
}

// Once GDK has seen the X window of a shown window destroyed from outside,
// the widget still holds work tied to that window's frame clock (a pending
// resize), and hiding or destroying it makes GTK complain of the clock that
// is gone. So the window is taken down here first, before GDK sees the
// event, while its clock is still there; its own X requests to the window
// that no longer exists fail, as expected. Then the window counts as
// closed.
GdkFilterReturn takeDownDestroyed(GdkXEvent *native, GdkEvent *, gpointer)
{
    auto *xevent = static_cast<XEvent *>(native);
    if (xevent->type != DestroyNotify)
        return GDK_FILTER_CONTINUE;
    GtkWidget *window = closingWindow(xevent->xdestroywindow.display, xevent->xdestroywindow.window);
    if (!window)
        return GDK_FILTER_CONTINUE;
    g_object_ref(window);
    gtk_widget_hide(window);
    gtk_widget_unrealize(window);
    GdkEvent *close = gdk_event_new(GDK_DELETE);
    gboolean kept = FALSE;
    g_signal_emit_by_name(window, "delete-event", close, &kept);
    gdk_event_free(close);
    if (!kept)
        gtk_widget_destroy(window);
    g_object_unref(window);
    return GDK_FILTER_REMOVE;
}

} // namespace

void connect_close(GtkWidget *window, GCallback handler, gpointer data)
{
    static bool watching = false;
    GdkDisplay *display = gtk_widget_get_display(window);
    if (!watching && GDK_IS_X11_DISPLAY(display)) {
        gdk_window_add_filter(nullptr, takeDownDestroyed, nullptr);
        // A window may be destroyed from outside at any moment, drawing on
        // its way to it included, and what was on its way then fails. GDK
        // would take such an error for a fault of ours and end the program
        // at once, whatever it was doing (a transaction half run). Nothing
        // the tools ask of X fails otherwise, so an error trap that is never
        // closed lets every such error pass.
        gdk_x11_display_error_trap_push(display);
        watching = true;
    }
    g_object_set_data(G_OBJECT(window), CLOSES_QUIETLY, GINT_TO_POINTER(1));
    g_signal_connect(window, "delete-event", handler, data);
    g_signal_connect(window, "destroy-event", handler, data);
}

bool double_clicked_row(GtkWidget *list, GdkEventButton *event)
{
    GtkTreeView *view = GTK_TREE_VIEW(list);
    if (event->type != GDK_2BUTTON_PRESS || event->window != gtk_tree_view_get_bin_window(view))
        return false;
    GtkTreePath *path = nullptr;
    if (!gtk_tree_view_get_path_at_pos(view, static_cast<gint>(event->x), static_cast<gint>(event->y), &path,
                                       nullptr, nullptr, nullptr))
        return false;
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(view), path);
    gtk_tree_path_free(path);
    return true;
}
