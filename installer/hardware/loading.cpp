// Driver loading: what the PCI probe proposes, what kickstart "device"
// commands name, or what the user picks from the driver menu; dependencies
// from modules.dep first, then "/bin/insmod" through the program runner, and
// every load recorded in the run's module list. Also the Module Options
// dialog, filesystem modules, module removal and the SCSI adapter questions.
#include "core/runstate.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/runner.h"
#include "core/windows.h"
#include "hardware/drivertable.h"
#include "hardware/kerneltext.h"
#include "hardware/modlist.h"
#include "hardware/pci.h"
#include "i18n/translate.h"
#include "kickstart/kickstart.h"
#include "console.h"

#include <newt.h>
#include <popt.h>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

const char insmodPath[] = "/bin/insmod";
const char rmmodPath[] = "/bin/rmmod";

// The word kickstart "device" commands and the log use for a class.
const char *classWord(DriverType type) {
    switch (type) {
    case DRIVER_NET:
        return "ethernet";
    case DRIVER_SCSI:
        return "SCSI";
    case DRIVER_CDROM:
        return "cdrom";
    // Other classes have no word of their own, so an ordinary kickstart "device" command never
    // matches them.
    default:
        return "";
    }
}

// Expert mode shows the loader's messages on the fourth console while a SCSI
// bus is scanned. Test mode leaves the consoles alone.
void switchTerminal(int number) {
    if (testing) {
        logLine("test mode: not switching to virtual terminal %d", number);
        return;
    }
    qnconsole::activateTerminal(0, number);
}

// A null-terminated vector that points into `args`.
std::vector<char *> argumentVector(std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    return argv;
}

// "parport_pc" takes its interrupt from "/proc/parport/0/irq" too.
void writeParportIrq(const std::vector<std::string> &args) {
    // The search starts at the third argument and ends at the first "irq=" word; later ones are
    // ignored.
    for (size_t i = 2; i < args.size(); i++) {
        if (!startsWith(args[i], "irq="))
            continue;
        logLine("writing to /proc/parport/0/irq");
        if (testing)
            return;
        int fd = open(probePath("/proc/parport/0/irq").c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        // Only what follows the four characters of "irq=" is written: "irq=7" writes "7".
        std::string value = args[i].substr(4);
        if (write(fd, value.data(), value.size()) != ssize_t(value.size()))
            logLine("cannot write /proc/parport/0/irq: %s", std::strerror(errno));
        close(fd);
        return;
    }
}

// The first of the fixed rows whose module name ends with `name`.
DriverEntry *findDriverBySuffix(const char *name) {
    size_t n = std::strlen(name);
    for (int i = 0; i < driverTableCount; i++) {
        size_t m = std::strlen(driverTable[i].module);
        // Compares the last n characters of the module name. For a module "eepro100" and the name
        // "100", m is 8 and n is 3, so the comparison starts at offset 5 and matches. The first
        // match in table order wins, so a short name can select an earlier row than a full one
        // would.
        if (m >= n && std::strcmp(driverTable[i].module + m - n, name) == 0)
            return &driverTable[i];
    }
    return nullptr;
}

// Loads the modules of kickstart "device" commands of this class; true when
// one was loaded.
bool loadKickstartDevices(DriverType type, ModuleList *modules) {
    logLine("in device handler\n");
    bool loaded = false;
    char **previous = nullptr;
    int argc;
    char **argv;
    // The argv of the command just handled is passed back as the starting point, so each round
    // gets the next "device" command; null starts from the first. That is why previous is set
    // before any continue below.
    while (kickstartFindCommand(KS_CMD_DEVICE, previous, &argc, &argv) == 0) {
        previous = argv;
        int keepGoing = 0, missingOk = 0;
        bool haveParameters = false;
        std::string parameters;
        enum { OPTS = 1 };
        // The two flags have the value 0, so popt stores them itself and does not return for them.
        // "opts" has no place to store to and returns OPTS, which hands its text to the loop
        // below.
        struct poptOption table[] = {
            {"continue", '\0', POPT_ARG_NONE, &keepGoing, 0, nullptr, nullptr},
            {"missingok", '\0', POPT_ARG_NONE, &missingOk, 0, nullptr, nullptr},
            {"opts", '\0', POPT_ARG_STRING, nullptr, OPTS, nullptr, nullptr},
            POPT_TABLEEND};
        // Without context flags popt takes argv[0] for a program name and skips it, so the command
        // word itself is not among the remaining arguments.
        poptContext context =
            poptGetContext(nullptr, argc, const_cast<const char **>(argv), table, 0);
        int rc;
        while ((rc = poptGetNextOpt(context)) > 0) {
            // Taken here, so that an option given twice leaves nothing behind.
            char *value = poptGetOptArg(context);
            if (rc == OPTS && value) {
                parameters = value;
                haveParameters = true;
            }
            std::free(value);
        }
        // popt ends a good option list with -1; anything lower is an error. The message is shown
        // before the context is freed because poptBadOption() returns text that belongs to the
        // context.
        if (rc < -1) {
            messageWindow(translateText("device command"), translateText("Ok"),
                          translateText("bad argument to kickstart device command %s: %s"),
                          poptBadOption(context, POPT_BADOPTION_NOALIAS), poptStrerror(rc));
            poptFreeContext(context);
            continue;
        }
        std::vector<std::string> words;
        // The words are copied because the array from poptGetArgs() goes away with the context
        // freed below.
        if (const char **rest = poptGetArgs(context))
            for (; *rest; rest++)
                words.push_back(*rest);
        poptFreeContext(context);

        // Exactly a class and a module name must be left, as in "ethernet ne".
        if (words.size() != 2) {
            errorWindow("bad arguments to kickstart device command");
            continue;
        }
        // The class is compared before the driver is looked up, so an unknown module in a command
        // for another class raises no error here.
        if (strcasecmp(words[0].c_str(), classWord(type)) != 0)
            continue;
        DriverEntry *row = findDriverBySuffix(words[1].c_str());
        if (!row) {
            errorWindow("No module exists for %s", words[1].c_str());
            continue;
        }
        logLine("found driver for %s", row->description);
        // The 1 suppresses both the options dialog and the device check. Given options, even empty
        // ones, replace the module's default argument; null lets the default be added.
        if (loadDriverEntry(row, modules, 1, haveParameters ? parameters.c_str() : nullptr) == 0) {
            // After a success only --continue goes on to the next command; after a failure only
            // --missingok does. A later failure does not undo loaded, so one success is enough for
            // a true result.
            loaded = true;
            if (!keepGoing)
                break;
        } else if (!missingOk) {
            break;
        }
    }
    return loaded;
}

// The modules whose dependencies are being loaded: a loop in modules.dep
// ends here instead of recursing for ever.
std::vector<std::string> modulesInProgress;

}  // namespace

// Tries three sources in turn: the PCI results, the kickstart commands, then the menu. Returns 0
// when a driver was loaded, 1 when none was and the menu is forbidden, and -1 when the menu was
// left with Back or could not be shown.
int loadDeviceDriver(DriverType type, ModuleList *modules, int flags) {
    const char *typeName = classWord(type);
    logLine("in loadDeviceDriver, ks = %d, typName = %s", int(kickstartKind), typeName);

    std::vector<PciProbeResult> results;
    // For other classes results stays empty, so the loop over it does nothing and the kickstart
    // commands or the menu decide.
    if (type == DRIVER_NET || type == DRIVER_SCSI) {
        logLine("pci probing for %s devices", typeName);
        int found = probePci(type == DRIVER_NET ? PCI_NET : PCI_SCSI, &results);
        logLine("pci probe found %d %s devices", std::max(found, 0), typeName);
    }
    // This comes after the probe, so "noprobe" discards the results rather than preventing the
    // scan; the findings are still logged.
    if (kickstartKind != KS_NONE && kickstartHasCommand(KS_CMD_NOPROBE))
        flags |= DRIVER_NO_PCI;

    bool loaded = false;
    DriverEntry *preselected = nullptr;
    if (!(flags & DRIVER_NO_PCI)) {
        for (size_t i = 0; i < results.size(); i++) {
            const std::string &module = results[i].modules[0];
            bool seen = false;
            // Only the first proposed module is compared. Two cards with the same driver need one
            // load, so the second result is just logged.
            for (size_t j = 0; j < i; j++)
                seen = seen || results[j].modules[0] == module;
            if (seen) {
                logLine("multiple %s devices found", module.c_str());
                continue;
            }
            int index = findDriverIndex(module.c_str());
            if (index == driverTableCount) {
                logLine("module %s not in install table", module.c_str());
                continue;
            }
            DriverEntry *row = &driverTable[index];
            logLine("found driver for %s", row->description);
            // A driver is loaded unasked only outside expert mode and when the probe proposes a
            // single module for the card. Otherwise the first such row is merely highlighted in
            // the menu, and the user decides.
            if (!expertMode && results[i].modules.size() <= 1) {
                // The loop goes on after a success, so cards with different drivers are all tried
                // in one pass. A failed load is not reported here and does not become the menu's
                // highlighted row.
                if (loadDriverEntry(row, modules, 1, nullptr) == 0) {
                    if (kickstartKind == KS_NONE && !(flags & DRIVER_NO_PROBE_MSG))
                        messageWindow(translateText("Probe"), translateText("Ok"),
                                      translateText("A %s card has been found on your system."),
                                      row->description);
                    loaded = true;
                }
            } else if (!preselected) {
                preselected = row;
            }
        }
    }
    if (loaded)
        return 0;

    if (kickstartKind != KS_NONE && loadKickstartDevices(type, modules))
        return 0;
    if (flags & DRIVER_NO_MENU)
        return 1;

    // The menu returns until a driver loads or the user goes back. A result of 1 (insmod or the
    // device check failed) shows the error; -1 (Back in the options dialog) returns silently.
    // Either way the last pick stays highlighted.
    for (;;) {
        DriverEntry *row;
        if (chooseDriverMenu(type, &row, preselected) == -1)
            return -1;
        int rc = loadDriverEntry(row, modules, 0, nullptr);
        if (rc == 0)
            return 0;
        if (rc == 1)
            errorWindow("I can't find the device anywhere on your system!");
        preselected = row;
    }
}

// rows and items are filled side by side, so the index newt leaves in choice also selects the row.
// *chosen is set only when the result is 0.
int chooseDriverMenu(DriverType type, DriverEntry **chosen, DriverEntry *preselected) {
    std::vector<DriverEntry *> rows;
    std::vector<char *> items;
    int choice = 0;
    for (int i = 0; i < driverTableCount; i++) {
        if (driverTable[i].type != type)
            continue;
        // Taken before the row is added, so the size is the row's own index: with two rows of this
        // type already listed, choice becomes 2. Without a preselected row it stays 0.
        if (&driverTable[i] == preselected)
            choice = int(rows.size());
        rows.push_back(&driverTable[i]);
        items.push_back(const_cast<char *>(driverTable[i].description));
    }
    items.push_back(nullptr);
    // With nothing to list or no screen to show it on, callers get the same -1 as for Back, which
    // keeps the retry loop in loadDeviceDriver from spinning.
    if (rows.empty() || !screenIsOpen())
        return -1;
    int rc = newtWinMenu(const_cast<char *>(translateText("Load module")),
                         const_cast<char *>(translateText("Which driver should I try?")), 30, 5,
                         5, 6, items.data(), &choice, const_cast<char *>(translateText("Ok")),
                         const_cast<char *>(translateText("Back")), static_cast<char *>(nullptr));
    // newt numbers the buttons from 1, so 2 is Back; any other result takes the highlighted row.
    if (rc == 2)
        return -1;
    *chosen = rows[size_t(choice)];
    logLine("picked driver %s", (*chosen)->description);
    return 0;
}

// fromProbe is passed on as noDialog and also skips the device check, since the device is then
// already known from the probe or the kickstart file. Only a pick from the menu is checked.
int loadDriverEntry(DriverEntry *row, ModuleList *modules, int fromProbe, const char *parameters) {
    int rc = loadModuleWithDeps(row->module, row->type, row->subtype, modules, fromProbe,
                                parameters);
    if (rc || fromProbe)
        return rc;
    // The module stays loaded when the check fails. If it was recorded in the list, picking it
    // again skips insmod and only repeats the check.
    if (row->check && !row->check(row)) {
        logLine("device check function failed to find device");
        return 1;
    }
    return 0;
}

// Loads depth first: each dependency goes through this same function, so its own dependencies
// precede it. The result is that of insmodModule: 0 loaded, 1 failed, -1 when the user went back.
int loadModuleWithDeps(const char *name, DriverType type, NetSubtype subtype,
                       ModuleList *modules, int noDialog, const char *parameters) {
    // A recorded module counts as success without a second insmod, even if new parameters were
    // given. With a null list nothing is remembered, so this shortcut is lost.
    if (modules && findLoadedModule(modules, name))
        return 0;
    // If a needs b and b needs a, the inner request for a ends here with 0; b is then inserted,
    // and a after it.
    if (std::find(modulesInProgress.begin(), modulesInProgress.end(), name) !=
        modulesInProgress.end()) {
        logLine("modules.dep has a loop through %s: it loads after the rest of the loop", name);
        return 0;
    }
    modulesInProgress.push_back(name);
    int rc = 0;
    for (const std::string &needed : moduleDependencies(name)) {
        // Dependencies go in as DRIVER_FS, so they open no SCSI scan window and are not found
        // later as drivers of the requested class. The parameters are meant for the named module
        // only, hence null.
        rc = loadModuleWithDeps(needed.c_str(), DRIVER_FS, subtype, modules, noDialog, nullptr);
        // Leaves the loop rather than the function, so that the name is still popped below. A name
        // left behind would make every later request for it look like a loop and succeed without
        // loading.
        if (rc)
            break;
    }
    if (rc == 0)
        rc = insmodModule(name, type, subtype, modules, noDialog, parameters);
    modulesInProgress.pop_back();
    return rc;
}

// Collects the arguments, runs insmod and records the module only after a success. Returns 0 when
// loaded, 1 when insmod failed and -1 when the user left the options dialog, in which case nothing
// was run.
int insmodModule(const char *name, DriverType type, NetSubtype subtype, ModuleList *modules,
                 int noDialog, const char *parameters) {
    std::vector<std::string> args = insmodArguments(name);
    // Given parameters replace the dialog and the table's default argument altogether. They are
    // split at white space, so "io=0x300 irq=5" becomes two arguments.
    if (parameters) {
        for (std::string &word : splitWords(parameters))
            args.push_back(word);
    } else if (moduleOptionsDialog(name, &args, noDialog) == -1) {
        return -1;
    }

    bool scsi = type == DRIVER_SCSI;
    if (scsi) {
        // The window goes up before insmod runs, because the bus is scanned while the driver is
        // being inserted.
        showStatusWindow(50, 3, translateText("SCSI"), translateText("Scanning %s SCSI bus..."),
                         driverDescription(name));
        if (expertMode)
            switchTerminal(4);
    }
    // Built only once args is complete: adding to args afterwards could move the strings and leave
    // these pointers dangling.
    std::vector<char *> argv = argumentVector(args);
    bool loaded = spawnProgram(RUN_SHOW_OUTPUT, insmodPath, argv.data()) == 0;
    if (!loaded) {
        logLine("insmod failed!");
    } else {
        // Compares ten characters, the length of "parport_pc", so a longer name that begins this
        // way matches too.
        if (std::strncmp(name, "parport_pc", 10) == 0)
            writeParportIrq(args);
        if (modules)
            appendLoadedModule(modules, newLoadedModule(name, type, subtype, args));
    }
    if (scsi)
        removeStatusWindow();
    // Runs after a failed load as well, so expert mode does not stay on the fourth console.
    if (expertMode)
        switchTerminal(1);
    return loaded ? 0 : 1;
}

// Appends the chosen options to *args. Returns 0 when insmod may go ahead and -1 for Back in the
// first window, with *args unchanged.
int moduleOptionsDialog(const char *name, std::vector<std::string> *args, int noDialog) {
    const ModuleOptionInfo *row = findModuleOptions(name);
    auto addDefault = [&] {
        if (row && row->defaultArgument)
            args->push_back(row->defaultArgument);
    };
    // A module known to take no parameters is not asked about, but one absent from the table is:
    // the user may still type options for it.
    if ((row && !row->parameters) || noDialog || !screenIsOpen()) {
        addDefault();
        return 0;
    }

    // Decides both the wording and the highlighted choice: drivers that probe for themselves, and
    // unknown ones, start on choice 0, the others on choice 1, which leads to the parameter
    // entries.
    bool probeFirst = !row || row->canProbe;
    std::string question = formatText(
        translateText(
            probeFirst
                ? "In some cases, the %s driver needs to have extra information to work "
                  "properly, although it normally works fine without. Would you like to specify "
                  "extra options for it or allow the driver to probe your machine for the "
                  "information it needs? Occasionally, probing will hang a computer, but it "
                  "should not cause any damage."
                : "In many cases, the %s driver needs to be provided with extra information on "
                  "your hardware. If you prefer, some common values for those parameters will be "
                  "tried. This process can hang a machine, although it should not cause any "
                  "damage."),
        name);
    char *choices[] = {const_cast<char *>(translateText(moduleOptionChoices[0])),
                       const_cast<char *>(translateText(moduleOptionChoices[1])), nullptr};
    // Back in the parameter window returns to this question. Nothing has been added to *args by
    // then, so each round starts afresh.
    for (;;) {
        int choice = probeFirst ? 0 : 1;
        int rc = newtWinMenu(const_cast<char *>(translateText("Module Options")), &question[0], 55,
                             5, 5, 6, choices, &choice, const_cast<char *>(translateText("Ok")),
                             const_cast<char *>(translateText("Back")),
                             static_cast<char *>(nullptr));
        if (rc == 2)
            return -1;
        if (choice == 0) {
            addDefault();
            return 0;
        }

        // One entry per parameter, prefilled with its "name=", and one for
        // anything else. The entries scroll: what was typed is what insmod
        // gets, however much wider than the field it is.
        std::vector<std::string> prefixes;
        if (row)
            for (const ModuleParameter *p = row->parameters; p->prefix; p++)
                prefixes.push_back(p->prefix);
        // Both vectors get their final size at once because entries holds pointers into values.
        // Two parameters make three values (the last for free text) and four entries (the last a
        // null end mark).
        std::vector<char *> values(prefixes.size() + 1);
        std::vector<newtWinEntry> entries(prefixes.size() + 2);
        for (size_t i = 0; i < prefixes.size(); i++) {
            // These point into prefixes, which must stay unchanged until the window has closed.
            values[i] = const_cast<char *>(prefixes[i].c_str());
            entries[i] = {const_cast<char *>(translateText(row->parameters[i].prompt)),
                          &values[i], NEWT_FLAG_SCROLL};
        }
        values.back() = const_cast<char *>("");
        entries[prefixes.size()] = {
            const_cast<char *>(translateText(row ? "Miscellaneous options:" : "Module options:")),
            &values.back(), NEWT_FLAG_SCROLL};
        entries.back() = {nullptr, nullptr, 0};
        rc = newtWinEntries(const_cast<char *>(translateText("Module Parameters")),
                            const_cast<char *>(translateText("Module options:")), 40, 5, 5, 20,
                            entries.data(), const_cast<char *>(translateText("Ok")),
                            const_cast<char *>(translateText("Back")),
                            static_cast<char *>(nullptr));
        // The entry window hands back its own copies of the texts.
        std::vector<std::string> answers;
        // Done before the button is looked at, so the copies are freed after Back too.
        for (char *value : values) {
            answers.push_back(value ? value : "");
            std::free(value);
        }
        if (rc == 2)
            continue;
        // A field left as "io=" or emptied is not passed on; "io=0x300" goes through whole, as a
        // single argument. The free text below is split into words instead.
        for (size_t i = 0; i < prefixes.size(); i++)
            if (!answers[i].empty() && answers[i] != prefixes[i])
                args->push_back(answers[i]);
        for (std::string &word : splitWords(answers.back().c_str()))
            args->push_back(word);
        return 0;
    }
}

int loadNamedModule(const char *name, DriverType type, NetSubtype subtype, ModuleList *modules) {
    return loadModuleWithDeps(name, type, subtype, modules, 1, nullptr);
}

int loadFilesystemModule(const char *moduleName, const char *filesystem, ModuleList *modules) {
    // Test mode skips this look at the running kernel and goes straight to the load.
    if (!testing) {
        std::string text;
        if (!readKernelFile("/proc/filesystems", &text)) {
            errorWindow("Cannot open /proc/filesystems: %s", std::strerror(errno));
            return 1;
        }
        // The name follows a tab and ends its line in this file, so matching both keeps "ext2"
        // from being found inside a longer name. A filesystem already there, built in or loaded,
        // needs no module.
        if (text.find(std::string("\t") + filesystem + "\n") != std::string::npos)
            return 0;
    }
    return loadModuleWithDeps(moduleName, DRIVER_FS, NET_NONE, modules, 1, nullptr) ? 1 : 0;
}

int unloadModule(const char *name) {
    std::vector<std::string> args = {rmmodPath, name};
    std::vector<char *> argv = argumentVector(args);
    return spawnProgram(RUN_SHOW_OUTPUT, rmmodPath, argv.data());
}

// Handles only the first module of this class in the list. Finding none, or one whose name is not
// in the driver table, also gives 0 and changes nothing.
int unloadDriverOfType(DriverType type, ModuleList *modules) {
    LoadedModule *node = *modules;
    while (node && node->type != type)
        node = node->next;
    if (!node)
        return 0;
    int index = findDriverIndex(node->name);
    if (index == driverTableCount)
        return 0;
    unloadModule(driverTable[index].module);
    removeLoadedModule(modules, node);
    return 0;
}

int scsiAdaptersDialog(int *answer) {
    std::vector<std::string> adapters;
    // A directory that cannot be opened counts as having no adapters, which selects the shorter
    // question.
    if (DIR *dir = opendir(probePath("/proc/scsi").c_str())) {
        while (struct dirent *entry = readdir(dir)) {
            // Besides hidden names this skips "scsi", the kernel's list of attached devices, which
            // is not an adapter driver.
            if (entry->d_name[0] == '.' || std::strcmp(entry->d_name, "scsi") == 0)
                continue;
            adapters.push_back(entry->d_name);
        }
        closedir(dir);
    }
    std::string text;
    if (adapters.empty()) {
        text = translateText("Do you have any SCSI adapters?");
    } else {
        text = translateText("I have found the following types of SCSI adapters on your "
                             "system:\n\n");
        for (const std::string &adapter : adapters)
            text += std::string("\t") + driverDescription(adapter.c_str()) + "\n";
        text += translateText("\nDo you have any more SCSI adapters on your system?");
    }
    if (!screenIsOpen())
        return -1;
    // The text goes in as an argument to "%s", so a percent sign in a description is not taken for
    // a format. The buttons count from 1: No, Yes, Back. *answer becomes 1 for Yes and 0 for No,
    // and is left alone on Back.
    int rc = newtWinTernary(const_cast<char *>(translateText("SCSI Configuration")),
                            const_cast<char *>(translateText("No")),
                            const_cast<char *>(translateText("Yes")),
                            const_cast<char *>(translateText("Back")), const_cast<char *>("%s"),
                            text.c_str());
    if (rc == 3)
        return -1;
    *answer = rc == 2;
    return 0;
}

int setupScsiAdapters(int skipFirstQuestion, ModuleList *modules, int nonInteractive) {
    // The first pass takes what the PCI probe or kickstart offers, with no menu and no message per
    // card, since the question below lists the adapters found.
    int rc = loadDeviceDriver(DRIVER_SCSI, modules, DRIVER_NO_MENU | DRIVER_NO_PROBE_MSG);
    if (nonInteractive)
        return 0;
    if (rc == -1)
        return -1;
    // Stands for Yes when the first question is skipped, so the driver menu opens at once.
    int answer = 1;
    for (bool first = true;; first = false) {
        if (!(first && skipFirstQuestion) && scsiAdaptersDialog(&answer) == -1)
            return -1;
        // The probe has had its turn above, so the later rounds leave its results out. After a
        // load, or Back in the driver menu, the question comes up again; No ends the loop.
        if (!answer || loadDeviceDriver(DRIVER_SCSI, modules, DRIVER_NO_PCI) == 1)
            return 0;
    }
}
