// The GTK half of the hand-off on a real display (an Xvfb of the test's
// own): the waiting windows end on their flag or on quit, and requests are
// served from inside them. A stand-in user on the GUI thread presses the
// buttons of whatever error window or dialog is open.
#include "handoff_gtk.h"
#include "xvfb_display.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

// Which button the stand-in user presses in a dialog (error windows have
// only one).
std::atomic<int> pressIndex{0};

void pressButtons(GtkWidget *w, gpointer count)
{
    if (GTK_IS_BUTTON(w)) {
        if ((*static_cast<int *>(count))++ == pressIndex.load())
            gtk_button_clicked(GTK_BUTTON(w));
    } else if (GTK_IS_CONTAINER(w)) {
        gtk_container_foreach(GTK_CONTAINER(w), pressButtons, count);
    }
}

gboolean standInUser(gpointer)
{
    GList *windows = gtk_window_list_toplevels();
    for (GList *l = windows; l; l = l->next) {
        auto *w = GTK_WIDGET(l->data);
        if (!gtk_widget_get_visible(w))
            continue;
        const char *title = gtk_window_get_title(GTK_WINDOW(w));
        if (title && (std::string(title) == "Error..." || std::string(title) == "Question")) {
            int count = 0;
            pressButtons(w, &count);
        }
    }
    g_list_free(windows);
    return TRUE;
}

// GUI-thread state, written by the window function and read after joining.
int doneFlag = 0; // under `lock`
int waitsEnded = 0;

void windowFunction()
{
    g_timeout_add(50, standInUser, nullptr);
    _gtk_wait_for(&doneFlag, "Please wait...");
    waitsEnded++;
    _gtk_freeze(&doneFlag);
    waitsEnded++;
    // Ends on quit alone.
    _gtk_wait_for(nullptr, "Until the end");
    waitsEnded++;
}

// Sets the flag of the waiting window that runs and returns once that window
// has ended on it (the poll that ends a window clears its flag).
void finishWaitingWindow()
{
    {
        std::lock_guard<std::mutex> g(lock);
        doneFlag = 1;
    }
    while (true) {
        {
            std::lock_guard<std::mutex> g(lock);
            if (doneFlag == 0)
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Starts the GUI thread with the window function on a display of the
// test's own; false when there is no Xvfb.
bool startGui(void (*function)())
{
    if (!pkgtest::startDisplay("800x600x24"))
        return false;
    static int argc = 1;
    static char name[] = "handoff-gui-test";
    static char *args[] = {name, nullptr};
    static char **argv = args;
    init_gtk(&argc, &argv, function);
    return true;
}

TEST(HandoffGuiTest, WaitingWindowsServeRequestsAndEndOnTheirFlagOrQuit)
{
    if (!startGui(windowFunction))
        GTEST_SKIP() << "no Xvfb here";

    // Served from inside the first waiting window.
    _gtk_error("An error occured while fetching file", "x.rpm", "Skip");
    const char *lines[] = {"Automatic dependencies selection:", nullptr};
    const char *buttons[] = {"Ok", "Go back", nullptr};
    pressIndex = 1;
    EXPECT_EQ(_gtk_dialog("Question", lines, buttons), 1);
    pressIndex = 0;
    EXPECT_EQ(_gtk_dialog("Question", lines, buttons), 0);
    finishWaitingWindow();
    // Served from inside the frozen window, then its flag.
    _gtk_error("Error while checking dependencies :(", nullptr, "Quit");
    finishWaitingWindow();
    // The last window is left to end on quit alone.
    set_quit(-1);
    wait_gtk();
    EXPECT_EQ(waitsEnded, 3);
    EXPECT_EQ(doneFlag, 0) << "the flag that ended a window is cleared";
    // The GUI thread has ended: requests come back at once.
    EXPECT_EQ(_gtk_dialog("Question", lines, buttons), -1);
}

// Closes, as the window manager does, each waiting window whose text asks
// for it.
gboolean closingUser(gpointer)
{
    GList *windows = gtk_window_list_toplevels();
    for (GList *l = windows; l; l = l->next) {
        auto *w = GTK_WIDGET(l->data);
        GtkWidget *child = gtk_bin_get_child(GTK_BIN(w));
        if (gtk_widget_get_visible(w) && child && GTK_IS_LABEL(child) &&
            std::string(gtk_label_get_text(GTK_LABEL(child))) == "Close me")
            gtk_window_close(GTK_WINDOW(w));
    }
    g_list_free(windows);
    return TRUE;
}

bool closedWaitWaited = true, nextWaitWaited = false;

void closingWindowFunction()
{
    g_timeout_add(50, closingUser, nullptr);
    closedWaitWaited = _gtk_wait_for(&doneFlag, "Close me");
    // Ends on the quit that the close set.
    nextWaitWaited = _gtk_wait_for(nullptr, "Until the end");
}

TEST(HandoffGuiTest, ClosingAWaitingWindowGivesUpTheWait)
{
    if (!startGui(closingWindowFunction))
        GTEST_SKIP() << "no Xvfb here";
    // The worker's side: quit, which its cancellable waits look at, is set
    // by the close (two minutes for a busy machine; else the window is
    // ended so that the test can report).
    int seen = 0;
    for (int i = 0; i < 1200 && (seen = get_quit()) == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (seen == 0)
        set_quit(-1);
    wait_gtk();
    EXPECT_EQ(seen, 1);
    EXPECT_FALSE(closedWaitWaited);
    EXPECT_TRUE(nextWaitWaited) << "a wait that ends on quit was not given up";
}

struct StopDisplay : ::testing::Environment {
    void TearDown() override { pkgtest::stopDisplay(); }
};
const auto *displayEnvironment = ::testing::AddGlobalTestEnvironment(new StopDisplay);

} // namespace
