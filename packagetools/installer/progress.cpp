// Setters of pakvane's shared progress state.
#include "progress.h"

#include "handoff.h"

// These values carry progress from the worker to the GUI thread. Each setter changes its values
// and raises the matching update flag under one hold of the lock, so a reader holding it sees a
// complete update.
std::string label;
std::string name;
bool labelToUpdate = false;
double pkgProgressVal = 0;
double fetchProgressVal = 0;
double installProgressVal = 0;
bool progressBarToUpdate = false;

namespace {

bool transactionRunning = false;

} // namespace

void set_labels(const std::string &action, const std::string &file)
{
    std::lock_guard<std::mutex> g(lock);
    label = action;
    name = file;
    labelToUpdate = true;
}

void set_progress(double package, double fetch, double install)
{
    std::lock_guard<std::mutex> g(lock);
    // Zero counts as a value and empties the bar; a negative one is skipped.
    if (package >= 0)
        pkgProgressVal = package;
    if (fetch >= 0)
        fetchProgressVal = fetch;
    if (install >= 0)
        installProgressVal = install;
    progressBarToUpdate = true;
}

void set_transaction_running(bool running)
{
    std::lock_guard<std::mutex> g(lock);
    transactionRunning = running;
}

bool cancel_run()
{
    std::lock_guard<std::mutex> g(lock);
    // A quit value already set is kept, so a cancel cannot overwrite it.
    if (quit == 0)
        quit = 1;
    return transactionRunning;
}

bool run_over()
{
    std::lock_guard<std::mutex> g(lock);
    // Both values are read under one lock, so they belong to the same moment.
    return quit != 0 && !transactionRunning;
}
