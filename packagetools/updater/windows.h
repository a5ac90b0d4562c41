// freshlane's windows, all on the GUI thread: the waiting windows, the
// mirror chooser and the update window with its buttons.
#pragma once

#include <gtk/gtk.h>

// The GUI thread's window function: mirrors, chooser, update window; at
// its end quit becomes -1 if still 0 and the worker is woken.
void gui_main();

// Waiting windows until the worker's list is there (or quit is set).
void wait_mirrors();
void wait_what_to_update();

// The mirror chooser: 1 when a mirror was chosen (and saved), else 0 with
// `mirror` = 0.
int choose_mirror();
void mirror_chosen(GtkWidget *button, gpointer run);
gboolean mirror_list_clicked(GtkWidget *list, GdkEventButton *event, gpointer run);

// The update window and its list and buttons.
void update_window();
void fill_update_list(GtkListStore *store);
void go_clicked(GtkWidget *button, gpointer run);
void select_all_clicked(GtkWidget *button, gpointer run);
void unselect_all_clicked(GtkWidget *button, gpointer run);
void change_mirror_clicked(GtkWidget *button, gpointer run);
