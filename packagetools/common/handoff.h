// The GUI-thread hand-off shared by pakvane and freshlane: the worker (main
// thread) does the slow work, a second thread owns GTK and every window, and
// the two meet only in the named fields below, under the one mutex `lock`.
// This header is free of GTK so the locking can be tested without a display
// (and under ThreadSanitizer); the GTK half is in handoff_gtk.h.
#pragma once

#include <condition_variable>
#include <mutex>
#include <pthread.h>

// Every field below is read and written only with `lock` held.
extern std::mutex lock;
extern std::condition_variable gtk_error;    // a request was served
extern std::condition_variable initial_args; // GTK is initialised

// 0 running, 1 failure or cancel, -1 normal end; never set back to 0.
extern int quit;

// Error request: pending while error_msg is not null.
extern const char *error_msg;
extern const char *error_msg2;
extern const char *error_button_msg;

// Dialog request: pending while dialog_title is not null; answer in
// dialog_ret.
extern const char *dialog_title;
extern const char *const *dialog_msgs;
extern const char *const *dialog_button_msg;
extern int dialog_ret;

// Set by the GUI thread once GTK is initialised, and once it has ended.
extern bool gtk_ready;
extern bool gtk_ended;

// How the GUI thread is started; a test may put a failing stand-in here.
extern int (*handoff_create_thread)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

void init_gtk_sync();

// Worker side. _gtk_error returns once the window was shown and closed;
// _gtk_dialog gives the clicked button's index. Once the GUI thread has
// ended no window can be shown: the error request returns at once and the
// dialog gives -1.
void _gtk_error(const char *message, const char *second, const char *button);
int _gtk_dialog(const char *title, const char *const *lines, const char *const *buttons);

// Reads quit; sets it (a 0 is ignored); sets it only while still 0.
int get_quit();
void set_quit(int value);
void set_quit_if_running(int value);

// Starts `body` on the GUI thread and waits until it reports GTK ready
// (handoff_gui_ready) or ends without (handoff_gui_finished). False when
// the thread could not be created.
bool handoff_start(void *(*body)(void *), void *arg);
// True once the GUI thread has reported GTK ready: after handoff_start,
// false means GTK could not start (no display) and the thread has ended.
bool handoff_gui_up();
// Called on the GUI thread: GTK is up / the thread is about to end. The end
// releases a worker still waiting for an answer.
void handoff_gui_ready();
void handoff_gui_finished();
// Joins the GUI thread.
void wait_gtk();

// GUI-side halves of serving a request. take_* copies a pending request
// that is not already being served (polls also fire inside the request's own
// window) and marks it in service; finish_* clears it and wakes the worker.
struct ErrorRequest {
    const char *message, *second, *button;
};
struct DialogRequest {
    const char *title;
    const char *const *lines;
    const char *const *buttons;
};
bool take_error_request(ErrorRequest *out);
void finish_error_request();
bool take_dialog_request(DialogRequest *out);
void finish_dialog_request(int answer);

// The waiting windows' test, made every poll: true when quit or *flag (a
// field under `lock`, may be null) is set; the flag is cleared then.
bool wait_poll_done(int *flag);
