// Drives the hand-off's locking from a stand-in GUI thread that polls like
// the real one (without GTK): requests in both directions, completion flags
// and the end through quit. Built into the unit tests and, on its own with
// -DHANDOFF_STRESS_MAIN, under ThreadSanitizer.
#include "handoff.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

int workDone = 0; // a completion flag, under `lock`
// GUI-private while the stand-in runs; read by the worker after joining it.
int errorsShown = 0;
int servedTwice = 0;

void *standInGui(void *)
{
    handoff_gui_ready();
    while (true) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        ErrorRequest e;
        if (take_error_request(&e)) {
            // A poll inside the request's own window must not take it again.
            ErrorRequest again;
            if (take_error_request(&again))
                servedTwice++;
            errorsShown++;
            finish_error_request();
        }
        DialogRequest d;
        if (take_dialog_request(&d)) {
            int lines = 0;
            while (d.lines[lines])
                lines++;
            finish_dialog_request(lines);
        }
        if (wait_poll_done(&workDone) && get_quit() != 0)
            break;
    }
    handoff_gui_finished();
    return nullptr;
}

} // namespace

// Returns the number of failures seen: wrong answers, error requests not
// shown exactly once.
int runHandoffStress(int rounds)
{
    int failures = 0;
    for (int round = 0; round < rounds; round++) {
        init_gtk_sync();
        errorsShown = servedTwice = 0;
        if (!handoff_start(standInGui, nullptr))
            return 1;
        for (int i = 0; i < 20; i++) {
            std::string text = "request " + std::to_string(i);
            _gtk_error(text.c_str(), nullptr, "Skip");
            const char *lines[] = {"one", "two", nullptr, nullptr};
            if (i % 2)
                lines[2] = "three";
            const char *buttons[] = {"Force", "Quit", nullptr};
            int answer = _gtk_dialog("Error...", lines, buttons);
            if (answer != (i % 2 ? 3 : 2))
                failures++;
            std::lock_guard<std::mutex> g(lock);
            workDone = 1;
        }
        set_quit(round % 2 ? 1 : -1);
        wait_gtk();
        if (errorsShown != 20 || servedTwice != 0) {
            fprintf(stderr, "round %d: %d error windows, %d served twice\n", round, errorsShown,
                    servedTwice);
            failures++;
        }
        // Once the GUI has ended a request must come back at once.
        const char *lines[] = {"late", nullptr};
        const char *buttons[] = {"Ok", nullptr};
        if (_gtk_dialog("Error...", lines, buttons) != -1)
            failures++;
        _gtk_error("late", nullptr, "Ok");
    }
    return failures;
}

#ifdef HANDOFF_STRESS_MAIN
int main()
{
    int failures = runHandoffStress(50);
    if (failures)
        fprintf(stderr, "%d failures\n", failures);
    return failures ? 1 : 0;
}
#endif
