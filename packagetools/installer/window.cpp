// The "Installing/Upgrading Progress" window: two labels, three bars and a
// Cancel button, refreshed from the worker's shared state every 100 ms.
#include "window.h"

#include "handoff_gtk.h"
#include "progress.h"
#include "screentext.h"
#include "support.h"

#include <string>

namespace {

struct ProgressWindow {
    GMainLoop *loop;
    GtkWidget *window, *action, *file, *cancel;
    GtkWidget *packageBar, *fetchBar, *installBar;
    bool cancelling;
};

// Cancel, or the window closed: the run ends. During the transaction it
// ends only at the package library's next step, which a package's script
// can hold off for as long as it runs: until then the window stays and
// says so, so that nobody takes the installation for over.
void cancel(GtkWidget *, gpointer data)
{
    auto *w = static_cast<ProgressWindow *>(data);
    if (!cancel_run()) {
        g_main_loop_quit(w->loop);
        return;
    }
    if (w->cancelling)
        return;
    w->cancelling = true;
    gtk_label_set_text(GTK_LABEL(w->action), _("Cancelling:"));
    gtk_label_set_text(GTK_LABEL(w->file), _("the installation stops after its current step"));
    gtk_widget_set_sensitive(w->cancel, FALSE);
}

gboolean onDelete(GtkWidget *window, GdkEvent *, gpointer data)
{
    cancel(window, data);
    return TRUE;
}

GtkWidget *barRow(GtkWidget *grid, int row, const char *text)
{
    if (text) {
        GtkWidget *l = gtk_label_new(text);
        gtk_widget_set_halign(l, GTK_ALIGN_END);
        gtk_widget_set_margin_start(l, 5);
        gtk_widget_set_margin_end(l, 5);
        gtk_grid_attach(GTK_GRID(grid), l, 0, row, 1, 1);
    }
    GtkWidget *bar = gtk_progress_bar_new();
    gtk_widget_set_hexpand(bar, TRUE);
    gtk_widget_set_valign(bar, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_start(bar, 5);
    gtk_widget_set_margin_end(bar, 5);
    gtk_grid_attach(GTK_GRID(grid), bar, 1, row, 1, 1);
    return bar;
}

} // namespace

gboolean gtk_rpm_install_poll(gpointer data)
{
    auto *w = static_cast<ProgressWindow *>(data);
    bool newLabels = false, newBars = false;
    std::string action, file;
    double package = 0, fetch = 0, install = 0;
    {
        std::lock_guard<std::mutex> g(lock);
        if (labelToUpdate) {
            action = label;
            file = name;
            labelToUpdate = false;
            newLabels = true;
        }
        if (progressBarToUpdate) {
            package = pkgProgressVal;
            fetch = fetchProgressVal;
            install = installProgressVal;
            progressBarToUpdate = false;
            newBars = true;
        }
    }
    if (newLabels && !w->cancelling) {
        gtk_label_set_text(GTK_LABEL(w->action), action.c_str());
        gtk_label_set_text(GTK_LABEL(w->file), one_line(file).c_str());
    }
    if (newBars) {
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(w->packageBar), package);
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(w->fetchBar), fetch);
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(w->installBar), install);
    }
    // A window whose X window was destroyed from outside while the run
    // cannot end yet is shown again.
    if (w->cancelling && !gtk_widget_get_visible(w->window))
        gtk_widget_show(w->window);
    _gtk_error_maybe();
    _gtk_dialog_maybe();
    if (run_over())
        g_main_loop_quit(w->loop);
    return TRUE;
}

void gtk_rpm_install()
{
    ProgressWindow w{g_main_loop_new(nullptr, FALSE), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     false};
    GtkWidget *window = w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), _("Installing/Upgrading Progress"));
    gtk_window_set_default_size(GTK_WINDOW(window), 500, 200);
    connect_close(window, G_CALLBACK(onDelete), &w);

    GtkWidget *column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 5);
    gtk_container_set_border_width(GTK_CONTAINER(column), 5);
    gtk_container_add(GTK_CONTAINER(window), column);

    GtkWidget *labels = PACK00(column, gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5));
    gtk_container_set_border_width(GTK_CONTAINER(labels), 5);
    w.action = PACK00(labels, gtk_label_new(""));
    w.file = PACK00(labels, gtk_label_new(""));
    // A file name from a server can be of any length and hold any bytes:
    // shown on one line (control characters escaped), it loses its middle
    // and the window keeps its size.
    gtk_label_set_ellipsize(GTK_LABEL(w.file), PANGO_ELLIPSIZE_MIDDLE);

    GtkWidget *grid = PACK11(column, gtk_grid_new());
    w.packageBar = barRow(grid, 0, nullptr);
    w.fetchBar = barRow(grid, 1, _("Fetching:"));
    w.installBar = barRow(grid, 2, _("Installing:"));

    PACK00(column, gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
    w.cancel = PACK00(column, gtk_button_new_with_label(_("Cancel")));
    g_signal_connect(w.cancel, "clicked", G_CALLBACK(cancel), &w);

    gtk_widget_show_all(window);
    gtk_grab_add(window);
    guint timer = g_timeout_add(GUI_POLL_MS, gtk_rpm_install_poll, &w);
    g_main_loop_run(w.loop);
    g_source_remove(timer);
    gtk_grab_remove(window);
    gtk_widget_destroy(window);
    while (gtk_events_pending())
        gtk_main_iteration();
    g_main_loop_unref(w.loop);
    cancel_run();
}
