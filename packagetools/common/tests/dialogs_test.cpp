// The error window and the button dialog on a small real screen (an Xvfb
// of 640x480 of the test's own), with texts as packages and servers may
// give them: however long or many the lines, the window and every button
// lie on the screen, a line beyond 2,000 characters is cut, and short texts
// keep a compact window. A stand-in user measures each window once it is
// on the screen and then clicks its last button.
// gtest first: Xlib's macros (None, Bool) would break its templates.
#include <gtest/gtest.h>

#include "dialogs.h"
#include "xvfb_display.h"

#include <gdk/gdkx.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int SCREEN_W = 640, SCREEN_H = 480;

struct Seen {
    bool measured = false;
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<std::string> offScreen;  // buttons not wholly on the screen
    std::vector<std::string> lines;      // the labels' texts, buttons' aside
    int ticks = 0;
};
Seen seen;

bool onScreen(int x, int y, int w, int h)
{
    return x >= 0 && y >= 0 && x + w <= SCREEN_W && y + h <= SCREEN_H;
}

void inspect(GtkWidget *w, gpointer top)
{
    if (GTK_IS_BUTTON(w)) {
        int bx = 0, by = 0;
        gtk_widget_translate_coordinates(w, GTK_WIDGET(top), 0, 0, &bx, &by);
        GtkAllocation a;
        gtk_widget_get_allocation(w, &a);
        if (!onScreen(seen.x + bx, seen.y + by, a.width, a.height))
            seen.offScreen.push_back(gtk_button_get_label(GTK_BUTTON(w)));
        return;
    }
    if (GTK_IS_LABEL(w))
        seen.lines.push_back(gtk_label_get_text(GTK_LABEL(w)));
    else if (GTK_IS_CONTAINER(w))
        gtk_container_foreach(GTK_CONTAINER(w), inspect, top);
}

GtkWidget *lastButton = nullptr;

void findLastButton(GtkWidget *w, gpointer)
{
    if (GTK_IS_BUTTON(w))
        lastButton = w;
    else if (GTK_IS_CONTAINER(w))
        gtk_container_foreach(GTK_CONTAINER(w), findLastButton, nullptr);
}

// Instead of clicking, the stand-in user destroys the window's X window as
// `xdotool windowclose` does; a window still running long after that has
// lost its way out, and the test ends there.
bool destroyFromOutside = false;
int ticksSinceDestroy = -1;

// What GDK, GTK and GObject complain of (warnings and criticals), as they
// also go to standard error.
std::vector<std::string> complaints;

GLogWriterOutput recordComplaints(GLogLevelFlags level, const GLogField *fields, gsize count, gpointer data)
{
    std::string domain, message;
    for (gsize i = 0; i < count; i++) {
        const char *value = static_cast<const char *>(fields[i].value);
        if (fields[i].length >= 0 || !value)
            continue;
        if (strcmp(fields[i].key, "GLIB_DOMAIN") == 0)
            domain = value;
        else if (strcmp(fields[i].key, "MESSAGE") == 0)
            message = value;
    }
    bool toolkit = domain == "Gdk" || domain == "Gtk" || domain.rfind("GLib", 0) == 0;
    if (toolkit && (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)))
        complaints.push_back(domain + ": " + message);
    return g_log_writer_default(level, fields, count, data);
}
const int TICKS_LOST = 2400;

void destroyOnce(GtkWidget *w)
{
    if (ticksSinceDestroy >= 0)
        return;
    ticksSinceDestroy = 0;
    XDestroyWindow(GDK_WINDOW_XDISPLAY(gtk_widget_get_window(w)), GDK_WINDOW_XID(gtk_widget_get_window(w)));
}

gboolean standInUser(gpointer)
{
    if (ticksSinceDestroy >= 0 && ++ticksSinceDestroy > TICKS_LOST) {
        fprintf(stderr, "the window's loop did not end once its X window was destroyed\n");
        pkgtest::stopDisplay();
        _exit(1);
    }
    GList *windows = gtk_window_list_toplevels();
    for (GList *l = windows; l; l = l->next) {
        GtkWidget *w = GTK_WIDGET(l->data);
        if (!gtk_widget_get_mapped(w) || gtk_widget_get_allocated_width(w) <= 1)
            continue;
        // One more tick after it is mapped, so that it has settled.
        if (seen.ticks++ == 0)
            break;
        if (!seen.measured) {
            gdk_window_get_origin(gtk_widget_get_window(w), &seen.x, &seen.y);
            seen.width = gtk_widget_get_allocated_width(w);
            seen.height = gtk_widget_get_allocated_height(w);
            gtk_container_foreach(GTK_CONTAINER(w), inspect, w);
            seen.measured = true;
        }
        if (destroyFromOutside) {
            destroyOnce(w);
            break;
        }
        lastButton = nullptr;
        gtk_container_foreach(GTK_CONTAINER(w), findLastButton, nullptr);
        if (lastButton)
            gtk_button_clicked(GTK_BUTTON(lastButton));
        break;
    }
    g_list_free(windows);
    return TRUE;
}

class DialogsOnASmallScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_log_set_writer_func(recordComplaints, nullptr, nullptr);
        if (!pkgtest::startDisplay("640x480x24") || !gtk_init_check(nullptr, nullptr))
            skip = true;
        else
            g_timeout_add(50, standInUser, nullptr);
    }
    static void TearDownTestSuite() { pkgtest::stopDisplay(); }
    void SetUp() override
    {
        if (skip)
            GTEST_SKIP() << "no Xvfb here";
        seen = Seen();
        destroyFromOutside = false;
        ticksSinceDestroy = -1;
        complaints.clear();
    }
    void expectOnScreen()
    {
        ASSERT_TRUE(seen.measured);
        EXPECT_TRUE(onScreen(seen.x, seen.y, seen.width, seen.height))
            << seen.x << "," << seen.y << " " << seen.width << "x" << seen.height;
        EXPECT_TRUE(seen.offScreen.empty()) << seen.offScreen.front();
    }
    static bool skip;
};
bool DialogsOnASmallScreen::skip = false;

std::string repeated(size_t n, char c) { return std::string(n, c); }

TEST_F(DialogsOnASmallScreen, ErrorWindowWithAHugeName)
{
    std::string name = repeated(200000, 'n') + ".rpm";
    _gtk_error_("An error occured while fetching file", name.c_str(), "Skip");
    expectOnScreen();
    ASSERT_EQ(seen.lines.size(), 2u);
    EXPECT_EQ(seen.lines[0], "An error occured while fetching file");
    EXPECT_EQ(seen.lines[1], repeated(2000, 'n') + "\u2026");
}

// One text of 100 lines (a file name with line feeds from a server).
TEST_F(DialogsOnASmallScreen, ErrorWindowWithAManyLinedName)
{
    std::string name;
    for (int i = 0; i < 100; i++)
        name += "line" + std::to_string(i) + "\n";
    _gtk_error_("An error occured while fetching file", name.c_str(), "Skip");
    expectOnScreen();
}

// Lines far too long and far too many for the screen: each is shown whole,
// wrapped (between words where it can), and they scroll.
TEST_F(DialogsOnASmallScreen, DialogWithLongOrManyLines)
{
    std::string words;
    for (int k = 0; k < 150; k++)
        words += "wwwwwwwww ";
    std::vector<std::string> longLines, manyLines;
    for (int i = 0; i < 12; i++)
        longLines.push_back("qnwide-" + std::to_string(i) + "-" + repeated(1500, 'w') + " is needed by qnwide-1.0-1");
    longLines.push_back(words);
    for (int i = 0; i < 300; i++)
        manyLines.push_back("qnwide-missing-" + std::to_string(i) + " is needed by qnwide-1.0-1");
    for (const auto *text : {&longLines, &manyLines}) {
        SCOPED_TRACE(text->size());
        seen = Seen();
        std::vector<const char *> lines;
        for (const std::string &t : *text)
            lines.push_back(t.c_str());
        lines.push_back(nullptr);
        const char *buttons[] = {"Force", "Quit", nullptr};
        EXPECT_EQ(_gtk_dialog_("Error...", lines.data(), buttons), 1);
        expectOnScreen();
        EXPECT_EQ(seen.lines, *text);
    }
}

// Text that is neither long nor valid UTF-8 still shows, the invalid bytes
// replaced; a short text keeps the window small.
TEST_F(DialogsOnASmallScreen, ShortAndInvalidTexts)
{
    _gtk_error_("Package is corrupted", "caf\xE9.rpm", "Skip");
    expectOnScreen();
    ASSERT_EQ(seen.lines.size(), 2u);
    EXPECT_EQ(seen.lines[1], "caf\uFFFD.rpm");
    EXPECT_LT(seen.width, SCREEN_W / 2);
    EXPECT_LT(seen.height, SCREEN_H / 2);
}

// A window whose X window is destroyed from outside counts as closed: the
// dialog answers its last button, the error window returns, and neither
// leaves GTK complaining of the window that is gone.
TEST_F(DialogsOnASmallScreen, DestroyedFromOutside)
{
    destroyFromOutside = true;
    const char *lines[] = {"qnlib >= 2.0 is needed by qnapp-1.0-1", nullptr};
    const char *buttons[] = {"Force", "Quit", nullptr};
    EXPECT_EQ(_gtk_dialog_("Error...", lines, buttons), 1);
    EXPECT_EQ(complaints, std::vector<std::string>());
    SetUp();
    destroyFromOutside = true;
    _gtk_error_("Can't open package", "missing.rpm", "Skip");
    EXPECT_EQ(complaints, std::vector<std::string>());
}

} // namespace
