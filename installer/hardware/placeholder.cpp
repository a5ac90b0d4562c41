// Driver loading, device nodes and IDE tuning are not part of this build yet:
// these entry points keep the step loop running and change nothing.
#include "core/install.h"
#include "core/log.h"
#include "hardware/devices.h"
#include "hardware/idetune.h"
#include "hardware/modules.h"

int readModuleDeps(const char *path) {
    logLine("module dependencies from %s are not used: driver loading is not in this build",
            path);
    return 1;
}

int loadFilesystemModule(const char *moduleName, const char *, ModuleList *) {
    logLine("cannot load %s: driver loading is not in this build", moduleName);
    return 1;
}

int writeModuleConfig(const char *, ModuleList *, int) { return 0; }

int makeDeviceNode(const char *deviceName, const char *) {
    logLine("cannot make a node for %s: device nodes are not in this build", deviceName);
    return 1;
}

void removeDeviceNode(const char *) {}

void tuneIdeDrives() {}
