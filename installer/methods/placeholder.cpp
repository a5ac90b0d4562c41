// The FTP/HTTP source, the PCMCIA step and the RAM-disk loaders are not part
// of this build yet: the URL source reports that it could not be prepared,
// the PCMCIA step behaves as on a machine without a PC Card controller, and
// no second-stage RAM disk or supplemental floppy can be loaded.
#include "core/log.h"
#include "methods/methods.h"
#include "methods/pcmcia.h"
#include "methods/ramdisk.h"

int sourceUrl(InstallMethod *method, NetworkConfig *, InterfaceConfig *, int, ModuleList *) {
    logLine("the installation source %s is not in this build", method->shortName);
    return 1;
}

int setupPcmcia(std::string *, int direction) { return direction < 0 ? -1 : 0; }

int mountStageTwoRamdisk(int, long) {
    logLine("cannot load the second-stage RAM disk: RAM disks are not in this build");
    return 1;
}

int ensureStageTwoPresent() {
    logLine("cannot load supplemental disks: RAM disks are not in this build");
    return 0;
}
