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
// Whether the package library runs the transaction, where a cancel can take
// effect only at the library's next step (install_notify).
void set_transaction_running(bool running);
// Cancel, as the GUI thread takes it: quit becomes 1 if it was 0. True when
// the transaction is running, so that the run ends only later.
bool cancel_run();
// The run is over for the progress window: quit is set and no transaction
// runs on.
bool run_over();
