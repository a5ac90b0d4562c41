// The run flags' storage (see runstate.h).
#include "core/runstate.h"

// Holds the run-wide flags and builds probe paths; an empty probe root leaves a path as it was
// given.
int testing;
int expertMode;
KickstartKind kickstartKind = KS_NONE;
std::string kickstartFile;
std::string probeRoot;

int installerTestMode() { return testing; }
void setInstallerTestMode(int on) { testing = on; }

std::string probePath(const char *path) {
    if (probeRoot.empty())
        return path;
    return probeRoot + path;
}
