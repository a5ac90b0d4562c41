// The hand-off without a display: a stand-in GUI thread polls like the
// real one, so the requests, the waits and the end through quit are tested
// on their own.
#include "handoff.h"
#include "handoff_gtk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

int runHandoffStress(int rounds);

namespace {

using namespace std::chrono_literals;

// Polls every 10 ms after an optional delay; answers dialogs with button 1.
struct PollingGui {
    std::chrono::milliseconds firstPollAfter{0};
    int *flag = nullptr;
    std::atomic<int> waitEnded{0};
    std::atomic<int> polls{0};
    std::atomic<int> firstEndAtPoll{0};
};
PollingGui *gui;

void *pollingGuiBody(void *)
{
    handoff_gui_ready();
    std::this_thread::sleep_for(gui->firstPollAfter);
    while (true) {
        gui->polls++;
        ErrorRequest e;
        if (take_error_request(&e))
            finish_error_request();
        DialogRequest d;
        if (take_dialog_request(&d))
            finish_dialog_request(1);
        if (wait_poll_done(gui->flag)) {
            if (gui->waitEnded.load() == 0)
                gui->firstEndAtPoll = gui->polls.load();
            gui->waitEnded++;
            if (get_quit() != 0)
                break;
        }
        std::this_thread::sleep_for(10ms);
    }
    handoff_gui_finished();
    return nullptr;
}

class HandoffTest : public ::testing::Test {
protected:
    PollingGui state;
    int flag = 0; // outlives the stand-in GUI, which TearDown joins
    void SetUp() override { gui = &state; init_gtk_sync(); }
    void TearDown() override { set_quit(1); wait_gtk(); }
};

TEST_F(HandoffTest, RequestBeforeTheFirstPollIsServedByIt)
{
    state.firstPollAfter = 200ms;
    ASSERT_TRUE(handoff_start(pollingGuiBody, nullptr));
    const char *lines[] = {"libfoo >= 1.2 is needed by bar-2.0-1", nullptr};
    const char *buttons[] = {"Force", "Quit", nullptr};
    EXPECT_EQ(_gtk_dialog("Error...", lines, buttons), 1);
    EXPECT_GE(state.polls.load(), 1);
    _gtk_error("An error occured while fetching file", "x.rpm", "Skip");
}

TEST_F(HandoffTest, QuitEndsTheWaitAndClearsTheFlag)
{
    state.flag = &flag;
    ASSERT_TRUE(handoff_start(pollingGuiBody, nullptr));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(state.waitEnded.load(), 0);
    {
        std::lock_guard<std::mutex> g(lock);
        flag = 1;
        quit = -1;
    }
    wait_gtk();
    EXPECT_EQ(state.waitEnded.load(), 1);
    std::lock_guard<std::mutex> g(lock);
    EXPECT_EQ(flag, 0);
}

TEST_F(HandoffTest, FlagSetBeforeTheWindowEndsItAtTheFirstPoll)
{
    flag = 1;
    state.flag = &flag;
    ASSERT_TRUE(handoff_start(pollingGuiBody, nullptr));
    while (state.waitEnded.load() == 0)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(state.firstEndAtPoll.load(), 1);
    std::lock_guard<std::mutex> g(lock);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(quit, 0) << "the flag alone must not end the program";
}

TEST_F(HandoffTest, QuitIsNeverSetBackToRunning)
{
    set_quit(1);
    set_quit(0);
    set_quit_if_running(-1);
    EXPECT_EQ(get_quit(), 1);
}

TEST_F(HandoffTest, ManyRequestsBothWays)
{
    EXPECT_EQ(runHandoffStress(5), 0);
}

int failingCreate(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *)
{
    return EAGAIN;
}

void neverRuns() {}

void startAs(const char *program)
{
    int argc = 1;
    std::string name = program;
    char *args[] = {name.data(), nullptr};
    char **argv = args;
    init_gtk(&argc, &argv, neverRuns);
}

void startWithoutThreads()
{
    handoff_create_thread = failingCreate;
    startAs("pakvane");
}

// GTK cannot open a display: the worker, not the GUI thread, ends the
// program. A start that hangs instead is ended by the alarm, which the
// test reads as a wrong ending.
void startWithoutDisplay(const char *display)
{
    alarm(20);
    unsetenv("WAYLAND_DISPLAY");
    if (display)
        setenv("DISPLAY", display, 1);
    else
        unsetenv("DISPLAY");
    startAs("freshlane");
}

TEST(HandoffDeathTest, ThreadThatCannotBeMadeEndsTheProgram)
{
    EXPECT_EXIT(startWithoutThreads(), ::testing::ExitedWithCode(1), "^pakvane: cannot make thread\n$");
}

TEST(HandoffDeathTest, NoDisplayEndsTheProgramWithOneLine)
{
    // No DISPLAY, an empty one, and one nobody serves.
    for (const char *display : {static_cast<const char *>(nullptr), "", ":65000"}) {
        SCOPED_TRACE(display ? display : "(unset)");
        EXPECT_EXIT(startWithoutDisplay(display), ::testing::ExitedWithCode(1),
                    "^freshlane: cannot open the display\n$");
    }
}

} // namespace
