// The install-method table and the source step: kickstart picks the row, or
// the user does; the row's handler makes the source reachable.
#include "methods/methods.h"

#include "core/runstate.h"
#include "core/log.h"
#include "core/windows.h"
#include "i18n/translate.h"
#include "kickstart/kickstart.h"
#include "methods/ramdisk.h"

#include <newt.h>

#include <cstdlib>
#include <initializer_list>
#include <vector>

InstallMethod installMethods[] = {
    {"Local CDROM", "cdrom", 0, 0, sourceCdrom, {}},
    {"NFS image", "nfs", 0, 1, sourceNfs, {}},
    {"Hard drive", "hd", 0, 0, sourceHardDrive, {}},
    {"FTP", "ftp", 0, 1, sourceUrl, {}},
    {"HTTP", "http", 0, 1, sourceUrl, {}},
};
const int installMethodCount = sizeof installMethods / sizeof installMethods[0];

int askInstallMethod(InstallMethod **method, int forceSupplementalPreset, int local, int network,
                     int *forceSupplementalChosen) {
    std::vector<InstallMethod *> offered;
    for (int i = 0; i < installMethodCount; i++) {
        InstallMethod *row = &installMethods[i];
        if ((row->needsNetwork && network) || (!row->needsNetwork && local))
            offered.push_back(row);
    }

    newtComponent text = newtTextboxReflowed(
        -1, -1,
        const_cast<char *>(
            translateText("What type of media contains the packages to be installed?")),
        30,
        10, 0, 0);
    newtComponent listbox = newtListbox(-1, -1, static_cast<int>(offered.size()),
                                        NEWT_FLAG_RETURNEXIT);
    for (InstallMethod *row : offered)
        newtListboxAppendEntry(listbox, translateText(row->name), row);
    if (*method)
        newtListboxSetCurrentByKey(listbox, *method);

    char checked = forceSupplementalPreset ? '*' : ' ';
    newtComponent checkbox = nullptr;
    newtGrid middle;
    if (expertMode || forceSupplementalPreset) {
        checkbox = newtCheckbox(-1, -1, const_cast<char *>(translateText("Force supplemental disk")), checked,
                                nullptr, &checked);
        middle = newtGridVStacked(NEWT_GRID_COMPONENT, listbox, NEWT_GRID_COMPONENT, checkbox,
                                  NEWT_GRID_EMPTY);
    } else {
        middle = newtGridVStacked(NEWT_GRID_COMPONENT, listbox, NEWT_GRID_EMPTY);
    }
    newtComponent ok, back;
    newtGrid buttons =
        newtButtonBar(const_cast<char *>(translateText("Ok")), &ok,
                      const_cast<char *>(translateText("Back")), &back, NULL);
    InstallMethod *chosen = nullptr;
    newtComponent answer = runGridWindow(
        newtGridBasicWindow(text, middle, buttons), translateText("Installation Method"),
        [&] { chosen = static_cast<InstallMethod *>(newtListboxGetCurrent(listbox)); });

    if (answer == back)
        return -1;
    *method = chosen;
    *forceSupplementalChosen = checked == '*';
    return 0;
}

void giveBackSource(const InstallMethod *row, const std::string &why) {
    logLine("the %s source left no second stage to start", row->shortName);
    logLine("    %s: %s", secondStageProgram, why.c_str());
    releaseImageDirectory();
    releaseSecondStage();
    // Its settings are no one's now: a later source sets only its own (and
    // no empty ones), so an account or proxy of this one would reach the
    // second stage.
    for (const char *name : {"DEVICE", "TYPE", "DIR", "HOST", "PREFIX", "URLPREFIX", "LOGIN",
                             "PASSWORD", "PROXY", "PROXYPORT"})
        unsetenv(name);
    std::string what = std::string(secondStageProgram) + ": " + why;
    errorWindow("No second stage was found (%s). Please choose another installation method.",
                what.c_str());
}

namespace {

// Runs the row's handler. A source that reports itself ready without a
// second stage to hand over to (a tree or RAM disk that lacks it, or holds
// one no exec can start) counts as failed: the exec would fail, and there
// would be nothing left to do. What it left is given back.
int runSource(InstallMethod *row, NetworkConfig *networkConfig, InterfaceConfig *interface,
              int forceSupplemental, ModuleList *modules) {
    int rc = row->handler(row, networkConfig, interface, forceSupplemental, modules);
    std::string why;
    if (rc != 0 || secondStageReachable(&why))
        return rc;
    giveBackSource(row, why);
    return 1;
}

}  // namespace

int chooseInstallSource(int forceSupplemental, int local, int network, InstallMethod **method,
                        NetworkConfig *networkConfig, InterfaceConfig *interface,
                        ModuleList *modules) {
    if (kickstartKind != KS_NONE) {
        // The first of these commands in this order decides; "url" serves
        // both schemes through the "FTP" row.
        static const struct {
            KickstartCommandCode code;
            int row;
        } kickstartRows[] = {
            {KS_CMD_CDROM, 0}, {KS_CMD_HARDDRIVE, 2}, {KS_CMD_NFS, 1}, {KS_CMD_URL, 3}};
        bool named = false;
        for (const auto &k : kickstartRows) {
            if (kickstartFindCommand(k.code, nullptr, nullptr, nullptr) == 0) {
                named = true;
                *method = &installMethods[k.row];
                if (runSource(*method, networkConfig, interface, 0, modules) == 0)
                    return 0;
                break;
            }
        }
        if (!named) {
            logLine("No kickstart method was specified.");
            kickstartKind = KS_NONE;
        } else {
            // The kickstart source could not be used (it failed, or Back left
            // it): ask, as without a kickstart file, instead of handing over
            // nothing or going back through the steps to the same failure
            // again and again. The file is still handed on.
            logLine("the kickstart installation source failed; asking instead");
            KickstartKind kind = kickstartKind;
            kickstartKind = KS_NONE;
            int rc = chooseInstallSource(forceSupplemental, local, network, method,
                                         networkConfig, interface, modules);
            kickstartKind = kind;
            return rc;
        }
    }

    InstallMethod *row = *method;
    for (;;) {
        int chosenForce = forceSupplemental;
        if (askInstallMethod(&row, forceSupplemental, local, network, &chosenForce))
            return -1;
        *method = row;
        // A source that failed (1) made nothing reachable: handing over
        // would start a second stage that is not there. The method dialog
        // asks again, as after Back.
        int rc = runSource(row, networkConfig, interface, chosenForce, modules);
        if (rc == 0)
            return 0;
        if (rc == 1)
            logLine("the %s source failed", row->shortName);
    }
}
