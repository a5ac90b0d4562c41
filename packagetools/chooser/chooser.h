// pikrow's window: a message, a one-column list of items and Ok/Cancel.
#pragma once

#include <gtk/gtk.h>

// Shows the window and runs it; the chosen item's number counted from 1,
// or 0 when nothing was chosen (Cancel, closing, an empty list).
int chooser(const char *message, const char *const *items);

// "Ok": the selected row becomes the answer and the window ends.
void chooser_accept(GtkWidget *button, gpointer run);
// The list's button presses: a double click on a row accepts that row.
gboolean chooser_clicked(GtkWidget *list, GdkEventButton *event, gpointer run);
