// Settings handed to the second stage through the environment.
#pragma once

// Sets each NAME to VALUE (replacing an earlier value); a pair whose value is
// null or empty is skipped. The list ends with a null name.
void exportEnvironment(const char *name, ...);
