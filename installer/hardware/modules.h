// Driver classes, the list of modules loaded during the run, driver loading
// (PCI probe, kickstart "device" commands, the driver menu), the module
// dependency list and conf.modules.
#pragma once

#include <string>
#include <vector>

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

// Bits of LoadedModule::flags, set by markConfiguredModules for the append
// mode of writeModuleConfig.
enum {
    MODULE_ALIAS_WRITTEN = 1,
    MODULE_OPTIONS_WRITTEN = 2,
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

// Flags of loadDeviceDriver.
enum {
    DRIVER_NO_MENU = 1,       // never show the driver menu
    DRIVER_NO_PROBE_MSG = 2,  // no "card has been found" window
    DRIVER_NO_PCI = 4,        // do not load what the PCI probe proposes
};

struct DriverEntry;

// 0 loaded, 1 nothing loaded, -1 Back.
int loadDeviceDriver(DriverType type, ModuleList *modules, int flags);
// 0 and the chosen row in *chosen, or -1 for Back; `preselected` may be null.
int chooseDriverMenu(DriverType type, DriverEntry **chosen, DriverEntry *preselected);
int loadDriverEntry(DriverEntry *row, ModuleList *modules, int fromProbe, const char *parameters);
int loadModuleWithDeps(const char *name, DriverType type, NetSubtype subtype,
                       ModuleList *modules, int noDialog, const char *parameters);
// 0, 1 when insmod failed, -1 for Back in the options dialog.
int insmodModule(const char *name, DriverType type, NetSubtype subtype, ModuleList *modules,
                 int noDialog, const char *parameters);
// Appends the chosen parameters to `args`; 0, or -1 for Back.
int moduleOptionsDialog(const char *name, std::vector<std::string> *args, int noDialog);
int loadNamedModule(const char *name, DriverType type, NetSubtype subtype, ModuleList *modules);
int loadFilesystemModule(const char *moduleName, const char *filesystem, ModuleList *modules);
int unloadModule(const char *name);
int unloadDriverOfType(DriverType type, ModuleList *modules);

// The SCSI adapter questions: 0, or -1 for Back.
int setupScsiAdapters(int skipFirstQuestion, ModuleList *modules, int nonInteractive);
// *answer is 1 for "Yes", 0 for "No"; gives 0, or -1 for Back.
int scsiAdaptersDialog(int *answer);

// The module list.
LoadedModule *findLoadedModule(ModuleList *modules, const char *name);
void freeModuleList(ModuleList *modules);

// "/modules/modules.dep", read once at start-up.
int readModuleDeps(const char *path);
// The modules `name` needs, in listed order; empty when it needs none.
std::vector<std::string> moduleDependencies(const char *name);
void freeModuleDeps();

// conf.modules and its readers.
int writeModuleConfig(const char *directory, ModuleList *modules, int append);
int markConfiguredModules(const char *directory, ModuleList *modules);
int readModuleConfig(const char *directory, ModuleList *modules);
