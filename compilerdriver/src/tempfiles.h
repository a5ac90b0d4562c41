// Temporary files and step outputs of the compiler driver: the always-delete
// list (removed when the run ends), the delete-on-failure list (removed when
// the current step fails), and the fatal-signal handler that removes both.
#pragma once

#include <string>
#include <sys/types.h>

// Records a file for removal at the end of the run and/or when the current
// step fails; each list holds a name at most once.
void note_temp_file(const std::string &name, bool always, bool on_failure);

void remove_temp_files();
void remove_failure_files();
void forget_failure_files();
// remove_temp_files without reports and without allocating, for the ends of
// a run that cannot count on either.
void remove_temp_files_quietly();
void remove_if_regular(const char *name);

// Files named on the command line are never removed as failed outputs:
// `-E a.c -o a.c` must not lose the source when the preprocessor fails.
void protect_input_file(const char *name);

// The passes running now. However the driver ends (a fatal signal, a die,
// an internal failure), it ends them first: a pass that outlived it would go
// on writing files that the driver has removed or no longer answers for.
// make_room_for_pass comes before a pass starts, so that noting it, with
// every signal blocked around the start, needs no memory.
void make_room_for_pass();
void note_running_pass(pid_t pid);
void forget_running_pass(pid_t pid);
// Sends `signal_number` to every running pass, gives them a few seconds to
// end, then kills what is left, and reaps them all. Async-signal-safe.
void end_running_passes(int signal_number);

// The fatal signals, in the order the driver sets them up.
extern const int fatal_signals[4];
void install_fatal_signal_handlers();
// Puts the default action back for the fatal signals this process caught;
// a child calls it between fork and exec.
void restore_fatal_signal_defaults();
extern "C" void on_fatal_signal(int signal_number);

// A new, existing, empty temporary file ending in `suffix`, named as
// libiberty's make_temp_file names them, unless a test replaced the maker.
std::string make_temp_name(const std::string &suffix);
using TempNameHook = std::string (*)(const std::string &suffix);
extern TempNameHook temp_name_hook;

// Whether remove_* really unlinks; fuzz targets turn it off.
extern bool removal_enabled;

// Verbose count, read for the unlink failure reports.
extern int verbose_flag;

void reset_temp_files();
