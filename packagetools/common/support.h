// The single-threaded support half shared by the package tools: locale,
// string joining, box packing. pikrow links this part only (with reply.h).
#pragma once

#include <gtk/gtk.h>
#include <libintl.h>

#define _(text) gettext(text)

// Sets the locale from the environment and makes `domain` (the tool's own
// name) the text domain, bound to /usr/share/locale.
void initlocale(const char *domain);

// New heap texts (malloc), owned by the caller.
char *strconcat(const char *a, const char *b);
char *strconcat3(const char *a, const char *b, const char *c);

// Write a+b (a+b+c) and a NUL into buffer when the joined length, without
// the NUL, is at most limit: 1; otherwise nothing is written: 0.
int strput(char *buffer, const char *a, const char *b, size_t limit);
int strput3(char *buffer, const char *a, const char *b, const char *c, size_t limit);

bool streq(const char *a, const char *b);

// Packs widget at the start of box, shows it and gives it back.
GtkWidget *PACK_(GtkWidget *box, GtkWidget *widget, bool expand, bool fill, guint padding);

inline GtkWidget *PACK00_(GtkWidget *box, GtkWidget *w, guint pad) { return PACK_(box, w, false, false, pad); }
inline GtkWidget *PACK10_(GtkWidget *box, GtkWidget *w, guint pad) { return PACK_(box, w, true, false, pad); }
inline GtkWidget *PACK01_(GtkWidget *box, GtkWidget *w, guint pad) { return PACK_(box, w, false, true, pad); }
inline GtkWidget *PACK11_(GtkWidget *box, GtkWidget *w, guint pad) { return PACK_(box, w, true, true, pad); }
inline GtkWidget *PACK00(GtkWidget *box, GtkWidget *w) { return PACK_(box, w, false, false, 0); }
inline GtkWidget *PACK10(GtkWidget *box, GtkWidget *w) { return PACK_(box, w, true, false, 0); }
inline GtkWidget *PACK01(GtkWidget *box, GtkWidget *w) { return PACK_(box, w, false, true, 0); }
inline GtkWidget *PACK11(GtkWidget *box, GtkWidget *w) { return PACK_(box, w, true, true, 0); }

// Calls handler (a "delete-event" handler) when the window is closed: by
// the window manager (delete-event) and when its X window is destroyed
// from outside, as `xdotool windowclose` does (destroy-event). A handler
// returning true keeps the widget; the caller then destroys it once.
void connect_close(GtkWidget *window, GCallback handler, gpointer data);

// For a list's "button-press-event": true on a double click on a row, which
// is then selected (the row under the pointer is the one meant, whatever
// the first click of the pair did to the selection).
bool double_clicked_row(GtkWidget *list, GdkEventButton *event);
