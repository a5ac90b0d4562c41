// GUI thread start, request serving and waiting windows. The GUI thread never
// holds `lock` across a main loop: polls fire inside nested loops and take it.
#include "handoff_gtk.h"

#include "dialogs.h"
#include "support.h"

#include <cstdio>
#include <cstdlib>

namespace {

int *programArgc;
char ***programArgv;
void (*windowFunction)();

void *gtk_thread(void *)
{
    // gtk_init would end the process from this thread while the worker
    // still waits for it; the worker ends the program instead.
    if (!gtk_init_check(programArgc, programArgv)) {
        handoff_gui_finished();
        return nullptr;
    }
    handoff_gui_ready();
    windowFunction();
    handoff_gui_finished();
    return nullptr;
}

// Closing a waiting window gives up the wait: quit becomes 1 (the worker's
// cancellable waits hear it) and the loop ends. The widget stays ours to
// destroy when the loop is over.
gboolean giveUpWaiting(GtkWidget *, GdkEvent *, gpointer data)
{
    auto *wait = static_cast<WaitWindow *>(data);
    wait->given_up = true;
    set_quit_if_running(1);
    g_main_loop_quit(wait->loop);
    return TRUE;
}

bool runWaitWindow(GtkWidget *window, int *flag)
{
    WaitWindow wait{g_main_loop_new(nullptr, FALSE), flag, false};
    connect_close(window, G_CALLBACK(giveUpWaiting), &wait);
    // A grab needs the window's GDK window, shown or not.
    gtk_widget_realize(window);
    gtk_grab_add(window);
    guint timer = g_timeout_add(GUI_POLL_MS, gtk_wait_poll, &wait);
    g_main_loop_run(wait.loop);
    g_source_remove(timer);
    gtk_grab_remove(window);
    gtk_widget_destroy(window);
    g_main_loop_unref(wait.loop);
    return !wait.given_up;
}

} // namespace

void init_gtk(int *argc, char ***argv, void (*window_function)())
{
    programArgc = argc;
    programArgv = argv;
    windowFunction = window_function;
    init_gtk_sync();
    if (!handoff_start(gtk_thread, nullptr)) {
        fprintf(stderr, _("%s: cannot make thread\n"), (*argv)[0]);
        exit(1);
    }
    if (!handoff_gui_up()) {
        wait_gtk();
        fprintf(stderr, _("%s: cannot open the display\n"), (*argv)[0]);
        exit(1);
    }
}

void _gtk_error_maybe()
{
    ErrorRequest r;
    if (!take_error_request(&r))
        return;
    _gtk_error_(r.message, r.second, r.button);
    finish_error_request();
}

void _gtk_dialog_maybe()
{
    DialogRequest r;
    if (!take_dialog_request(&r))
        return;
    int answer = _gtk_dialog_(r.title, r.lines, r.buttons);
    finish_dialog_request(answer);
}

gboolean gtk_wait_poll(gpointer data)
{
    auto *wait = static_cast<WaitWindow *>(data);
    _gtk_error_maybe();
    _gtk_dialog_maybe();
    if (wait_poll_done(wait->flag))
        g_main_loop_quit(wait->loop);
    return TRUE;
}

void _gtk_freeze(int *flag)
{
    runWaitWindow(gtk_window_new(GTK_WINDOW_TOPLEVEL), flag);
}

GtkWidget *waiting_window(const char *text)
{
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_set_border_width(GTK_CONTAINER(window), 20);
    gtk_container_add(GTK_CONTAINER(window), gtk_label_new(text));
    gtk_widget_show_all(window);
    return window;
}

bool _gtk_wait_for(int *flag, const char *text)
{
    return runWaitWindow(waiting_window(text), flag);
}
