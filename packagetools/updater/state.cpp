// freshlane's shared fields and the request hand-over to the worker.
#include "state.h"

#include "handoff.h"

std::vector<Mirror> mirrors;
int nb_mirrors = 0;
int mirror = 0;
std::vector<Update> all;
int nb_packages = 0;
std::vector<char> selected;
int waiting4 = 0;
std::condition_variable waiting;
int b_mirrors = 0;
int b_what_to_update = 0;
int b_go = 0;

void post_request(int code)
{
    std::lock_guard<std::mutex> g(lock);
    // There is a single slot: a request posted before the worker took the last one replaces it.
    waiting4 = code;
    waiting.notify_all();
}

int next_request()
{
    std::unique_lock<std::mutex> g(lock);
    // The condition is tested before sleeping, so a request posted earlier is not lost.
    waiting.wait(g, [] { return waiting4 != 0 || quit != 0; });
    // Quit wins over a request that is still pending.
    if (quit != 0)
        return 0;
    int code = waiting4;
    waiting4 = 0;
    return code;
}

void wake_worker()
{
    // Holding the lock keeps the notification from falling between the worker's test of quit and
    // its sleep.
    std::lock_guard<std::mutex> g(lock);
    waiting.notify_all();
}

void set_mirrors(std::vector<Mirror> list)
{
    std::lock_guard<std::mutex> g(lock);
    mirrors = std::move(list);
    nb_mirrors = static_cast<int>(mirrors.size());
    b_mirrors = 1;
}

void set_updates(std::vector<Update> list)
{
    std::lock_guard<std::mutex> g(lock);
    all = std::move(list);
    nb_packages = static_cast<int>(all.size());
    // Earlier choices are dropped, since their positions belong to the old list.
    selected.assign(all.size(), 0);
    b_what_to_update = 1;
}
