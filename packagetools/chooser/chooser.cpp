// pikrow's window. One list store column holds the item texts; the answer
// is the row's position in it.
#include "chooser.h"

#include "screentext.h"
#include "support.h"

namespace {

constexpr int WINDOW_WIDTH = 500, WINDOW_HEIGHT = 350;
constexpr int MESSAGE_WIDTH_PX = WINDOW_WIDTH - 20;
constexpr int LIST_HEIGHT_MIN = 120;

struct ChooserRun {
    GMainLoop *loop;
    GtkTreeView *list;
    int result;
};

void endLoop(GtkWidget *, gpointer data)
{
    g_main_loop_quit(static_cast<ChooserRun *>(data)->loop);
}

gboolean onDelete(GtkWidget *w, GdkEvent *, gpointer data)
{
    endLoop(w, data);
    return TRUE;
}

GtkWidget *itemList(const char *const *items)
{
    GtkListStore *store = gtk_list_store_new(1, G_TYPE_STRING);
    for (const char *const *item = items; *item; item++) {
        GtkTreeIter it;
        gtk_list_store_append(store, &it);
        gtk_list_store_set(store, &it, 0, valid_text(*item).c_str(), -1);
    }
    GtkWidget *list = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    g_object_unref(store);
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(list), FALSE);
    gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(list), -1, "", gtk_cell_renderer_text_new(),
                                                "text", 0, nullptr);
    GtkTreeSelection *selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(list));
    gtk_tree_selection_set_mode(selection, GTK_SELECTION_SINGLE);
    GtkTreeIter first;
    if (gtk_tree_model_get_iter_first(GTK_TREE_MODEL(store), &first))
        gtk_tree_selection_select_iter(selection, &first);
    return list;
}

} // namespace

void chooser_accept(GtkWidget *, gpointer data)
{
    auto *run = static_cast<ChooserRun *>(data);
    GtkTreeModel *model;
    GtkTreeIter it;
    if (gtk_tree_selection_get_selected(gtk_tree_view_get_selection(run->list), &model, &it)) {
        GtkTreePath *path = gtk_tree_model_get_path(model, &it);
        run->result = gtk_tree_path_get_indices(path)[0] + 1;
        gtk_tree_path_free(path);
    }
    g_main_loop_quit(run->loop);
}

gboolean chooser_clicked(GtkWidget *list, GdkEventButton *event, gpointer data)
{
    if (!double_clicked_row(list, event))
        return FALSE;
    chooser_accept(list, data);
    return TRUE;
}

int chooser(const char *message, const char *const *items)
{
    ChooserRun run{g_main_loop_new(nullptr, FALSE), nullptr, 0};
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "pikrow");
    gtk_window_set_default_size(GTK_WINDOW(window), WINDOW_WIDTH, WINDOW_HEIGHT);
    connect_close(window, G_CALLBACK(onDelete), &run);

    GtkWidget *column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 5);
    gtk_container_add(GTK_CONTAINER(window), column);
    // The message is the calling script's and may be of any size: it wraps
    // within the window's width and scrolls beyond a third of the screen, so
    // the list below and the buttons stay on the screen.
    GtkWidget *text = text_column(column, false, 0, screen_area().height / 3);
    PACK01(text, wrapped_label(message, MESSAGE_WIDTH_PX));

    GtkWidget *scroll = PACK11(column, gtk_scrolled_window_new(nullptr, nullptr));
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC, GTK_POLICY_ALWAYS);
    // However long the message, a few rows of the list stay in sight.
    gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroll), LIST_HEIGHT_MIN);
    GtkWidget *list = itemList(items);
    run.list = GTK_TREE_VIEW(list);
    g_signal_connect(list, "button-press-event", G_CALLBACK(chooser_clicked), &run);
    gtk_container_add(GTK_CONTAINER(scroll), list);

    GtkWidget *buttons = PACK01(column, gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
    g_signal_connect(PACK11(buttons, gtk_button_new_with_label(_("Ok"))), "clicked", G_CALLBACK(chooser_accept),
                     &run);
    g_signal_connect(PACK11(buttons, gtk_button_new_with_label(_("Cancel"))), "clicked", G_CALLBACK(endLoop),
                     &run);

    gtk_widget_show_all(window);
    g_main_loop_run(run.loop);
    gtk_widget_destroy(window);
    while (gtk_events_pending())
        gtk_main_iteration();
    g_main_loop_unref(run.loop);
    return run.result;
}
