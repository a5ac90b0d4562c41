// Modal error window and button dialog. Each runs its own GMainLoop so that
// a poll ending some other window's loop can never end this one by mistake.
#include "dialogs.h"

#include "screentext.h"
#include "support.h"

namespace {

struct DialogRun {
    GMainLoop *loop;
    int answer;
    int closeAnswer;
};

gboolean onDelete(GtkWidget *, GdkEvent *, gpointer data)
{
    auto *run = static_cast<DialogRun *>(data);
    run->answer = run->closeAnswer;
    g_main_loop_quit(run->loop);
    return TRUE;
}

void onErrorClicked(GtkWidget *, gpointer data)
{
    g_main_loop_quit(static_cast<DialogRun *>(data)->loop);
}

// The lines of these windows may come from a package or a server and be of
// any length or number: they wrap within three quarters of the screen's
// width and scroll beyond two thirds of its height, so the window and all
// its buttons stay on the screen.
GtkWidget *textColumn(GtkWidget *box, int spacing, const GdkRectangle &screen)
{
    return text_column(box, true, spacing, screen.height * 2 / 3);
}

int runModal(GtkWidget *window, DialogRun &run)
{
    connect_close(window, G_CALLBACK(onDelete), &run);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_widget_show(window);
    gtk_grab_add(window);
    g_main_loop_run(run.loop);
    gtk_grab_remove(window);
    gtk_widget_destroy(window);
    g_main_loop_unref(run.loop);
    return run.answer;
}

} // namespace

void _gtk_error_(const char *message, const char *second, const char *button)
{
    DialogRun run{g_main_loop_new(nullptr, FALSE), 0, 0};
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), _("Error..."));

    GtkWidget *outer = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_container_add(GTK_CONTAINER(window), outer);
    gtk_widget_show(outer);
    GtkWidget *column = PACK11_(outer, gtk_box_new(GTK_ORIENTATION_VERTICAL, 0), 40);
    GdkRectangle screen = screen_area();
    int textPx = screen.width * 3 / 4 - 2 * 40;
    GtkWidget *lines = textColumn(column, 0, screen);
    PACK01_(lines, wrapped_label(message, textPx), 5);
    if (second)
        PACK01(lines, wrapped_label(second, textPx));
    GtkWidget *row = PACK01(column, gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
    GtkWidget *b = PACK10(row, gtk_button_new_with_label(button));
    g_signal_connect(b, "clicked", G_CALLBACK(onErrorClicked), &run);
    gtk_widget_grab_focus(b);
    runModal(window, run);
}

void gtk_dialog_button(GtkWidget *button, gpointer data)
{
    auto *run = static_cast<DialogRun *>(data);
    run->answer = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "qn-index"));
    g_main_loop_quit(run->loop);
}

int _gtk_dialog_(const char *title, const char *const *lines, const char *const *buttons)
{
    int count = 0;
    while (buttons[count])
        count++;
    DialogRun run{g_main_loop_new(nullptr, FALSE), count - 1, count - 1};
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title);

    gtk_container_set_border_width(GTK_CONTAINER(window), 10);
    GtkWidget *column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 5);
    gtk_container_add(GTK_CONTAINER(window), column);
    gtk_widget_show(column);
    GdkRectangle screen = screen_area();
    GtkWidget *text = textColumn(column, 5, screen);
    for (const char *const *l = lines; *l; l++)
        PACK01(text, wrapped_label(*l, screen.width * 3 / 4 - 2 * 10));
    GtkWidget *row = PACK01(column, gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
    for (int i = 0; i < count; i++) {
        GtkWidget *b = PACK11(row, gtk_button_new_with_label(buttons[i]));
        g_object_set_data(G_OBJECT(b), "qn-index", GINT_TO_POINTER(i));
        g_signal_connect(b, "clicked", G_CALLBACK(gtk_dialog_button), &run);
    }
    return runModal(window, run);
}
