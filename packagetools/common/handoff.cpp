// The lock-and-condition logic of the GUI-thread hand-off, without GTK.
#include "handoff.h"

// Carries requests from a worker thread to the GUI thread and answers back, using plain globals
// guarded by one mutex. A worker fills a request slot and sleeps on gtk_error; the GUI side takes
// the request, shows it with the lock released, then finishes it, which empties the slot and wakes
// the sleepers. A non-null error_msg or dialog_title is what marks a slot as occupied.
// init_gtk_sync has to run before handoff_start, since it clears the ready and ended flags that
// the start waits on.
std::mutex lock;
std::condition_variable gtk_error;
std::condition_variable initial_args;

int quit = 0;
const char *error_msg = nullptr;
const char *error_msg2 = nullptr;
const char *error_button_msg = nullptr;
const char *dialog_title = nullptr;
const char *const *dialog_msgs = nullptr;
const char *const *dialog_button_msg = nullptr;
int dialog_ret = 0;
bool gtk_ready = false;
bool gtk_ended = false;

int (*handoff_create_thread)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *) =
    pthread_create;

namespace {
bool errorServing = false;
bool dialogServing = false;
pthread_t guiThread;
bool guiStarted = false;
} // namespace

void init_gtk_sync()
{
    // std::mutex and std::condition_variable need no run-time set-up; what
    // is reset here is the state a new GUI thread starts from.
    std::lock_guard<std::mutex> g(lock);
    gtk_ready = false;
    gtk_ended = false;
    errorServing = dialogServing = false;
    error_msg = error_msg2 = error_button_msg = nullptr;
    dialog_title = nullptr;
    dialog_msgs = dialog_button_msg = nullptr;
}

void _gtk_error(const char *message, const char *second, const char *button)
{
    std::unique_lock<std::mutex> g(lock);
    // Waits for a free slot first, so a request already pending is not overwritten.
    gtk_error.wait(g, [] { return error_msg == nullptr || gtk_ended; });
    if (gtk_ended)
        return;
    error_msg = message;
    error_msg2 = second;
    error_button_msg = button;
    // Only the pointers were stored, so the caller's strings must outlive this wait.
    gtk_error.wait(g, [] { return error_msg == nullptr || gtk_ended; });
}

int _gtk_dialog(const char *title, const char *const *lines, const char *const *buttons)
{
    std::unique_lock<std::mutex> g(lock);
    gtk_error.wait(g, [] { return dialog_title == nullptr || gtk_ended; });
    if (gtk_ended)
        return -1;
    dialog_title = title;
    dialog_msgs = lines;
    dialog_button_msg = buttons;
    // Preset so that a GUI thread ending before any answer yields -1.
    dialog_ret = -1;
    gtk_error.wait(g, [] { return dialog_title == nullptr || gtk_ended; });
    return dialog_ret;
}

int get_quit()
{
    std::lock_guard<std::mutex> g(lock);
    return quit;
}

void set_quit(int value)
{
    std::lock_guard<std::mutex> g(lock);
    if (value != 0)
        quit = value;
}

void set_quit_if_running(int value)
{
    std::lock_guard<std::mutex> g(lock);
    // With quit at 1, a call with -1 leaves 1 here, while set_quit(-1) would replace it.
    if (quit == 0)
        quit = value;
}

bool handoff_start(void *(*body)(void *), void *arg)
{
    std::unique_lock<std::mutex> g(lock);
    quit = 0;
    if (handoff_create_thread(&guiThread, nullptr, body, arg) != 0)
        return false;
    guiStarted = true;
    // The lock is held from before thread creation until this wait releases it, so the new thread
    // cannot report ready before guiStarted is set.
    initial_args.wait(g, [] { return gtk_ready || gtk_ended; });
    return true;
}

bool handoff_gui_up()
{
    std::lock_guard<std::mutex> g(lock);
    return gtk_ready;
}

void handoff_gui_ready()
{
    std::lock_guard<std::mutex> g(lock);
    gtk_ready = true;
    initial_args.notify_all();
}

void handoff_gui_finished()
{
    std::lock_guard<std::mutex> g(lock);
    gtk_ended = true;
    // A request left pending has no window to be shown in any more.
    if (!errorServing)
        error_msg = nullptr;
    if (!dialogServing) {
        dialog_title = nullptr;
        dialog_ret = -1;
    }
    gtk_error.notify_all();
    initial_args.notify_all();
}

void wait_gtk()
{
    bool started;
    {
        std::lock_guard<std::mutex> g(lock);
        started = guiStarted;
        guiStarted = false;
    }
    // Joined without the lock, because the ending thread needs it in handoff_gui_finished. A
    // second call finds guiStarted false and does nothing.
    if (started)
        pthread_join(guiThread, nullptr);
}

bool take_error_request(ErrorRequest *out)
{
    std::lock_guard<std::mutex> g(lock);
    if (!error_msg || errorServing)
        return false;
    *out = {error_msg, error_msg2, error_button_msg};
    // The request stays pending while its window is open, so this mark makes nested polls return
    // false.
    errorServing = true;
    return true;
}

void finish_error_request()
{
    std::lock_guard<std::mutex> g(lock);
    error_msg = nullptr;
    errorServing = false;
    gtk_error.notify_all();
}

bool take_dialog_request(DialogRequest *out)
{
    std::lock_guard<std::mutex> g(lock);
    if (!dialog_title || dialogServing)
        return false;
    *out = {dialog_title, dialog_msgs, dialog_button_msg};
    dialogServing = true;
    return true;
}

void finish_dialog_request(int answer)
{
    std::lock_guard<std::mutex> g(lock);
    dialog_ret = answer;
    dialog_title = nullptr;
    dialogServing = false;
    // Wakes all, as callers awaiting an answer and callers awaiting a free slot share this
    // condition.
    gtk_error.notify_all();
}

bool wait_poll_done(int *flag)
{
    std::lock_guard<std::mutex> g(lock);
    // With quit 0 and *flag 1 this poll clears the flag and gives true; the next gives false.
    if (quit == 0 && !(flag && *flag))
        return false;
    if (flag)
        *flag = 0;
    return true;
}
