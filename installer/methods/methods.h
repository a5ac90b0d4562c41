// Installation sources: the install-method table and the source step.
#pragma once

#include "hardware/modules.h"
#include "net/netconfig.h"

#include <string>

struct InstallMethod;
typedef int (*InstallMethodHandler)(InstallMethod *method, NetworkConfig *network,
                                    InterfaceConfig *interface, int forceSupplemental,
                                    ModuleList *modules);

struct InstallMethod {
    const char *name;       // menu name
    const char *shortName;  // passed to the second stage after "--method"
    int reserved;
    int needsNetwork;
    InstallMethodHandler handler;
    void *state[6];  // only the last is used: the previous selection
};

extern InstallMethod installMethods[];
extern const int installMethodCount;

int chooseInstallSource(int forceSupplemental, int local, int network, InstallMethod **method,
                        NetworkConfig *networkConfig, InterfaceConfig *interface,
                        ModuleList *modules);
int sourceCdrom(InstallMethod *method, NetworkConfig *network, InterfaceConfig *interface,
                int forceSupplemental, ModuleList *modules);
int sourceNfs(InstallMethod *method, NetworkConfig *network, InterfaceConfig *interface,
              int forceSupplemental, ModuleList *modules);
int sourceHardDrive(InstallMethod *method, NetworkConfig *network, InterfaceConfig *interface,
                    int forceSupplemental, ModuleList *modules);
int sourceUrl(InstallMethod *method, NetworkConfig *network, InterfaceConfig *interface,
              int forceSupplemental, ModuleList *modules);
int askNfsLocation(std::string *server, std::string *directory);
// Parses a kickstart command's options; a bad one shows the window `title`
// with `format` (the option and popt's error text). True when all were good.
// A text option given twice keeps its later value (the caller frees it).
struct poptOption;
bool parseKickstartOptions(int argc, char **argv, poptOption *options, const char *title,
                           const char *format);
void linkInstallTools();
void emptyModulesDirectory();
// Gives back the tree: the CD-ROM or NFS mount on /tmp/qvimage (the
// directory removed), or the hard-drive partition and the /tmp/qvimage link
// into it, with the tool links into the tree, so that a source chosen next
// finds it free.
void releaseImageDirectory();
// A source that left no second stage that can be started (`why` says what
// is wrong with it): the tree, the RAM disks it loaded with their links,
// and the settings it left for the second stage are given back, so that the
// next source starts as on a fresh run, and the "Error" window says so.
void giveBackSource(const InstallMethod *row, const std::string &why);

int askInstallMethod(InstallMethod **method, int forceSupplementalPreset, int local, int network,
                     int *forceSupplementalChosen);
