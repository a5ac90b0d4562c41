// freshlane's windows, all on the GUI thread: the waiting windows, the
// mirror chooser and the update window with its buttons.
#pragma once

#include <gtk/gtk.h>

// The GUI thread's window function: mirrors, chooser, update window; at
// its end quit becomes -1 if still 0 and the worker is woken.
void gui_main();

// Waiting windows until the worker's list is there (or quit is set): false
// when the user closed the window, giving up the wait and the program
// (quit = 1).
bool wait_mirrors();
bool wait_what_to_update();

// The mirror chooser: 1 when a mirror was chosen, else 0 with `mirror` = 0.
// Once it has gone, the choice is saved with the script's "save" under a
// waiting window whose close stops the save. A save that did not complete
// is told in an error window; the chosen mirror is used all the same.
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
