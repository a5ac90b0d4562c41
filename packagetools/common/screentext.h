// Outside text in the package tools' windows and messages: a package's or a
// server's names, a script caller's message, a file's first line. It can be
// of any length, hold any number of lines and any bytes; these helpers keep
// it from growing a window past the screen or steering a terminal.
#pragma once

#include <gtk/gtk.h>

#include <string>

// The work area of the default display's primary monitor; 1024x768 when
// none is known.
GdkRectangle screen_area();

// The text as GTK may show it: bytes that are no UTF-8 become U+FFFD, and
// each bidirectional control (U+061C, U+200E, U+200F, U+202A-U+202E,
// U+2066-U+2069) becomes \xHH, one escape per byte, so that it cannot make
// the text around it read as another.
std::string valid_text(const char *text);

// A label showing the text wrapped to at most widthPx (and never more than
// 80 characters a line), between words where it can and anywhere inside a
// word longer than a line. Shown as valid_text gives it; a text
// beyond 2,000 characters is cut there and ends in "…".
GtkWidget *wrapped_label(const char *text, int widthPx);

// A vertical box (spacing between its children) for such labels, inside a
// scrolled window that grows with them up to maxHeightPx and scrolls
// beyond; the scrolled window is packed into box (expanding or not), the
// inner box is given back.
GtkWidget *text_column(GtkWidget *box, bool expand, int spacing, int maxHeightPx);

// The text on one line, safe for a label or a terminal: every control
// character (C0, DEL, C1, the line and paragraph separators, the
// bidirectional controls) and every byte that is no UTF-8 becomes \xHH,
// one escape per byte.
std::string one_line(const std::string &text);
