// The two modal windows of the package tools, run on the GUI thread: the
// error window ("Error..." with one button) and the button dialog.
#pragma once

#include <gtk/gtk.h>

// Shows the error window and returns once its button was clicked (or the
// window was closed, which counts the same).
void _gtk_error_(const char *message, const char *second, const char *button);

// Shows a dialog with one label per line and one button per text (both
// lists null-terminated); gives the index of the clicked button. Closing
// the window gives the last button, the conventional way out.
int _gtk_dialog_(const char *title, const char *const *lines, const char *const *buttons);

// "clicked" handler of one dialog button.
void gtk_dialog_button(GtkWidget *button, gpointer answer);
