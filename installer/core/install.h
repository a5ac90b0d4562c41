// The step loop of the first stage: `installMain`, which runs the steps
// and hands over to the second stage. Only main() includes this.
#pragma once

#include "core/runstate.h"

// The whole first stage; `main` of the program `install`.
int installMain(int argc, char **argv);
// SIGPIPE no longer ends the process (writes give EPIPE); its children
// still get the default action.
void catchBrokenPipes();
