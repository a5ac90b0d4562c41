// freshlane's windows. Each runs its own main loop and a 100 ms poll that
// serves the worker's error and dialog requests; a list row's last store
// column holds the index of its mirror or update.
#include "windows.h"

#include "deps.h"
#include "dialogs.h"
#include "handoff_gtk.h"
#include "screentext.h"
#include "state.h"
#include "support.h"
#include "worker.h"

#include <string>
#include <vector>

namespace {

const char *const windowTitle = "Quenrith Update";

// Lives on the stack of choose_mirror or update_window, and its address is the data of the signal
// handlers. It must not move or go out of scope before runWindow has destroyed the window.
struct WindowRun {
    GMainLoop *loop;
    GtkWidget *window;
    GtkTreeView *list;
    // Borrowed: listIn gives its own reference up to the view, so the pointer is good only as long
    // as the window exists.
    GtkListStore *store;
};

struct Column {
    const char *title;
    int width; // 0: as wide as it needs
};

// Quits the loop and destroys nothing; runWindow does the cleanup once g_main_loop_run returns, so
// handlers can still use the widgets after calling this.
void endLoop(GtkWidget *, gpointer data)
{
    g_main_loop_quit(static_cast<WindowRun *>(data)->loop);
}

gboolean onDelete(GtkWidget *w, GdkEvent *, gpointer data)
{
    endLoop(w, data);
    // TRUE stops GTK's default answer to a close, which would destroy the window before runWindow
    // does so itself.
    return TRUE;
}

gboolean servePoll(gpointer)
{
    _gtk_error_maybe();
    _gtk_dialog_maybe();
    return TRUE;
}

// A "Quenrith Update" window, 500 by 350, holding a vertical box (given
// back); closing it ends its loop.
GtkWidget *toolWindow(WindowRun &run)
{
    run.loop = g_main_loop_new(nullptr, FALSE);
    run.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(run.window), _(windowTitle));
    gtk_window_set_default_size(GTK_WINDOW(run.window), 500, 350);
    connect_close(run.window, G_CALLBACK(onDelete), &run);
    GtkWidget *column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 5);
    gtk_container_add(GTK_CONTAINER(run.window), column);
    return column;
}

void runWindow(WindowRun &run)
{
    gtk_widget_show_all(run.window);
    guint timer = g_timeout_add(GUI_POLL_MS, servePoll, nullptr);
    g_main_loop_run(run.loop);
    // servePoll returns TRUE each time, so the timer never ends by itself and would outlive the
    // window.
    g_source_remove(timer);
    gtk_widget_destroy(run.window);
    g_main_loop_unref(run.loop);
}

// A scrolled list with titled text columns and, after them, the row's
// index; packed into box.
void listIn(GtkWidget *box, WindowRun &run, const std::vector<Column> &columns, GtkSelectionMode mode)
{
    // One string type per titled column, then the index: the chooser's two columns give string,
    // string, int, with the index in store column 2.
    std::vector<GType> types(columns.size(), G_TYPE_STRING);
    types.push_back(G_TYPE_INT);
    run.store = gtk_list_store_newv(static_cast<gint>(types.size()), types.data());
    GtkWidget *view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(run.store));
    // The view holds its own reference. Dropping this one leaves the view as owner, so the store
    // goes away with the window.
    g_object_unref(run.store);
    run.list = GTK_TREE_VIEW(view);
    for (size_t i = 0; i < columns.size(); i++) {
        // View column i shows store column i. The index gets no view column, so it is stored with
        // the row but not shown.
        GtkTreeViewColumn *c = gtk_tree_view_column_new_with_attributes(
            _(columns[i].title), gtk_cell_renderer_text_new(), "text", static_cast<gint>(i), nullptr);
        gtk_tree_view_column_set_resizable(c, TRUE);
        if (columns[i].width > 0) {
            // The fixed width counts only under fixed sizing; a column of width 0 keeps GTK's
            // default sizing.
            gtk_tree_view_column_set_sizing(c, GTK_TREE_VIEW_COLUMN_FIXED);
            gtk_tree_view_column_set_fixed_width(c, columns[i].width);
        }
        gtk_tree_view_append_column(run.list, c);
    }
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(run.list), mode);
    GtkWidget *scroll = PACK11(box, gtk_scrolled_window_new(nullptr, nullptr));
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    gtk_container_add(GTK_CONTAINER(scroll), view);
}

int rowIndex(GtkTreeModel *model, GtkTreeIter *it)
{
    gint index = -1;
    // The index is found from the column count, so one function serves both lists: column 2 of 3
    // for mirrors, 3 of 4 for updates. The final -1 ends the argument list.
    gtk_tree_model_get(model, it, gtk_tree_model_get_n_columns(model) - 1, &index, -1);
    return index;
}

// The indexes of the selected rows.
std::vector<int> selectedIndexes(GtkTreeView *list)
{
    std::vector<int> indexes;
    GtkTreeModel *model;
    // Works in single and multiple selection mode alike, and gives an empty list when nothing is
    // selected. The list and its paths belong to the caller, hence the free below.
    GList *rows = gtk_tree_selection_get_selected_rows(gtk_tree_view_get_selection(list), &model);
    for (GList *r = rows; r; r = r->next) {
        GtkTreeIter it;
        if (gtk_tree_model_get_iter(model, &it, static_cast<GtkTreePath *>(r->data)))
            indexes.push_back(rowIndex(model, &it));
    }
    g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
    return indexes;
}

// A button with its handler, packed to expand and fill.
GtkWidget *button(GtkWidget *row, const char *label, GCallback handler, WindowRun &run)
{
    GtkWidget *b = PACK11(row, gtk_button_new_with_label(_(label)));
    g_signal_connect(b, "clicked", handler, &run);
    return b;
}

void handlePendingEvents()
{
    while (gtk_events_pending())
        gtk_main_iteration();
}

struct SaveRun {
    MirrorSave *save;
    GMainLoop *loop;
};

gboolean savePoll(gpointer data)
{
    auto *run = static_cast<SaveRun *>(data);
    // Each poll moves the save on by whatever the pipes take or give at once. After the script has
    // ended, step() keeps returning true, so a further tick before the loop stops does no harm.
    if (run->save->step())
        g_main_loop_quit(run->loop);
    return TRUE;
}

// Only quits the loop; save_mirror then learns from step() whether there is still a script to
// stop.
gboolean stopSaving(GtkWidget *, GdkEvent *, gpointer loop)
{
    g_main_loop_quit(static_cast<GMainLoop *>(loop));
    return TRUE;
}

// "save" for the chosen mirror, without blocking the GUI thread on the
// script: a waiting window is up while it runs, and closing it stops the
// save. The user is told when the save did not complete.
void save_mirror()
{
    MirrorSave save;
    // The first step comes before any window: a script that could not be started, or has already
    // ended, makes it true and no waiting window is shown.
    if (!save.step()) {
        GtkWidget *window = waiting_window(_("Please wait while saving the chosen mirror..."));
        SaveRun run{&save, g_main_loop_new(nullptr, FALSE)};
        connect_close(window, G_CALLBACK(stopSaving), run.loop);
        // The grab keeps clicks and keys from freshlane's other windows while this nested loop
        // runs.
        gtk_grab_add(window);
        guint timer = g_timeout_add(GUI_POLL_MS, savePoll, &run);
        g_main_loop_run(run.loop);
        g_source_remove(timer);
        gtk_grab_remove(window);
        gtk_widget_destroy(window);
        g_main_loop_unref(run.loop);
        // The loop ends both on completion and on a close. Asking once more tells them apart, and
        // a script that ended just as the user closed the window still counts as finished.
        if (!save.step())
            save.stop();
    }
    if (!save.failure().empty())
        _gtk_error_(_("Saving of the chosen mirror failed :("), save.failure().c_str(), _("Ok"));
}

// Gives a snapshot, so the slow GTK and package database work runs without holding up the worker.
// The mutex is not recursive: never call this with the lock held.
template <class T>
std::vector<T> copyLocked(const std::vector<T> &list)
{
    std::lock_guard<std::mutex> g(lock);
    return list;
}

} // namespace

bool wait_mirrors()
{
    return _gtk_wait_for(&b_mirrors, _("Please wait while fetching the list of mirrors..."));
}

bool wait_what_to_update()
{
    return _gtk_wait_for(&b_what_to_update, _("Please wait while fetching the list of upgrade packages..."));
}

void mirror_chosen(GtkWidget *, gpointer data)
{
    auto *run = static_cast<WindowRun *>(data);
    std::vector<int> rows = selectedIndexes(run->list);
    // With no row selected, mirror stays at the -1 choose_mirror gave it, so "Ok" without a choice
    // ends like "Cancel".
    if (!rows.empty()) {
        std::lock_guard<std::mutex> g(lock);
        mirror = rows[0];
    }
    g_main_loop_quit(run->loop);
}

gboolean mirror_list_clicked(GtkWidget *list, GdkEventButton *event, gpointer run)
{
    // Other presses go on to the list's own handler, which selects the row; mirror_chosen later
    // reads that selection.
    if (!double_clicked_row(list, event))
        return FALSE;
    mirror_chosen(list, run);
    return TRUE;
}

int choose_mirror()
{
    {
        // -1 marks "nothing chosen" while the window is up; only mirror_chosen replaces it, with a
        // row's index.
        std::lock_guard<std::mutex> g(lock);
        mirror = -1;
    }
    WindowRun run{};
    GtkWidget *column = toolWindow(run);
    // The update window, when there is one, waits for this one.
    gtk_window_set_modal(GTK_WINDOW(run.window), TRUE);
    PACK01(column, gtk_label_new(_("Please choose a mirror in this list")));
    listIn(column, run, {{"Country", 100}, {"Server", 0}}, GTK_SELECTION_SINGLE);
    std::vector<Mirror> list = copyLocked(mirrors);
    for (size_t i = 0; i < list.size(); i++) {
        std::string country = valid_text(list[i].country.c_str()), server = valid_text(list[i].server.c_str());
        // Position -1 appends. The pairs fill country, server and, in column 2, the index into
        // mirrors that rowIndex reads back.
        gtk_list_store_insert_with_values(run.store, nullptr, -1, 0, country.c_str(), 1, server.c_str(), 2,
                                          static_cast<gint>(i), -1);
    }
    g_signal_connect(run.list, "button-press-event", G_CALLBACK(mirror_list_clicked), &run);
    GtkWidget *buttons = PACK01(column, gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
    GtkWidget *ok = button(buttons, "Ok", G_CALLBACK(mirror_chosen), run);
    button(buttons, "Cancel", G_CALLBACK(endLoop), run);
    // A list that takes the first focus selects its first row; the chooser
    // starts with nothing chosen.
    gtk_window_set_focus(GTK_WINDOW(run.window), ok);
    runWindow(run);
    {
        // This block must end before save_mirror runs: MirrorSave's constructor takes the same
        // lock through chosenBase and would deadlock.
        std::lock_guard<std::mutex> g(lock);
        if (mirror < 0) {
            mirror = 0;
            return 0;
        }
    }
    // Saved once the chooser has gone: a loop run while it is still up after
    // the choice leaves the accessibility bridge holding its rows, which it
    // complains of once the window is destroyed.
    save_mirror();
    return 1;
}

// Rebuilds the rows from the worker's current list, which also drops any selection. Rows are
// appended in list order, so row number and stored index agree; go_clicked relies on that.
void fill_update_list(GtkListStore *store)
{
    gtk_list_store_clear(store);
    std::vector<Update> list = copyLocked(all);
    Database db;
    for (size_t i = 0; i < list.size(); i++) {
        std::string name = valid_text(list[i].name.c_str()), version = valid_text(list[i].version.c_str());
        std::string summary = valid_text(getsummary_rpmdb(db, list[i].name).c_str());
        gtk_list_store_insert_with_values(store, nullptr, -1, 0, name.c_str(), 1, version.c_str(), 2,
                                          summary.c_str(), 3, static_cast<gint>(i), -1);
    }
}

// Turns the selected rows into one flag per update, adds what get_deps marks, publishes the flags
// for run_installer, then has the worker install and fetch a fresh list.
void go_clicked(GtkWidget *, gpointer data)
{
    auto *run = static_cast<WindowRun *>(data);
    std::vector<Update> updates = copyLocked(all);
    std::vector<char> chosen(updates.size(), 0);
    std::vector<int> rows = selectedIndexes(run->list);
    if (rows.empty())
        return;
    for (int i : rows)
        if (i >= 0 && static_cast<size_t>(i) < chosen.size())
            chosen[static_cast<size_t>(i)] = 1;

    std::vector<char> marks = get_deps(updates, chosen);
    int added = 0;
    GtkTreeSelection *selection = gtk_tree_view_get_selection(run->list);
    for (size_t i = 0; i < marks.size(); i++) {
        // Only marks the user had not chosen count as added: chosen 1,0,0 with marks 1,0,1 selects
        // row 2, makes chosen 1,0,1 and added 1.
        if (!marks[i] || chosen[i])
            continue;
        // The index serves directly as the row number, which holds only while the list is unsorted
        // and filled in order.
        GtkTreePath *path = gtk_tree_path_new_from_indices(static_cast<gint>(i), -1);
        gtk_tree_selection_select_path(selection, path);
        gtk_tree_path_free(path);
        chosen[i] = 1;
        added++;
    }
    {
        // Stored before REQUEST_INSTALL is posted, since run_installer pairs selected with all by
        // index.
        std::lock_guard<std::mutex> g(lock);
        selected = chosen;
    }
    if (added > 0) {
        char count[200];
        snprintf(count, sizeof count, _("%d packages have been added to the list of packages to install"), added);
        const char *lines[] = {_("Automatic dependencies selection:"), count, nullptr};
        const char *buttons[] = {_("Ok"), _("Go back"), nullptr};
        // Answer 1 is the second button, "Go back": nothing is posted, and the added rows stay
        // selected for the user to change.
        if (_gtk_dialog_(_("Warning"), lines, buttons) == 1)
            return;
    }
    post_request(REQUEST_INSTALL);
    // run_installer sets b_go once pakvane has run; when it could not be run, quit becomes 1
    // instead. The new list is requested after this, so that it reflects the installation.
    _gtk_freeze(&b_go);
    post_request(REQUEST_UPDATE_LIST);
    // A wait the user gave up ends the program, this window with it.
    if (!_gtk_wait_for(&b_what_to_update, _("Please wait while updating list of upgrade packages...")))
        g_main_loop_quit(run->loop);
    else
        fill_update_list(run->store);
}

void select_all_clicked(GtkWidget *, gpointer data)
{
    gtk_tree_selection_select_all(gtk_tree_view_get_selection(static_cast<WindowRun *>(data)->list));
}

void unselect_all_clicked(GtkWidget *, gpointer data)
{
    gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(static_cast<WindowRun *>(data)->list));
}

void change_mirror_clicked(GtkWidget *, gpointer data)
{
    auto *run = static_cast<WindowRun *>(data);
    post_request(REQUEST_MIRRORS);
    bool waited = wait_mirrors();
    // The wait also ends as true when quit is set, as after a failed fetch, and then there is no
    // new list to choose from.
    if (waited && get_quit() != 0)
        return;
    // After "Cancel" waited is still true, so the update window stays open with its present rows.
    if (waited && choose_mirror() == 1) {
        post_request(REQUEST_UPDATE_LIST);
        waited = wait_what_to_update();
        if (waited) {
            fill_update_list(run->store);
            handlePendingEvents();
        }
    }
    // A wait the user gave up ends the program, this window with it.
    if (!waited)
        g_main_loop_quit(run->loop);
}

void update_window()
{
    WindowRun run{};
    GtkWidget *column = toolWindow(run);
    // The three titles put the index in store column 3, the number fill_update_list writes to; a
    // new column means changing both.
    listIn(column, run, {{"Name", 100}, {"Version", 60}, {"Summary", 0}}, GTK_SELECTION_MULTIPLE);
    fill_update_list(run.store);
    GtkWidget *buttons = PACK01(column, gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
    button(buttons, "Go!", G_CALLBACK(go_clicked), run);
    button(buttons, "Select all", G_CALLBACK(select_all_clicked), run);
    button(buttons, "Unselect all", G_CALLBACK(unselect_all_clicked), run);
    button(buttons, "Change mirror", G_CALLBACK(change_mirror_clicked), run);
    button(buttons, "Quit", G_CALLBACK(endLoop), run);
    runWindow(run);
}

void gui_main()
{
    bool waited = wait_mirrors();
    int count;
    {
        std::lock_guard<std::mutex> g(lock);
        // Set before the chooser is considered: with a single mirror, as set_local_mirror gives,
        // the chooser is skipped and index 0 is the one used.
        mirror = 0;
        count = nb_mirrors;
    }
    if (waited && (count == 1 || choose_mirror() == 1)) {
        post_request(REQUEST_UPDATE_LIST);
        if (wait_what_to_update())
            update_window();
    }
    handlePendingEvents();
    // quit is set before the wake-up, so the woken worker already finds it. An earlier quit of 1
    // from a failure is kept.
    set_quit_if_running(-1);
    wake_worker();
}
