// Run-wide state of the first stage: the run flags and where the kickstart
// file comes from. Set at start-up by the step loop, read by every component;
// kept apart from the step loop so that the components need not include it.
#pragma once

#include <string>

// Where the kickstart file comes from; back to KS_NONE whenever reading it or
// applying one of its commands fails.
enum KickstartKind {
    KS_NONE = 0,    // interactive
    KS_FLOPPY = 1,  // ks.cfg on the boot floppy
    KS_BOOTP = 2,   // fetched over NFS after BOOTP or DHCP
    KS_FILE = 3,    // test mode: a local path
};

// Installer return convention: 0 done, 1 failed, -1 the user chose Back.
enum { INST_OKAY = 0, INST_ERROR = 1, INST_CANCEL = -1 };

extern int testing;
extern int expertMode;
extern KickstartKind kickstartKind;
extern std::string kickstartFile;

#include "core/paths.h"
#include "core/runflags.h"
