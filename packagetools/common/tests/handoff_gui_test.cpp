// The GTK half of the hand-off on a real display (an Xvfb of the test's
// own): the waiting windows end on their flag or on quit, and requests are
// served from inside them. A stand-in user on the GUI thread presses the
// buttons of whatever error window or dialog is open.
#include "handoff_gtk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

pid_t xvfb = -1;
int xvfbReport = -1; // kept open: the server may write to it late

// Whether a server answers on the abstract socket of display n.
bool displayAnswers(int n)
{
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
    memcpy(a.sun_path + 1, path.data(), path.size());
    bool ok = connect(s, reinterpret_cast<sockaddr *>(&a),
                      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size())) == 0;
    close(s);
    return ok;
}

bool startDisplayOnce()
{
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
        return false;
    xvfb = fork();
    if (xvfb == 0) {
        if (p[1] == 3)
            fcntl(3, F_SETFD, 0);
        else
            dup2(p[1], 3);
        // Abstract socket only: another test's server that ends could
        // remove a file socket of the same number.
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "800x600x24", "-nolisten", "tcp",
               "-nolisten", "unix", "-noreset", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(p[1]);
    xvfbReport = p[0];
    std::string number;
    char c;
    while (read(xvfbReport, &c, 1) == 1 && c != '\n')
        number += c;
    if (number.empty())
        return false;
    for (int i = 0; i < 100; i++) {
        if (displayAnswers(atoi(number.c_str()))) {
            setenv("DISPLAY", (":" + number).c_str(), 1);
            return true;
        }
        usleep(100 * 1000);
    }
    return false;
}

void stopDisplay()
{
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
        xvfb = -1;
    }
    if (xvfbReport >= 0)
        close(xvfbReport);
    xvfbReport = -1;
}

// Starts Xvfb on a free display; false when it cannot run here.
bool startDisplay()
{
    for (int attempt = 0; attempt < 3; attempt++) {
        if (startDisplayOnce())
            return true;
        stopDisplay();
    }
    return false;
}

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

TEST(HandoffGuiTest, WaitingWindowsServeRequestsAndEndOnTheirFlagOrQuit)
{
    if (!startDisplay())
        GTEST_SKIP() << "no Xvfb here";
    int argc = 1;
    char name[] = "handoff-gui-test";
    char *args[] = {name, nullptr};
    char **argv = args;
    init_gtk(&argc, &argv, windowFunction);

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

struct StopDisplay : ::testing::Environment {
    void TearDown() override { stopDisplay(); }
};
const auto *displayEnvironment = ::testing::AddGlobalTestEnvironment(new StopDisplay);

} // namespace
