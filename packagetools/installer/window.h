// pakvane's progress window, run on the GUI thread.
#pragma once

#include <gtk/gtk.h>

// The GUI thread's window function: the progress window until quit is set
// or Cancel is pressed (which sets quit to 1); when Cancel comes during the
// transaction, until the transaction has stopped.
void gtk_rpm_install();
// Its 100 ms timer: labels and bars from the shared state, the worker's
// requests, and the end once quit is set and no transaction runs.
gboolean gtk_rpm_install_poll(gpointer data);
