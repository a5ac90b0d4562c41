// pakvane's state shared between the worker and the GUI thread: the action
// and file labels and the three progress bars. Read and written only with
// the hand-off's `lock` held; the worker writes through the setters.
#pragma once

#include <string>

extern std::string label;
extern std::string name;
extern bool labelToUpdate;
extern double pkgProgressVal;
extern double fetchProgressVal;
extern double installProgressVal;
extern bool progressBarToUpdate;

void set_labels(const std::string &action, const std::string &file);
// A negative value leaves that bar as it is.
void set_progress(double package, double fetch, double install);
