// Runs the hardware component's entry points one after another, so that
// tests can drive driver loading, the dialogs and the node and file writers
// in test mode (through tmux, or without a screen) and in real mode (inside
// a private root).
//
//   hw-harness [--test] [--expert] [--screen] [--probe-root DIR] [--ks FILE]
//              [--deps FILE] [--out FILE] COMMAND...
//
// Commands (each with its fixed arguments):
//   load CLASS FLAGS        loadDeviceDriver (CLASS: net, scsi, cdrom)
//   named MODULE CLASS      loadNamedModule
//   fs MODULE FILESYSTEM    loadFilesystemModule
//   options MODULE NODIALOG moduleOptionsDialog (prints the arguments)
//   scsi SKIPFIRST NONINTERACTIVE   setupScsiAdapters
//   unload CLASS            unloadDriverOfType
//   write DIR APPEND        writeModuleConfig
//   mark DIR                markConfiguredModules
//   read DIR                readModuleConfig
//   node NAME PATH          makeDeviceNode
//   rmnode PATH             removeDeviceNode
//   plip                    checkPlipDevice and plipDeviceName
//   ethernet                checkEthernetDevice
//   tune                    tuneIdeDrives
// Each command prints "COMMAND -> RESULT"; the module list follows at the
// end, one "module" line per node.
#include "core/runstate.h"
#include "core/log.h"
#include "core/windows.h"
#include "hardware/devices.h"
#include "hardware/drivertable.h"
#include "hardware/idetune.h"
#include "hardware/modules.h"
#include "kickstart/kickstart.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

DriverType classNamed(const char *name) {
    if (std::strcmp(name, "net") == 0)
        return DRIVER_NET;
    if (std::strcmp(name, "scsi") == 0)
        return DRIVER_SCSI;
    if (std::strcmp(name, "cdrom") == 0)
        return DRIVER_CDROM;
    if (std::strcmp(name, "fs") == 0)
        return DRIVER_FS;
    return DRIVER_OTHER;
}

struct Command {
    const char *name;
    int arguments;
};

const Command commands[] = {
    {"load", 2},  {"named", 2}, {"fs", 2},    {"options", 2}, {"scsi", 2},
    {"unload", 1}, {"write", 2}, {"mark", 1},  {"read", 1},    {"node", 2},
    {"rmnode", 1}, {"plip", 0},  {"ethernet", 0}, {"tune", 0},
};

int arity(const char *name) {
    for (const Command &c : commands)
        if (std::strcmp(c.name, name) == 0)
            return c.arguments;
    return -1;
}

}  // namespace

int main(int argc, char **argv) {
    bool screen = false;
    const char *ks = nullptr, *deps = nullptr, *outPath = nullptr;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        std::string option = argv[i];
        if (option == "--test")
            testing = 1;
        else if (option == "--expert")
            expertMode = 1;
        else if (option == "--screen")
            screen = true;
        else if (option == "--probe-root" && i + 1 < argc)
            probeRoot = argv[++i];
        else if (option == "--ks" && i + 1 < argc)
            ks = argv[++i];
        else if (option == "--deps" && i + 1 < argc)
            deps = argv[++i];
        else if (option == "--out" && i + 1 < argc)
            outPath = argv[++i];
        else
            return 2;
    }
    for (int j = i; j < argc;) {
        int n = arity(argv[j]);
        if (n < 0 || j + n >= argc) {
            std::fprintf(stderr, "hw-harness: bad command at %s\n", argv[j]);
            return 2;
        }
        j += n + 1;
    }

    // Without a terminal newt can only say "Failed to open terminal.": say
    // what the option needs instead.
    if (screen && !(isatty(STDIN_FILENO) && isatty(STDOUT_FILENO))) {
        std::fprintf(stderr, "hw-harness: --screen draws the dialogs on a terminal: run it on one "
                             "(or through tmux), or leave --screen out\n");
        return 2;
    }
    logOpen(testing);
    if (screen)
        openScreen();
    if (ks) {
        kickstartKind = KS_FILE;
        kickstartFile = ks;
        if (kickstartRead(ks))
            kickstartKind = KS_NONE;
    }
    if (deps)
        readModuleDeps(deps);

    std::string report;
    ModuleList modules = nullptr;
    while (i < argc) {
        const char *name = argv[i];
        char **a = argv + i + 1;
        i += arity(name) + 1;
        std::string line = name;
        for (int k = 0; k < arity(name); k++)
            line += std::string(" ") + a[k];
        int result = 0;
        if (!std::strcmp(name, "load")) {
            result = loadDeviceDriver(classNamed(a[0]), &modules, std::atoi(a[1]));
        } else if (!std::strcmp(name, "named")) {
            DriverType type = classNamed(a[1]);
            result = loadNamedModule(a[0], type, type == DRIVER_NET ? NET_ETHERNET : NET_NONE,
                                     &modules);
        } else if (!std::strcmp(name, "fs")) {
            result = loadFilesystemModule(a[0], a[1], &modules);
        } else if (!std::strcmp(name, "options")) {
            std::vector<std::string> args;
            result = moduleOptionsDialog(a[0], &args, std::atoi(a[1]));
            for (const std::string &arg : args)
                line += " [" + arg + "]";
        } else if (!std::strcmp(name, "scsi")) {
            result = setupScsiAdapters(std::atoi(a[0]), &modules, std::atoi(a[1]));
        } else if (!std::strcmp(name, "unload")) {
            result = unloadDriverOfType(classNamed(a[0]), &modules);
        } else if (!std::strcmp(name, "write")) {
            result = writeModuleConfig(a[0], &modules, std::atoi(a[1]));
        } else if (!std::strcmp(name, "mark")) {
            result = markConfiguredModules(a[0], &modules);
        } else if (!std::strcmp(name, "read")) {
            result = readModuleConfig(a[0], &modules);
        } else if (!std::strcmp(name, "node")) {
            result = makeDeviceNode(a[0], a[1]);
        } else if (!std::strcmp(name, "rmnode")) {
            removeDeviceNode(a[0]);
        } else if (!std::strcmp(name, "plip")) {
            result = checkPlipDevice(nullptr);
            const char *chosen = plipDeviceName();
            line += std::string(" ") + (chosen ? chosen : "(none)");
        } else if (!std::strcmp(name, "ethernet")) {
            result = checkEthernetDevice(nullptr);
        } else if (!std::strcmp(name, "tune")) {
            tuneIdeDrives();
        }
        report += line + " -> " + std::to_string(result) + "\n";
    }
    for (LoadedModule *node = modules; node; node = node->next) {
        report += "module " + std::string(node->name) + " type " + std::to_string(node->type) +
                  " subtype " + std::to_string(node->subtype) + " flags " +
                  std::to_string(node->flags) + " args";
        for (int k = 0; k < node->argCount; k++)
            report += std::string(" ") + node->args[k];
        report += "\n";
    }
    freeModuleList(&modules);
    freeModuleDeps();
    closeScreen();
    logClose();

    FILE *out = outPath ? std::fopen(outPath, "w") : stdout;
    if (!out)
        return 2;
    std::fputs(report.c_str(), out);
    return std::fclose(out) == 0 ? 0 : 2;
}
