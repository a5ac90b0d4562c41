// Driver classes, the list of modules loaded during the run, and the module
// dependency list and conf.modules.
#pragma once

enum DriverType {
    DRIVER_SCSI = 0,
    DRIVER_NET = 1,
    DRIVER_CDROM = 2,
    DRIVER_PCMCIA = 3,
    DRIVER_FS = 4,  // also every module loaded only as a dependency
    DRIVER_OTHER = 1000,
};

enum NetSubtype {
    NET_NONE = 0,
    NET_ETHERNET = 1,
    NET_PLIP = 2,
    NET_TOKENRING = 3,
};

struct LoadedModule {
    LoadedModule *next;
    char **args;  // "/bin/insmod", "/modules/<name>.o", parameters..., null
    int argCount;
    char *name;
    DriverType type;
    NetSubtype subtype;
    int flags;  // bit 0: alias line already written; bit 1: options line
};

// The list is handed around as the address of its head.
typedef LoadedModule *ModuleList;

int readModuleDeps(const char *path);
int loadFilesystemModule(const char *moduleName, const char *filesystem, ModuleList *modules);
int writeModuleConfig(const char *directory, ModuleList *modules, int append);
