// Setters of pakvane's shared progress state.
#include "progress.h"

#include "handoff.h"

std::string label;
std::string name;
bool labelToUpdate = false;
double pkgProgressVal = 0;
double fetchProgressVal = 0;
double installProgressVal = 0;
bool progressBarToUpdate = false;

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
    if (package >= 0)
        pkgProgressVal = package;
    if (fetch >= 0)
        fetchProgressVal = fetch;
    if (install >= 0)
        installProgressVal = install;
    progressBarToUpdate = true;
}
