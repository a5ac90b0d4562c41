// The GTK half of the GUI-thread hand-off: starting the GUI thread, serving
// the worker's requests from 100 ms polls, and the waiting windows. Every
// function here except init_gtk runs on the GUI thread.
#pragma once

#include "handoff.h"

#include <gtk/gtk.h>

// Starts the GUI thread, which initialises GTK on the program's own
// argument count and vector (removing GTK's options before the worker reads
// them) and then runs window_function; returns once GTK is initialised.
// A thread that cannot be made ends the program: message, status 1.
void init_gtk(int *argc, char ***argv, void (*window_function)());

// Serve a pending error or dialog request with its modal window.
void _gtk_error_maybe();
void _gtk_dialog_maybe();

// A waiting window: the loop it runs, the flag it watches, and whether the
// user closed it.
struct WaitWindow {
    GMainLoop *loop;
    int *flag;
    bool given_up;
};

// The 100 ms timer of the waiting windows (data: a WaitWindow).
gboolean gtk_wait_poll(gpointer data);

// Run a waiting window until *flag or quit is set (the flag is cleared):
// _gtk_freeze with an unshown window that takes all input, _gtk_wait_for
// with a shown window holding the text. Closing the shown window (or its X
// window destroyed from outside) gives up the wait: quit becomes 1 if it
// was 0, and _gtk_wait_for gives false.
void _gtk_freeze(int *flag);
bool _gtk_wait_for(int *flag, const char *text);
// The shown window of _gtk_wait_for, holding the text; the caller runs it.
GtkWidget *waiting_window(const char *text);

// How often the GUI thread looks at the shared state, in milliseconds.
constexpr guint GUI_POLL_MS = 100;
