// Outside text kept within the screen: wrapped and scrolled labels, and
// single-line escapes.
#include "screentext.h"

#include "support.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr glong TEXT_CHARS_MAX = 2000;
constexpr int LINE_CHARS_MAX = 80;
constexpr int LINE_CHARS_MIN = 20;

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

// The bidirectional controls (marks, embeddings, overrides, isolates):
// shown raw they reorder the text around them, so that one name can be
// made to read as another ("abc<U+202E>gpj.rpm" reads "abcmpr.jpg").
bool isBidiControl(gunichar c)
{
    return c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

bool isControl(gunichar c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 || isBidiControl(c);
}

void appendEscaped(std::string &out, const char *from, const char *to)
{
    for (; from < to; from++) {
        char escape[5];
        snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(*from));
        out += escape;
    }
}

} // namespace

GdkRectangle screen_area()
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

std::string valid_text(const char *text)
{
    gchar *valid = g_utf8_make_valid(text, -1);
    std::string shown;
    for (const char *p = valid; *p;) {
        const char *next = g_utf8_next_char(p);
        if (isBidiControl(g_utf8_get_char(p)))
            appendEscaped(shown, p, next);
        else
            shown.append(p, next);
        p = next;
    }
    g_free(valid);
    return shown;
}

GtkWidget *wrapped_label(const char *text, int widthPx)
{
    std::string shown = valid_text(text);
    if (g_utf8_strlen(shown.c_str(), -1) > TEXT_CHARS_MAX)
        shown = shown.substr(0, static_cast<size_t>(g_utf8_offset_to_pointer(shown.c_str(), TEXT_CHARS_MAX) -
                                                    shown.c_str())) +
                "\u2026";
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

GtkWidget *text_column(GtkWidget *box, bool expand, int spacing, int maxHeightPx)
{
    GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scroll), TRUE);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroll), TRUE);
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroll), maxHeightPx);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroll), GTK_SHADOW_NONE);
    PACK_(box, scroll, expand, true, 0);
    GtkWidget *column = gtk_box_new(GTK_ORIENTATION_VERTICAL, spacing);
    gtk_container_add(GTK_CONTAINER(scroll), column);
    gtk_widget_show(column);
    return column;
}

std::string one_line(const std::string &text)
{
    std::string out;
    const char *p = text.data(), *end = p + text.size();
    while (p < end) {
        const char *next = p;
        gunichar c = g_utf8_get_char_validated(p, end - p);
        bool valid = c != static_cast<gunichar>(-1) && c != static_cast<gunichar>(-2) && c != 0;
        if (valid)
            next = g_utf8_next_char(p);
        if (valid && !isControl(c)) {
            out.append(p, next);
            p = next;
            continue;
        }
        // An invalid byte is escaped alone; the next may start a character.
        if (!valid)
            next = p + 1;
        appendEscaped(out, p, next);
        p = next;
    }
    return out;
}
