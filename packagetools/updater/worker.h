// freshlane's worker: the update script's commands, the chosen mirror and
// the run of pakvane. Every function here except save_mirror runs on the
// worker (main) thread; failures go to the GUI thread as error requests.
#pragma once

#include "state.h"

#include <string>
#include <vector>

// FRESHLANE_SCRIPT, default "/usr/X11R6/bin/freshlane.pm".
std::string update_script_path();

// Reads a string array of triples from the script's pipe into out: false
// (out untouched) when the reply is cut short or malformed, or its string
// count is not a multiple of three.
bool read_mirrors(int fd, std::vector<Mirror> *out);
bool read_updates(int fd, std::vector<Update> *out);

// The mirror list from the script (sub-command null for none): a usable,
// non-empty list is stored with b_mirrors; anything else is the list's
// failure: its error window and quit = 1.
void get_mirrors_(const char *subcommand);
void get_mirrors();
void get_mirrors_norc();
// "--local": the current directory as the only mirror; one that cannot be
// read is the mirror list's failure.
void set_local_mirror();

// "rpms" with the chosen mirror's base, or "rpms2" with the current list's
// file names; a failed status or an unusable reply shows its window. Always
// ends with b_what_to_update set (an unusable reply leaves the list empty).
void get_what_to_update();

// "save": the script reads the chosen mirror's base and "\n" (run on the
// GUI thread, as the mirror is chosen).
void save_mirror();

// pakvane with one URL per selected update; b_go afterwards, or, when
// pakvane cannot be run, its error window and quit = 1.
void run_installer();

// The request loop: runs requests until quit is set.
void serve_requests();
