// The driver's main sequence: start-up, command line, specs, informational
// exits, compilation of every input, link, clean-up and exit status.
#pragma once

// Runs the driver; returns the exit status (fatal paths end through zorc_exit).
int zorc_main(int argc, char **argv);

#include <string>
#include <vector>

// The start-up after the signal set-up: command line, compilers table,
// machine suffixes, specs (the specs files too when `read_specs_files`, else
// the built-in specs only, as tests and fuzz targets use it), switch marking
// and multilib selection.
void read_command_line_and_specs(const std::vector<std::string> &args, bool read_specs_files);

// Puts every unit's program-wide state back to its start, for tests and fuzz
// targets that run the driver's units more than once in one process.
void reset_driver_state();
