// Installation sources and the PCMCIA step are not part of this build yet:
// every source reports that it could not be prepared, and the PCMCIA step
// behaves as on a machine without a PC Card controller.
#include "core/log.h"
#include "methods/methods.h"
#include "methods/pcmcia.h"

static int sourceNotBuilt(InstallMethod *method) {
    logLine("the installation source %s is not in this build", method->shortName);
    return 1;
}

int sourceCdrom(InstallMethod *m, NetworkConfig *, InterfaceConfig *, int, ModuleList *) {
    return sourceNotBuilt(m);
}
int sourceNfs(InstallMethod *m, NetworkConfig *, InterfaceConfig *, int, ModuleList *) {
    return sourceNotBuilt(m);
}
int sourceHardDrive(InstallMethod *m, NetworkConfig *, InterfaceConfig *, int, ModuleList *) {
    return sourceNotBuilt(m);
}
int sourceUrl(InstallMethod *m, NetworkConfig *, InterfaceConfig *, int, ModuleList *) {
    return sourceNotBuilt(m);
}

int setupPcmcia(std::string *, int direction) { return direction < 0 ? -1 : 0; }

#include "methods/cdrom.h"

// CD-ROM search needs the hardware probes, which are not in this build yet.
int findIdeCdrom(std::string *) { return 1; }
int findScsiCdrom(std::string *) { return 1; }
