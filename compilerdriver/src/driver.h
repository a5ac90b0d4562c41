// The driver's main sequence: start-up, command line, specs, informational
// exits, compilation of every input, link, clean-up and exit status.
#pragma once

// Runs the driver; returns the exit status (fatal paths end through zorc_exit).
int zorc_main(int argc, char **argv);

// Puts every unit's program-wide state back to its start, for tests and fuzz
// targets that run the driver's units more than once in one process.
void reset_driver_state();
