// Modal error window and button dialog. Each runs its own GMainLoop so that
// a poll ending some other window's loop can never end this one by mistake.
#include "dialogs.h"

#include "support.h"

#include <algorithm>
#include <string>

namespace {

struct DialogRun {
    GMainLoop *loop;
    int answer;
    int closeAnswer;
};

gboolean onDelete(GtkWidget *, GdkEvent *, gpointer data)
{
    auto *run = static_cast<DialogRun *>(data);
    run->answer = run->closeAnswer;
    g_main_loop_quit(run->loop);
    return TRUE;
}

void onErrorClicked(GtkWidget *, gpointer data)
{
    g_main_loop_quit(static_cast<DialogRun *>(data)->loop);
}

// The lines of these windows may come from a package or a server and be of
// any length or number. Each wraps (between words, or anywhere in a word
// too long for a line) at a width that leaves room on the screen, a line
// beyond TEXT_CHARS_MAX is cut, and lines that would reach below the screen
// scroll, so the window and all its buttons stay on the screen.
constexpr glong TEXT_CHARS_MAX = 2000;
constexpr int LINE_CHARS_MAX = 80;
constexpr int LINE_CHARS_MIN = 20;

GdkRectangle screenArea()
{
    GdkRectangle area{0, 0, 1024, 768};
    GdkDisplay *display = gdk_display_get_default();
    GdkMonitor *monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (monitor)
        gdk_monitor_get_workarea(monitor, &area);
    return area;
}

// The most characters in a row without a blank.
glong longestWord(const char *text)
{
    glong longest = 0, run = 0;
    for (const char *p = text; *p; p = g_utf8_next_char(p)) {
        run = g_unichar_isspace(g_utf8_get_char(p)) ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest;
}

GtkWidget *textLine(const char *text, int widthPx)
{
    gchar *valid = g_utf8_make_valid(text, -1);
    std::string shown = valid;
    if (g_utf8_strlen(valid, -1) > TEXT_CHARS_MAX)
        shown = std::string(valid, g_utf8_offset_to_pointer(valid, TEXT_CHARS_MAX)) + "\u2026";
    g_free(valid);
    GtkWidget *label = gtk_label_new(shown.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    // A hyphen added at a break would read as part of a package name.
    PangoAttrList *attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
    gtk_label_set_attributes(GTK_LABEL(label), attributes);
    pango_attr_list_unref(attributes);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    // The label measures its width in characters of its own font, as here.
    PangoFontMetrics *metrics = pango_context_get_metrics(gtk_widget_get_pango_context(label), nullptr, nullptr);
    int charPx = std::max(pango_font_metrics_get_approximate_char_width(metrics),
                          pango_font_metrics_get_approximate_digit_width(metrics)) /
                 PANGO_SCALE;
    pango_font_metrics_unref(metrics);
    int chars = std::clamp(charPx > 0 ? widthPx / charPx : LINE_CHARS_MAX, LINE_CHARS_MIN, LINE_CHARS_MAX);
    gtk_label_set_max_width_chars(GTK_LABEL(label), chars);
    // A word longer than a line is broken anywhere. (Breaking between words
    // where possible and inside the long ones only costs Pango time that
    // grows with the square of the word's length: half a second for a name
    // of 1,500 characters, many seconds for a list of them.)
    gtk_label_set_line_wrap_mode(GTK_LABEL(label),
                                 longestWord(shown.c_str()) > chars ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD);
    return label;
}

// A column for the text lines inside a scrolled window that grows with them
// up to what the screen allows; the column is packed into `box`.
GtkWidget *textColumn(GtkWidget *box, int spacing, const GdkRectangle &screen)
{
    GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scroll), TRUE);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroll), TRUE);
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroll), screen.height * 2 / 3);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroll), GTK_SHADOW_NONE);
    PACK11(box, scroll);
    GtkWidget *column = gtk_box_new(GTK_ORIENTATION_VERTICAL, spacing);
    gtk_container_add(GTK_CONTAINER(scroll), column);
    gtk_widget_show(column);
    return column;
}

int runModal(GtkWidget *window, DialogRun &run)
{
    g_signal_connect(window, "delete-event", G_CALLBACK(onDelete), &run);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_widget_show(window);
    gtk_grab_add(window);
    g_main_loop_run(run.loop);
    gtk_grab_remove(window);
    gtk_widget_destroy(window);
    g_main_loop_unref(run.loop);
    return run.answer;
}

} // namespace

void _gtk_error_(const char *message, const char *second, const char *button)
{
    DialogRun run{g_main_loop_new(nullptr, FALSE), 0, 0};
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), _("Error..."));

    GtkWidget *outer = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_container_add(GTK_CONTAINER(window), outer);
    gtk_widget_show(outer);
    GtkWidget *column = PACK11_(outer, gtk_box_new(GTK_ORIENTATION_VERTICAL, 0), 40);
    GdkRectangle screen = screenArea();
    int textPx = screen.width * 3 / 4 - 2 * 40;
    GtkWidget *lines = textColumn(column, 0, screen);
    PACK01_(lines, textLine(message, textPx), 5);
    if (second)
        PACK01(lines, textLine(second, textPx));
    GtkWidget *row = PACK01(column, gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
    GtkWidget *b = PACK10(row, gtk_button_new_with_label(button));
    g_signal_connect(b, "clicked", G_CALLBACK(onErrorClicked), &run);
    gtk_widget_grab_focus(b);
    runModal(window, run);
}

void gtk_dialog_button(GtkWidget *button, gpointer data)
{
    auto *run = static_cast<DialogRun *>(data);
    run->answer = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "qn-index"));
    g_main_loop_quit(run->loop);
}

int _gtk_dialog_(const char *title, const char *const *lines, const char *const *buttons)
{
    int count = 0;
    while (buttons[count])
        count++;
    DialogRun run{g_main_loop_new(nullptr, FALSE), count - 1, count - 1};
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title);

    gtk_container_set_border_width(GTK_CONTAINER(window), 10);
    GtkWidget *column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 5);
    gtk_container_add(GTK_CONTAINER(window), column);
    gtk_widget_show(column);
    GdkRectangle screen = screenArea();
    GtkWidget *text = textColumn(column, 5, screen);
    for (const char *const *l = lines; *l; l++)
        PACK01(text, textLine(*l, screen.width * 3 / 4 - 2 * 10));
    GtkWidget *row = PACK01(column, gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
    for (int i = 0; i < count; i++) {
        GtkWidget *b = PACK11(row, gtk_button_new_with_label(buttons[i]));
        g_object_set_data(G_OBJECT(b), "qn-index", GINT_TO_POINTER(i));
        g_signal_connect(b, "clicked", G_CALLBACK(gtk_dialog_button), &run);
    }
    return runModal(window, run);
}
