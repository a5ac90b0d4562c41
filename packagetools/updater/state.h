// freshlane's state shared by the worker and the GUI thread, beside the
// hand-off's own fields: every field here is read and written only with the
// hand-off's `lock` held. The GUI thread reads the lists only after the
// worker has set the matching completion flag.
#pragma once

#include <condition_variable>
#include <string>
#include <vector>

struct Mirror {
    std::string base, server, country;
};
struct Update {
    std::string file, name, version;
};

extern std::vector<Mirror> mirrors;
extern int nb_mirrors;
extern int mirror; // the chosen mirror's index
extern std::vector<Update> all;
extern int nb_packages;
extern std::vector<char> selected; // one flag per update

// The GUI thread's request to the worker (0: none), and its condition.
extern int waiting4;
extern std::condition_variable waiting;

// Completion flags, ints so that the waiting windows can watch them.
extern int b_mirrors;
extern int b_what_to_update;
extern int b_go;

enum Request { REQUEST_UPDATE_LIST = 1, REQUEST_MIRRORS = 2, REQUEST_INSTALL = 3 };

// GUI side: stores the request and wakes the worker.
void post_request(int code);
// Worker side: waits for the next request and takes it; 0 once quit is set.
int next_request();
// Wakes the worker to look at quit.
void wake_worker();

// Worker side: replace a list and set its flag.
void set_mirrors(std::vector<Mirror> list);
void set_updates(std::vector<Update> list);
