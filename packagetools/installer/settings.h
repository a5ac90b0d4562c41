// Where pakvane finds the outside programs it runs and where the fetch
// script leaves its files. The defaults are the system's own paths; each can
// be moved through the environment (tests use that, never /usr).
#pragma once

#include <string>

// PAKVANE_FETCH_SCRIPT, default "/usr/X11R6/bin/pakvane.pm".
std::string fetch_script_path();
// PAKVANE_ELEVIX, default "/usr/X11R6/bin/elevix".
std::string elevix_path();
// PAKVANE_FETCH_DIR, default "/tmp": the fetch script is told the same
// directory through the environment it inherits.
std::string fetch_dir();
