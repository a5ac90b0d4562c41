// The installation sources: a CD-ROM or NFS export mounted on /tmp/qvimage,
// or a partition of a local disk on /tmp/hdimage with /tmp/qvimage pointing
// into it; the second stage's programs are then linked from the tree.
#include "core/runstate.h"
#include "core/log.h"
#include "core/replacefile.h"
#include "core/runner.h"
#include "core/windows.h"
#include "disks/disklist.h"
#include "disks/fstab.h"
#include "disks/mount.h"
#include "disks/partinfo.h"
#include "hardware/modules.h"
#include "hardware/probes.h"
#include "i18n/translate.h"
#include "kickstart/kickstart.h"
#include "methods/cdrom.h"
#include "methods/environment.h"
#include "methods/methods.h"
#include "methods/ramdisk.h"
#include "net/netconfig.h"
#include "net/dns.h"

#include <newt.h>
#include <popt.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// For the CD-ROM and NFS sources this is a directory with a file system mounted on it; for the
// hard-drive source it is a symbolic link into /tmp/hdimage. Code that gives it back has to find
// out which of the two it is, as releaseImageDirectory does with lstat.
const char *const imageDirectory = "/tmp/qvimage";

// Non-SCSI CD-ROM drivers whose device is named otherwise than the module.
const struct {
    const char *module;
    const char *device;
} cdromDriverDevices[] = {{"cm206", "cm206cd"}, {"sonycd535", "cdu535"}};

// The hard-drive source's previous selection, kept in the method row.
struct HardDriveSelection {
    // Set after a selection has been mounted and its stage2.img opened, so it names a row of the
    // scan made then. On the next visit a name the new scan lacks simply leaves the list box on
    // its own first choice.
    std::string partition;
    std::string type;
    std::string directory;
};

// The tree's directories that linkInstallTools links into the root, each
// under the link name "/" + it.
const char *const installTools[] = {"lib", "usr/bin", "usr/etc", "modules"};

// For "usr/bin" this gives "/tmp/qvimage/Quenrith/instimage/usr/bin". linkInstallTools and
// removeInstallToolLinks both build their targets here, because a link is removed only while it
// points to the expected target: two differing spellings would leave links behind.
std::string installToolPath(const char *tool) {
    return std::string(imageDirectory) + "/Quenrith/instimage/" + tool;
}

// Removes the links linkInstallTools made into the tree, where they still
// point there: a tree given back leaves no link into nothing, which the
// next source could not replace (/modules) or would find leading into its
// own tree.
void removeInstallToolLinks() {
    for (const char *tool : installTools)
        removeLinkTo(std::string("/") + tool, installToolPath(tool));
}

// rmdir takes away an empty directory and nothing else, so a tree that is still mounted is not
// touched. Call it after unmountImage, not before.
void removeImageDirectory() {
    if (!testing)
        rmdir(imageDirectory);
}

// Leaves the mount point itself in place, so that a caller that loops can mount on it again;
// callers that leave the source also call removeImageDirectory.
void unmountImage() {
    if (testing)
        return;
    umount(imageDirectory);
    removeInstallToolLinks();
}

// The hard-drive source's partition and the /tmp/qvimage link into it, given
// up: a CD-ROM or NFS source chosen next mounts on /tmp/qvimage itself.
void releaseHardDrive() {
    // Test mode neither mounts a partition nor makes the link, so there is nothing of the
    // installer's to undo, and the paths may belong to the machine the test runs on.
    if (testing)
        return;
    umount("/tmp/hdimage");
    removeInstallToolLinks();
    struct stat st;
    // lstat looks at the name itself where stat would follow it into the partition. A real
    // directory under this name is left alone here.
    if (lstat(imageDirectory, &st) == 0 && S_ISLNK(st.st_mode))
        unlink(imageDirectory);
}

bool readable(const char *path) { return access(path, R_OK) == 0; }

// The path goes through /tmp/qvimage, so for the hard-drive source it leads over the link into the
// chosen directory of the partition and can be opened only while /tmp/hdimage is mounted.
const char *const stageTwoImage = "/tmp/qvimage/Quenrith/base/stage2.img";

}  // namespace

// Works for whichever source ran last by looking at what /tmp/qvimage is: nothing there means
// nothing to do, a link belongs to the hard-drive source, a directory is a mount point, and
// anything else is left alone.
void releaseImageDirectory() {
    struct stat st;
    if (testing || lstat(imageDirectory, &st) != 0)
        return;
    // The hard-drive source's link is no mount of its own.
    if (S_ISLNK(st.st_mode)) {
        releaseHardDrive();
        return;
    }
    if (!S_ISDIR(st.st_mode))
        return;
    // The result decides only whether a line is logged. A directory with nothing mounted on it
    // still loses its tool links and is removed; one whose mount is in use stays, because rmdir
    // then fails.
    if (umount(imageDirectory) == 0)
        logLine("gave back %s", imageDirectory);
    removeInstallToolLinks();
    rmdir(imageDirectory);
}

// Takes pairs of name and value, closed by a null in the place of a name. A null or empty value is
// skipped without ending the list, and the variable keeps what it had: "DEVICE", "hda1", "DIR",
// "", nullptr sets DEVICE and leaves DIR as it was.
void exportEnvironment(const char *name, ...) {
    va_list args;
    va_start(args, name);
    for (const char *n = name; n; n = va_arg(args, const char *)) {
        const char *value = va_arg(args, const char *);
        if (value && *value)
            setenv(n, value, 1);
    }
    va_end(args);
}

// The first CD-ROM drive a probe lists; 0 when there is one.
static int firstCdrom(int (*probe)(HardwareDeviceList *), std::string *device) {
    HardwareDeviceList list;
    if (probe(&list))
        return 1;
    // The pointer leads into the local list, so the name is copied into the caller's string before
    // the list goes. A probe that fails and a list without a CD-ROM both give 1 with `device`
    // untouched, which lets prepareCdrom try one probe after the other.
    const HardwareDevice *cdrom = firstDeviceOfKind(list, DEVICE_CDROM);
    if (!cdrom)
        return 1;
    *device = cdrom->name;
    return 0;
}

int findIdeCdrom(std::string *device) { return firstCdrom(probeIdeDevices, device); }

int findScsiCdrom(std::string *device) { return firstCdrom(probeScsiDevices, device); }

int releaseCdromDriver(ModuleList *modules) {
    unloadDriverOfType(DRIVER_CDROM, modules);
    return 0;
}

// `type` is read as well as written: it places the cursor, so a caller that asks again shows the
// previous choice. Any value other than CDROM_TYPE_OTHER, such as the 0 prepareCdrom starts with,
// puts it on SCSI. Back leaves `type` unchanged.
int askCdromType(int *type) {
    const char *items[] = {"SCSI", translateText("Other CDROM"), nullptr};
    int choice = *type == CDROM_TYPE_OTHER ? 1 : 0;
    int button = newtWinMenu(const_cast<char *>(translateText("CDROM type")),
                             const_cast<char *>(translateText("What type of CDROM do you have?")),
                             30, 5, 5, 7, const_cast<char **>(items), &choice,
                             const_cast<char *>(translateText("Ok")),
                             const_cast<char *>(translateText("Back")), nullptr);
    if (button == 2)
        return -1;
    *type = choice == 0 ? CDROM_TYPE_SCSI : CDROM_TYPE_OTHER;
    return 0;
}

// Returns 0 with the device name, -1 for Back at the type menu, or 1 when the SCSI setup reports
// 1. The IDE probe comes first, then SCSI; the user is asked only when neither finds a drive.
int prepareCdrom(std::string *device, ModuleList *modules) {
    bool found = false;
    if (findIdeCdrom(device) == 0) {
        logLine("using device %s", device->c_str());
        found = true;
    } else {
        if (scsiDevicesAvailable() && findScsiCdrom(device) == 0)
            found = true;
        // In a kickstart the SCSI adapters are set up and the probe is repeated before anyone is
        // asked. If that finds nothing either, the menu below appears even in a kickstart.
        if (!found && kickstartKind != KS_NONE) {
            setupScsiAdapters(1, modules, 0);
            found = scsiDevicesAvailable() && findScsiCdrom(device) == 0;
        }
    }

    int type = 0;
    while (!found) {
        if (askCdromType(&type))
            return -1;
        if (type == CDROM_TYPE_SCSI) {
            // A 1 ends the source, while -1 returns to the type menu, so backing out of the
            // adapter setup does not leave the CD-ROM source.
            int rc = setupScsiAdapters(0, modules, 0);
            if (rc == 1)
                return 1;
            if (rc == -1)
                continue;
            *device = "scd0";
            found = true;
        } else {
            if (loadDeviceDriver(DRIVER_CDROM, modules, 0))
                continue;
            *device = "bad_device";
            // The device takes the name of the first loaded module of the CD-ROM type. Without one
            // the placeholder set above stays, and it is the caller's mount that then reports the
            // failure.
            for (LoadedModule *m = *modules; m; m = m->next)
                if (m->type == DRIVER_CDROM) {
                    *device = m->name;
                    break;
                }
            // Most of these drivers name their device like their module; the table holds the
            // exceptions, so "sonycd535" becomes "cdu535" and a name not listed passes unchanged.
            // No device in the table is also a module in it, so a translated name is not
            // translated twice.
            for (const auto &row : cdromDriverDevices)
                if (*device == row.module)
                    *device = row.device;
            found = true;
        }
    }

    showStatusWindow(35, 3, translateText("CDROM"), "%s",
                     translateText("Initializing CDROM..."));
    sleepSeconds(2);
    removeStatusWindow();
    return 0;
}

// Clears the name /modules so that linkInstallTools can put its link there, since symlink fails on
// a name that exists. Files directly in the directory are unlinked; a subdirectory is not, and
// then the final rmdir fails and /modules stays.
void emptyModulesDirectory() {
    if (testing)
        return;
    // A link (one into a tree or RAM disk given back, say) goes itself: the
    // directory it leads to, if any, is no one's to empty here, and the
    // caller's link could not take its place.
    struct stat st;
    if (lstat("/modules", &st) == 0 && S_ISLNK(st.st_mode)) {
        unlink("/modules");
        return;
    }
    DIR *dir = opendir("/modules");
    if (!dir)
        return;
    // Entries are unlinked by bare name, relative to the working directory. Without a successful
    // chdir the same names would be deleted wherever the process happened to be, so the loop
    // depends on it.
    if (chdir("/modules") == 0) {
        while (struct dirent *entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") && std::strcmp(entry->d_name, ".."))
                unlink(entry->d_name);
        }
    }
    closedir(dir);
    // The process ends up in / whatever its directory was before, and so does not keep working
    // inside the directory about to be removed.
    if (chdir("/") != 0)
        logLine("cannot change to /: %s", std::strerror(errno));
    rmdir("/modules");
}

// Needs the tree mounted or linked at /tmp/qvimage. It makes up to four links, such as /lib to
// /tmp/qvimage/Quenrith/instimage/lib, which removeInstallToolLinks takes back when the tree is
// given up.
void linkInstallTools() {
    // Test mode leaves the machine's /lib, /usr/bin and /usr/etc alone.
    if (testing)
        return;
    // The tree's tools take the place of supplemental disks an earlier
    // source loaded. Disks that must stay (something of them is in use)
    // keep serving as the second stage, and their links stay with them.
    if (!releaseSupplementalDisks()) {
        logLine("the supplemental disks stay the second stage; the tree's tools are not linked");
        return;
    }
    for (const char *tool : installTools) {
        std::string from = installToolPath(tool);
        // On a directory X_OK means it can be entered. A tool directory the tree lacks is passed
        // over before anything is unlinked, so the root keeps its own, /lib for instance.
        if (access(from.c_str(), X_OK) != 0)
            continue;
        std::string link = std::string("/") + tool;
        // unlink replaces an earlier link but cannot remove a directory. /modules may be a real
        // directory with files in it and is therefore emptied first; where another name is a real
        // directory, both unlink and symlink fail and it stays.
        if (link == "/modules")
            emptyModulesDirectory();
        else
            unlink(link.c_str());
        symlink(from.c_str(), link.c_str());
    }
}

int sourceCdrom(InstallMethod *, NetworkConfig *, InterfaceConfig *, int forceSupplemental,
                ModuleList *modules) {
    // A kickstart skips the question, as it is meant to run without someone at the keyboard.
    // Answer 2 is the second button, Back.
    if (kickstartKind == KS_NONE &&
        choiceWindow(translateText("Note"), translateText("Ok"), translateText("Back"), "%s",
                     translateText("Insert your Linux Quenrith CD into your CD drive now")) == 2)
        return -1;

    for (;;) {
        std::string device;
        int rc = prepareCdrom(&device, modules);
        if (rc)
            return rc;
        if (loadFilesystemModule("isofs", "iso9660", modules))
            return 1;
        // Failing to mount, or finding no Quenrith directory, undoes this pass (driver, mount,
        // mount point) and returns -1. A filesystem module that does not load returns 1.
        if (mountDevice(device.c_str(), imageDirectory, "iso9660", 1, 0)) {
            releaseCdromDriver(modules);
            errorWindow("I could not mount a CD on device /dev/%s", device.c_str());
            removeImageDirectory();
            return -1;
        }
        if (!readable("/tmp/qvimage/Quenrith")) {
            unmountImage();
            removeImageDirectory();
            releaseCdromDriver(modules);
            errorWindow("That CDROM device does not seem to contain a Linux Quenrith CDROM.");
            return -1;
        }
        if (forceSupplemental) {
            rc = ensureStageTwoPresent();
            logLine("got floppy root rc=%d", rc);
            // Back at the supplemental floppies gives up the mounted CD and starts over with the
            // drive search, not with the opening note. The mount point stays for the next pass.
            if (rc == -1) {
                unmountImage();
                continue;
            }
            logLine("breaking out of loop");
        } else {
            linkInstallTools();
        }
        break;
    }
    logLine("done here");
    return 0;
}

// Both strings serve as the initial text of the entries. What is typed goes to local strings first
// and reaches the caller's only when the answer is not Back, so Back leaves them as they were.
int askNfsLocation(std::string *server, std::string *directory) {
    newtComponent text = newtTextboxReflowed(
        -1, -1,
        const_cast<char *>(translateText(
            "Please enter the following information:\n\n"
            "    o the name or IP number of your NFS server\n"
            "    o the directory on that server containing\n"
            "      Linux Quenrith for your architecture")),
        60, 10, 10, 0);
    const char *serverText, *directoryText;
    NfsEntryFields fields;
    fields.server =
        newtEntry(-1, -1, server->c_str(), 24, &serverText, NEWT_ENTRY_SCROLL);
    fields.path = newtEntry(-1, -1, directory->c_str(), 24, &directoryText, NEWT_ENTRY_SCROLL);
    fields.mountPoint = nullptr;
    // The callback receives the address of `fields`, a local, which therefore has to outlive the
    // window; its entries must be filled in before the window runs.
    newtComponentAddCallback(fields.server, splitServerPath, &fields);

    newtGrid entries = newtCreateGrid(2, 2);
    newtGridSetField(entries, 0, 0, NEWT_GRID_COMPONENT,
                     newtLabel(-1, -1, translateText("NFS server name:")), 0, 0, 0, 0,
                     NEWT_ANCHOR_LEFT, 0);
    newtGridSetField(entries, 1, 0, NEWT_GRID_COMPONENT, fields.server, 1, 0, 0, 0, 0, 0);
    newtGridSetField(entries, 0, 1, NEWT_GRID_COMPONENT,
                     newtLabel(-1, -1, translateText("Quenrith directory:")), 0, 0, 0, 0,
                     NEWT_ANCHOR_LEFT, 0);
    newtGridSetField(entries, 1, 1, NEWT_GRID_COMPONENT, fields.path, 1, 0, 0, 0, 0, 0);
    newtComponent ok, back;
    newtGrid buttons = newtButtonBar(const_cast<char *>(translateText("Ok")), &ok,
                                     const_cast<char *>(translateText("Back")), &back, NULL);
    std::string newServer, newDirectory;
    newtComponent answer =
        runGridWindow(newtGridBasicWindow(text, entries, buttons), translateText("NFS Setup"), [&] {
            newServer = newtEntryGetValue(fields.server);
            newDirectory = newtEntryGetValue(fields.path);
        });
    if (answer == back)
        return -1;
    *server = newServer;
    *directory = newDirectory;
    return 0;
}

bool parseKickstartOptions(int argc, char **argv, poptOption *options, const char *title,
                                  const char *format) {
    // popt would store each text value over the one before without freeing
    // it: the values are taken here instead, each option given again keeping
    // its later value.
    const int textOption = 0x4000;
    // Each text option is copied into this table without its target and with a number of its own,
    // so that popt returns the value instead of storing it. With "server" and "dir" the numbers
    // are 16384 and 16385, leading back to targets 0 and 1. An option's own `val` must stay clear
    // of that range.
    std::vector<poptOption> table;
    std::vector<char **> targets;
    for (const poptOption *o = options; o->longName || o->shortName || o->argInfo; o++) {
        poptOption copy = *o;
        if ((o->argInfo & POPT_ARG_MASK) == POPT_ARG_STRING && o->arg) {
            targets.push_back(static_cast<char **>(o->arg));
            copy.arg = nullptr;
            copy.val = textOption + static_cast<int>(targets.size()) - 1;
        }
        table.push_back(copy);
    }
    table.push_back(POPT_TABLEEND);
    poptContext context =
        poptGetContext(nullptr, argc, const_cast<const char **>(argv), table.data(), 0);
    int rc;
    while ((rc = poptGetNextOpt(context)) > 0) {
        char *value = poptGetOptArg(context);
        if (rc >= textOption && rc - textOption < static_cast<int>(targets.size())) {
            char **target = targets[static_cast<size_t>(rc - textOption)];
            // The target is freed before it takes the new value, so callers must start their
            // pointers at null. For "--server a --server b" the copy of a is freed and b stays,
            // which the caller then owns and frees, even when parsing fails.
            std::free(*target);
            *target = value;
        } else {
            std::free(value);
        }
    }
    // popt returns -1 when the options are used up and a lower number for an error. The message
    // asks the context for the bad option, so it is shown before the context is freed.
    bool good = rc == -1;
    if (!good)
        messageWindow(title, translateText("Ok"), translateText(format),
                      poptBadOption(context, POPT_BADOPTION_NOALIAS), poptStrerror(rc));
    poptFreeContext(context);
    return good;
}

int sourceNfs(InstallMethod *, NetworkConfig *network, InterfaceConfig *interface,
              int forceSupplemental, ModuleList *modules) {
    // Each stage names the next one: NETWORK leads to LOCATION, LOCATION to MOUNT, and a failed
    // mount back to LOCATION with the typed values kept. Back at LOCATION returns to NETWORK, and
    // the source is left from there when bringUpNetwork gives a nonzero result.
    enum Stage { NETWORK, LOCATION, MOUNT, DONE } stage = NETWORK;
    int direction = 1;
    std::string server, directory;

    if (kickstartKind != KS_NONE) {
        // Back from the network dialogs is Back from the source, never a
        // source that is ready.
        if (!interface->valid || !network->valid) {
            // A complete nfs command starts at MOUNT and so skips the NETWORK stage; the network
            // has to be up before that, which is why it is brought up here.
            if (int rc = bringUpNetwork(interface, network, modules, 1))
                return rc;
        }
        int argc;
        char **argv;
        char *serverOption = nullptr, *dirOption = nullptr;
        struct poptOption options[] = {
            {"server", '\0', POPT_ARG_STRING, &serverOption, 0, nullptr, nullptr},
            {"dir", '\0', POPT_ARG_STRING, &dirOption, 0, nullptr, nullptr},
            POPT_TABLEEND};
        if (kickstartFindCommand(KS_CMD_NFS, nullptr, &argc, &argv) == 0 &&
            parseKickstartOptions(argc, argv, options, "nfs command",
                                  "bad argument to kickstart nfs command %s: %s")) {
            if (serverOption && dirOption) {
                server = serverOption;
                directory = dirOption;
                stage = MOUNT;
            } else {
                messageWindow(translateText("nfs command"), translateText("Ok"), "%s",
                              translateText("nfs command incomplete"));
            }
        }
        // The values were copied into std::string above, so both are freed on every way through,
        // including a command that did not parse. Freeing a null pointer does nothing.
        std::free(serverOption);
        std::free(dirOption);
    }

    while (stage != DONE) {
        switch (stage) {
        case NETWORK: {
            int rc = bringUpNetwork(interface, network, modules, direction);
            if (rc)
                return rc;
            // Set back to 1 once the network is up, so that the -1 from Back at LOCATION counts
            // for a single pass.
            direction = 1;
            stage = LOCATION;
            break;
        }
        case LOCATION:
            // What the network setup learned fills an entry only while it is empty, so a value
            // from the user or the kickstart is not replaced when this stage is reached again. The
            // name reverseLookup returns is the caller's to free.
            if (server.empty() && (interface->valid & HAS_NEXTSERVER)) {
                if (char *name = reverseLookup(inet_ntoa(interface->nextServer))) {
                    server = name;
                    std::free(name);
                }
            }
            if (directory.empty() && (interface->valid & HAS_BOOTFILE) && interface->bootFile)
                directory = interface->bootFile;
            if (askNfsLocation(&server, &directory)) {
                direction = -1;
                stage = NETWORK;
            } else {
                stage = MOUNT;
            }
            break;
        case MOUNT: {
            if (server.empty() || directory.empty()) {
                errorWindow("I could not mount that directory from the server");
                stage = LOCATION;
                break;
            }
            if (loadFilesystemModule("nfs", "nfs", modules))
                return 1;
            // Server "nfshost" and directory "/export/qv" become "nfshost:/export/qv", the form an
            // NFS mount takes. The check above keeps either half from being empty.
            std::string spec = server + ":" + directory;
            if (mountDevice(spec.c_str(), imageDirectory, "nfs", 1, 0)) {
                errorWindow("I could not mount that directory from the server");
                stage = LOCATION;
            } else if (!readable("/tmp/qvimage/Quenrith")) {
                errorWindow(
                    "That directory does not seem to contain a Linux Quenrith installation tree.");
                unmountImage();
                stage = LOCATION;
            } else {
                stage = DONE;
            }
            if (forceSupplemental && ensureStageTwoPresent() == -1) {
                unmountImage();
                stage = LOCATION;
            }
            break;
        }
        case DONE:
            break;
        }
    }
    // Skipped when the supplemental disks were asked for: linkInstallTools begins by giving those
    // disks back and would replace the second stage just loaded.
    if (!forceSupplemental)
        linkInstallTools();
    return 0;
}

int sourceHardDrive(InstallMethod *method, NetworkConfig *, InterfaceConfig *,
                    int forceSupplemental, ModuleList *modules) {
    setupScsiAdapters(0, modules, kickstartKind != KS_NONE);

    // Null until a selection has succeeded once. Cancel leaves the saved object in place, so the
    // next visit starts from it again.
    auto *saved = static_cast<HardDriveSelection *>(method->state[5]);
    std::string partition = saved ? saved->partition : "";
    std::string directory = saved ? saved->directory : "/";

    // The list box uses addresses of these elements as its keys, and the answer comes back as such
    // a pointer. The vector must not grow or be reordered once a window has been built from it.
    std::vector<PartitionInfo> partitions;
    scanHardDrives(nullptr, &partitions);

    bool useKickstart = false;
    if (kickstartKind != KS_NONE) {
        int argc;
        char **argv;
        char *partitionOption = nullptr, *dirOption = nullptr;
        struct poptOption options[] = {
            {"partition", '\0', POPT_ARG_STRING, &partitionOption, 0, nullptr, nullptr},
            {"dir", '\0', POPT_ARG_STRING, &dirOption, 0, nullptr, nullptr},
            POPT_TABLEEND};
        if (kickstartFindCommand(KS_CMD_HARDDRIVE, nullptr, &argc, &argv) == 0 &&
            parseKickstartOptions(argc, argv, options, "hd command",
                                  "bad argument to kickstart hd command %s: %s")) {
            if (partitionOption && dirOption) {
                bool known = false;
                for (const PartitionInfo &p : partitions)
                    known = known || std::strcmp(p.name, partitionOption) == 0;
                if (known) {
                    partition = partitionOption;
                    directory = dirOption;
                    useKickstart = true;
                } else {
                    errorWindow("HD device %s not found", partitionOption);
                    // This switches kickstart off for the whole installer, not just this source:
                    // what tests kickstartKind later will ask the user.
                    kickstartKind = KS_NONE;
                }
            } else {
                errorWindow("hd command incomplete");
                kickstartKind = KS_NONE;
            }
        }
        std::free(partitionOption);
        std::free(dirOption);
    }

    std::string type;
    for (;;) {
        if (!useKickstart) {
            newtComponent text = newtTextboxReflowed(
                -1, -1,
                const_cast<char *>(translateText(
                    "What partition and directory on that partition hold the Quenrith/RPMS and "
                    "Quenrith/base directories?")),
                62, 5, 5, 0);
            newtComponent listbox;
            newtGrid partitionGrid;
            partitionListbox(partitions.data(), static_cast<int>(partitions.size()),
                             PART_NATIVE | PART_FAT | PART_FAT32, nullptr, 4, &listbox,
                             &partitionGrid, nullptr);
            for (PartitionInfo &p : partitions)
                if (partition == p.name)
                    newtListboxSetCurrentByKey(listbox, &p);
            const char *directoryText;
            newtComponent entry =
                newtEntry(-1, -1, directory.c_str(), 28, &directoryText, NEWT_ENTRY_SCROLL);
            newtGrid middle = newtGridVStacked(
                NEWT_GRID_SUBGRID, partitionGrid, NEWT_GRID_COMPONENT,
                newtLabel(-1, -1, translateText("Directory holding Linux Quenrith:")),
                NEWT_GRID_COMPONENT, entry, NEWT_GRID_EMPTY);
            newtComponent ok, cancel;
            newtGrid buttons = newtButtonBar(const_cast<char *>(translateText("Ok")), &ok,
                                             const_cast<char *>(translateText("Cancel")), &cancel,
                                             NULL);
            PartitionInfo *current = nullptr;
            newtComponent answer = runGridWindow(
                newtGridBasicWindow(text, middle, buttons), translateText("Select Partition"), [&] {
                    current = static_cast<PartitionInfo *>(newtListboxGetCurrent(listbox));
                    directory = newtEntryGetValue(entry);
                });
            if (answer == cancel)
                return -1;
            partition = current ? current->name : "";
        }
        // A kickstart selection is tried once; after that the window asks.
        useKickstart = false;

        const PartitionInfo *row = nullptr;
        // An empty name, from a list box without a current row, matches nothing, and the window
        // comes up again. A kickstart partition was already checked against this list.
        for (const PartitionInfo &p : partitions)
            if (partition == p.name)
                row = &p;
        if (!row)
            continue;
        if (row->type & PART_NATIVE) {
            type = "ext2";
        } else if (row->type & (PART_FAT | PART_FAT32)) {
            type = "vfat";
            if (loadFilesystemModule("vfat", "vfat", modules))
                return 1;
        } else {
            continue;
        }
        if (mountDevice(partition.c_str(), "/tmp/hdimage", type.c_str(), 1, 0))
            continue;
        if (!testing) {
            // An earlier source may have left a directory here, and an earlier pass a link. unlink
            // removes the link and rmdir an empty directory, each failing harmlessly on the other
            // kind; symlink needs the name free. Directory "/qv" gives the target
            // "/tmp/hdimage//qv", where the double slash counts as one.
            unlink(imageDirectory);
            rmdir(imageDirectory);
            std::string target = "/tmp/hdimage/" + directory;
            if (symlink(target.c_str(), imageDirectory) != 0) {
                showSystemError("Failed to create /tmp/qvimage symlink: %s");
                umount("/tmp/hdimage");
                continue;
            }
        }
        // The image is read from the partition: a pipe or a directory by
        // its name is no tree (opening a pipe would wait for ever).
        std::string why;
        // This open only proves that the tree is there, while the user can still choose another
        // partition. The image is opened again below for loading, once the choice is settled.
        int image = openRegularFile(stageTwoImage, &why);
        if (image < 0) {
            logLine("cannot open %s: %s", stageTwoImage, why.c_str());
            errorWindow("Device %s does not appear to contain a Linux Quenrith installation tree.",
                        partition.c_str());
            releaseHardDrive();
            continue;
        }
        close(image);
        // Forced, the second stage comes from the supplemental disks instead
        // of the tree (nothing of it is loaded); Back at their question
        // leads to the partition window again.
        if (forceSupplemental && ensureStageTwoPresent() == -1) {
            releaseHardDrive();
            continue;
        }
        break;
    }

    // The new choice is stored before the image is loaded, so even when loading fails the next
    // visit offers this partition and directory. The method row owns the object, and the old one
    // is deleted as it is replaced.
    delete saved;
    method->state[5] = new HardDriveSelection{partition, type, directory};

    // A second stage that cannot be loaded leaves nothing to hand over:
    // the partition is given up and the source fails.
    if (!forceSupplemental) {
        std::string why;
        int fd = openRegularFile(stageTwoImage, &why);
        if (fd < 0) {
            errorWindow("Error reading second stage ramdisk. ");
            releaseHardDrive();
            return 1;
        }
        // Size 0 means unknown, and the default source states no length either, so the loader has
        // to judge from the image itself whether it is complete. The descriptor stays the caller's
        // and is closed here on success and failure alike.
        int rc = mountStageTwoRamdisk(fd, 0);
        close(fd);
        if (rc) {
            logLine("ramdisk load failed.\n");
            releaseHardDrive();
            return 1;
        }
    }
    exportEnvironment("DEVICE", partition.c_str(), "TYPE", type.c_str(), "DIR", directory.c_str(),
                      nullptr);
    // The second stage now runs from a RAM disk or the supplemental disks, so the partition is no
    // longer needed here. The /tmp/qvimage link stays, and releaseImageDirectory recognises it
    // later.
    if (!testing)
        umount("/tmp/hdimage");
    return 0;
}
