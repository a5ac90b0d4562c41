// The filesystem table of the target system and its dialogs.
#include "disks/fstab.h"

#include "core/runstate.h"
#include "core/log.h"
#include "core/replacefile.h"
#include "core/runner.h"
#include "core/windows.h"
#include "disks/mount.h"
#include "hardware/devices.h"
#include "i18n/translate.h"
#include "methods/cdrom.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Keeps the table of filesystems for the system being installed under /mnt: it fills the table,
// asks the user about it, formats, mounts and unmounts its entries, and writes the target's fstab
// from it. An entry owns its four heap strings, and the functions here copy whatever text they are
// handed. Mounting walks the table forwards and unmounting backwards, so sortFstab must have put
// parent directories before their children. The format dialog only records choices: the flags in
// the entries and the shared checkBadBlocks setting take effect when formatPartitions runs.
static bool checkBadBlocks;

// strdup must not be given null, and null has a meaning here: the field is not set. The caller
// owns the copy and frees it.
char *copyOrNull(const char *text) { return text ? strdup(text) : nullptr; }

// Frees `old` before it copies `text`, so `text` must not point into `old`. The result has to be
// stored back in the field that held `old`.
char *replaceString(char *old, const char *text) {
    std::free(old);
    return copyOrNull(text);
}

// Overwrites the pointers without freeing them, so use it only on raw memory or on an entry whose
// strings are already freed.
void initFstabEntry(FstabEntry *entry) {
    *entry = FstabEntry{nullptr, nullptr, nullptr, nullptr, 0, 0, PART_OTHER, 0, 0};
}

void freeFstabEntry(FstabEntry *entry) {
    std::free(entry->device);
    std::free(entry->nfsServer);
    std::free(entry->nfsPath);
    std::free(entry->mountPoint);
    // Sets the pointers back to null, which makes a second freeFstabEntry on the same entry
    // harmless.
    initFstabEntry(entry);
}

void freeFstab(Fstab *fstab) {
    for (int i = 0; i < fstab->count; i++)
        freeFstabEntry(&fstab->entries[i]);
    std::free(fstab->entries);
    // Leaves an empty table that can be filled again, as realloc on a null pointer simply
    // allocates.
    fstab->entries = nullptr;
    fstab->count = 0;
}

// Adds an entry or, when one with the same device exists, overwrites it in place, so a device
// appears once and keeps its index. Entries without a device match nothing and are always
// appended. Gives the index, or -1 when memory runs out. The string arguments must not be those of
// the entry being overwritten, because replaceString frees the old ones first.
int addFstabEntry(Fstab *fstab, const char *device, const char *nfsServer, const char *nfsPath,
                  const char *mountPoint, int size, int reserved, int type, int isMounted,
                  int doFormat) {
    int at = 0;
    while (at < fstab->count &&
           !(fstab->entries[at].device && device && !std::strcmp(fstab->entries[at].device, device)))
        at++;
    if (at == fstab->count) {
        // Kept in a separate pointer so that a failed realloc loses nothing. A successful one may
        // move the array: pointers to entries taken earlier are then invalid, while indexes still
        // hold.
        auto *grown = static_cast<FstabEntry *>(
            std::realloc(fstab->entries, sizeof(FstabEntry) * (fstab->count + 1)));
        if (!grown) {
            logLine("out of memory growing the filesystem table");
            return -1;
        }
        fstab->entries = grown;
        // The new slot holds whatever was in memory, and replaceString below would try to free it.
        initFstabEntry(&fstab->entries[at]);
        fstab->count++;
    }
    FstabEntry &e = fstab->entries[at];
    e.device = replaceString(e.device, device);
    e.nfsServer = replaceString(e.nfsServer, nfsServer);
    e.nfsPath = replaceString(e.nfsPath, nfsPath);
    e.mountPoint = replaceString(e.mountPoint, mountPoint);
    e.size = size;
    e.reserved = reserved;
    e.type = type;
    e.isMounted = isMounted;
    e.doFormat = doFormat;
    return at;
}

// Puts NFS entries after all others and orders each group by mount point. strcmp places a path
// before anything that extends it, so "/" comes before "/usr" and "/usr" before "/usr/local". A
// missing mount point counts as an empty string and comes first in its group.
static int compareFstabEntries(const FstabEntry &a, const FstabEntry &b) {
    bool nfsA = a.type == PART_NFS, nfsB = b.type == PART_NFS;
    if (nfsA != nfsB)
        return nfsA ? 1 : -1;
    return std::strcmp(a.mountPoint ? a.mountPoint : "", b.mountPoint ? b.mountPoint : "");
}

void sortFstab(Fstab *fstab) {
    // The stable sort keeps entries that compare equal, such as several without a mount point, in
    // the order they were added.
    std::stable_sort(fstab->entries, fstab->entries + fstab->count,
                     [](const FstabEntry &a, const FstabEntry &b) {
                         return compareFstabEntries(a, b) < 0;
                     });
}

// Gives an independent copy for the caller to release with freeFstab. Entries without a mount
// point are left out, so indexes in the copy need not match those in the original.
Fstab copyFstab(Fstab *fstab) {
    Fstab copy{nullptr, 0};
    for (int i = 0; i < fstab->count; i++) {
        const FstabEntry &e = fstab->entries[i];
        if (!e.mountPoint)
            continue;
        auto *grown = static_cast<FstabEntry *>(
            std::realloc(copy.entries, sizeof(FstabEntry) * (copy.count + 1)));
        if (!grown)
            break;
        copy.entries = grown;
        FstabEntry &c = copy.entries[copy.count++];
        // This copies the plain fields but also shares the string pointers. The four lines below
        // replace them with copies of their own; without that, freeing both tables would free the
        // same strings twice. A new string field needs its own line here.
        c = e;
        c.device = copyOrNull(e.device);
        c.nfsServer = copyOrNull(e.nfsServer);
        c.nfsPath = copyOrNull(e.nfsPath);
        c.mountPoint = copyOrNull(e.mountPoint);
    }
    return copy;
}

int umountFstab(Fstab *fstab) {
    logLine("unmounting all filesystems");
    // A working directory inside /mnt would keep that filesystem busy and make its unmount fail.
    if (chdir("/") != 0)
        logLine("cannot change to /: %s", std::strerror(errno));
    if (testing)
        return 0;
    // Backwards through a sorted table, so "/mnt/usr" is released before "/mnt/", which cannot be
    // unmounted while something is mounted on it.
    for (int i = fstab->count - 1; i >= 0; i--) {
        FstabEntry &e = fstab->entries[i];
        if (!e.isMounted)
            continue;
        // Cleared before the attempt: an entry whose unmount fails is reported once and not tried
        // again by a later call.
        e.isMounted = 0;
        std::string path = std::string("/mnt") + (e.mountPoint ? e.mountPoint : "");
        if (umount(path.c_str()) != 0) {
            logLine("error unmounting %s: %s\n", path.c_str(), std::strerror(errno));
            showSystemError("error unmounting filesystem: %s");
        }
    }
    return 0;
}

// Expects a sorted table, since the directory for "/usr" has to be on the root filesystem mounted
// before it. Gives 0, or 1 after undoing the mounts already made.
int mountFstab(Fstab *fstab) {
    if (chdir("/") != 0)
        logLine("cannot change to /: %s", std::strerror(errno));
    for (int i = 0; i < fstab->count; i++) {
        FstabEntry &e = fstab->entries[i];
        std::string path = std::string("/mnt") + (e.mountPoint ? e.mountPoint : "");
        const char *type = nullptr;
        if (e.type == PART_NATIVE)
            type = "ext2";
        else if (e.type == PART_NFS)
            type = "nfs";
        // Only ext2 and NFS entries are mounted now. Swap needs nothing here, and the other types
        // just get their directory, ready for the installed system.
        if (type) {
            if (mountDevice(e.device, path.c_str(), type, 0, 0)) {
                logLine("unmounting all filesystems due to mount error");
                // isMounted is set only after a successful mount, so this skips the entry that
                // failed and those not reached yet.
                umountFstab(fstab);
                return 1;
            }
            e.isMounted = 1;
        } else if (e.type != PART_SWAP) {
            logLine("creating directory %s", path.c_str());
            makeDirectoryPath(path.c_str());
        }
    }
    return 0;
}

// The CD-ROM drive for the fstab: one mounted as iso9660, else the probes'.
static std::string findCdromForFstab() {
    logLine("scanning /proc/mounts for iso9660 filesystems");
    std::string found;
    std::string mounts = probePath("/proc/mounts");
    int fd = open(mounts.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        logLine("\terror opening /proc/mounts -- skipping check: %s", std::strerror(errno));
    } else {
        char buffer[4096];
        ssize_t n = read(fd, buffer, sizeof buffer - 1);
        if (n < 0) {
            logLine("\terror reading /proc/mounts -- skipping check: %s", std::strerror(errno));
        } else {
            std::string text(buffer, static_cast<size_t>(n));
            size_t at = text.find("iso9660");
            if (at != std::string::npos) {
                // Goes back to the start of the matching line and takes its first word without the
                // directory: "/dev/hdc /mnt/source iso9660 ro" gives "hdc". On the first line
                // there is no newline before the match, so the line starts at 0. A device without
                // a slash is kept whole, because npos + 1 wraps to 0.
                size_t lineStart = text.rfind('\n', at);
                lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
                std::string device = text.substr(lineStart, text.find(' ', lineStart) - lineStart);
                found = device.substr(device.rfind('/') + 1);
                logLine("found mounted cdrom drive %s", found.c_str());
            }
        }
        close(fd);
    }
    if (found.empty())
        findIdeCdrom(&found);
    // A name beginning with "root" does not tell which drive it is, so it is dropped and the SCSI
    // probe decides. If that finds nothing either, the result is empty and writeFstab leaves out
    // the CD-ROM line.
    if (found.empty() || found.compare(0, 4, "root") == 0) {
        std::string scsi;
        found = findScsiCdrom(&scsi) == 0 ? scsi : std::string();
    }
    return found;
}

int writeFstab(Fstab *fstab) {
    std::string cdrom = findCdromForFstab();
    // The drive search above runs in test mode too; everything that changes files under /mnt comes
    // after this return.
    if (testing)
        return 0;

    logLine("touching /etc/mtab");
    // Opening for writing is enough to leave an empty mtab. A failure is shown but does not stop
    // the fstab from being written.
    if (FILE *mtab = std::fopen("/mnt/etc/mtab", "w+"))
        std::fclose(mtab);
    else
        showSystemError("error touching /mnt/etc/mtab");

    logLine("creating /etc/fstab");
    // Written beside the old one and put in place only when whole: a full
    // disk leaves the installed system the fstab it had, or none.
    ReplacementFile file;
    FILE *f = file.open("/mnt/etc/fstab") ? file.stream() : nullptr;
    if (!f) {
        showSystemError("error creating /mnt/etc/fstab");
        return 1;
    }
    for (int i = 0; i < fstab->count; i++) {
        const FstabEntry &e = fstab->entries[i];
        // Without a mount point there is nothing to put in the second column, so the entry gets no
        // line.
        if (!e.mountPoint)
            continue;
        switch (e.type) {
        case PART_NATIVE:
            // The last two numbers are the dump flag and the fsck pass. The root filesystem is
            // checked first, so "/" ends in "1 1" and "/home" in "1 2".
            std::fprintf(f, "/dev/%-18s %-23s %-7s %-15s %d %d\n", e.device, e.mountPoint, "ext2",
                         "defaults", 1, std::strcmp(e.mountPoint, "/") == 0 ? 1 : 2);
            break;
        case PART_SWAP:
            std::fprintf(f, "/dev/%-18s %-23s %-7s %-15s %d %d\n", e.device, e.mountPoint, "swap",
                         "defaults", 0, 0);
            break;
        case PART_FAT:
            std::fprintf(f, "/dev/%-18s %-23s %-7s %-15s %d %d\n", e.device, e.mountPoint, "vfat",
                         "defaults", 0, 0);
            break;
        case PART_HPFS:
            std::fprintf(f, "/dev/%-18s %-23s %-7s %-15s %d %d\n", e.device, e.mountPoint, "hpfs",
                         "defaults", 0, 0);
            break;
        case PART_NFS:
            // No "/dev/" prefix here: the device of an NFS entry is already "server:path", as
            // editNetworkMountPoint builds it.
            std::fprintf(f, "%-23s %-23s %-7s %-15s %d %d\n", e.device, e.mountPoint, "nfs", "ro",
                         0, 0);
            break;
        // Types without a case of their own, PART_EXTENDED for one, get no line even if they have
        // a mount point.
        default:
            break;
        }
    }
    std::fprintf(f, "/dev/%-18s %-23s %-7s %-15s %d %d\n", "fd0", "/mnt/floppy", "auto",
                 "sync,user,noauto,nosuid,nodev,unhide", 0, 0);
    if (!cdrom.empty()) {
        // This is /mnt/cdrom as the installed system sees it. Failures here and at the link below
        // are only logged, so an existing directory or link does not end the installation.
        if (mkdir("/mnt/mnt/cdrom", 0755) != 0)
            logLine("failed to mkdir /mnt/mnt/cdrom: %s", std::strerror(errno));
        // The link text is the bare drive name, for example "hdc", which is resolved within the
        // directory of the link. It therefore points to the right node both under /mnt now and in
        // /dev once the system runs.
        if (symlink(cdrom.c_str(), "/mnt/dev/cdrom") != 0)
            logLine("failed to symlink /mnt/dev/cdrom: %s", std::strerror(errno));
        std::fprintf(f, "/dev/%-18s %-23s %-7s %-15s %d %d\n", "cdrom", "/mnt/cdrom", "auto",
                     " user,noauto,nosuid,exec,nodev,ro", 0, 0);
    }
    std::fprintf(f, "%-23s %-23s %-7s %-15s %d %d\n", "none", "/proc", "proc", "defaults", 0, 0);
    std::fprintf(f, "%-23s %-23s %-7s %-15s %d %d\n", "none", "/dev/pts", "devpts", "mode=0622", 0,
                 0);
    if (!file.commit()) {
        showSystemError("error creating /mnt/etc/fstab");
        return 1;
    }
    return 0;
}

// Gives 0 when the mount point may be used for this partition type, else shows the reason and
// gives 1. An empty string fails the first test, as its first character is the ending zero.
int checkMountPoint(int type, const char *mountPoint) {
    const char *problem = nullptr;
    size_t length = std::strlen(mountPoint);
    static const char *const systemDirectories[] = {"/var",  "/tmp", "/bin",  "/sbin", "/etc",
                                                     "/boot", "/dev", "/root", "/lib"};
    if (mountPoint[0] != '/') {
        problem = "Mount points must begin with a leading /.";
    } else if (length > 1 && mountPoint[length - 1] == '/') {
        problem = "Mount points may not end with a /.";
    } else if (std::any_of(mountPoint, mountPoint + length,
                           [](char c) { return !std::isprint(static_cast<unsigned char>(c)); })) {
        problem = "Mount points may only printable characters.";
    } else if (type != PART_NATIVE) {
        // Compares only the beginning, so "/var/spool" is refused on a FAT partition just like
        // "/var".
        for (const char *dir : systemDirectories)
            if (std::strncmp(mountPoint, dir, std::strlen(dir)) == 0)
                problem = "System partitions must be on Linux Native partitions.";
        // /usr is the exception to the native-only rule: it may also come from an NFS server.
        if (!problem && type != PART_NFS && std::strncmp(mountPoint, "/usr", 4) == 0)
            problem = "/usr must be on a Linux Native partition or an NFS volume.";
    }
    if (!problem)
        return 0;
    messageWindow(translateText("Bad Mount Point"), translateText("Ok"), "%s",
                  translateText(problem));
    return 1;
}

// Called by newt for an entry field. A server typed as "host:/export/usr" is split at the first
// colon into "host" and "/export/usr", but only while the path field is empty, so a path the user
// typed is not overwritten.
void splitServerPath(newtComponent, void *data) {
    auto *fields = static_cast<NfsEntryFields *>(data);
    // Copied into strings because newtEntrySet below changes the fields these values come from.
    std::string server = newtEntryGetValue(fields->server);
    std::string path = newtEntryGetValue(fields->path);
    if (path.empty()) {
        size_t colon = server.find(':');
        if (colon != std::string::npos) {
            path = server.substr(colon + 1);
            server.erase(colon);
            newtEntrySet(fields->server, server.c_str(), 1);
            newtEntrySet(fields->path, path.c_str(), 1);
        }
    }
    // Offers the path as mount point while that field is empty. Dialogs without such a field pass
    // null.
    if (fields->mountPoint && !*newtEntryGetValue(fields->mountPoint))
        newtEntrySet(fields->mountPoint, path.c_str(), 1);
}

int editNetworkMountPoint(FstabEntry *entry) {
    for (;;) {
        newtCenteredWindow(50, 10, translateText("Edit Network Mount Point"));
        newtComponent form = newtForm(nullptr, nullptr, 0);
        newtFormAddComponents(form, newtLabel(1, 1, translateText("NFS Server  :")),
                              newtLabel(1, 2, translateText("NFS Path    :")),
                              newtLabel(1, 3, translateText("Mount point :")), nullptr);
        const char *serverText, *pathText, *mountText;
        // newt keeps the address of `fields` for the callbacks; that holds because the form is run
        // and destroyed within the same round of the loop.
        NfsEntryFields fields;
        fields.server = newtEntry(17, 1, entry->nfsServer, 20, &serverText, NEWT_FLAG_SCROLL);
        fields.path = newtEntry(17, 2, entry->nfsPath, 20, &pathText, NEWT_FLAG_SCROLL);
        fields.mountPoint = newtEntry(17, 3, entry->mountPoint, 20, &mountText, NEWT_FLAG_SCROLL);
        newtComponentAddCallback(fields.server, splitServerPath, &fields);
        newtComponentAddCallback(fields.path, splitServerPath, &fields);
        newtComponent ok = newtButton(10, 5, translateText("Ok"));
        newtComponent cancel = newtButton(30, 5, translateText("Cancel"));
        newtFormAddComponents(form, fields.server, fields.path, fields.mountPoint, ok, cancel,
                              nullptr);
        newtComponent answer = newtRunForm(form);
        // The values belong to the entry components, so they are copied before newtFormDestroy
        // frees them.
        std::string server = newtEntryGetValue(fields.server);
        std::string path = newtEntryGetValue(fields.path);
        std::string mount = newtEntryGetValue(fields.mountPoint);
        newtFormDestroy(form);
        newtPopWindow();
        if (answer == cancel)
            return -1;
        // A refused mount point starts the window afresh from `entry`, which is written only once
        // everything has been accepted.
        if (mount.empty() || checkMountPoint(entry->type, mount.c_str()))
            continue;
        entry->mountPoint = replaceString(entry->mountPoint, mount.c_str());
        entry->nfsPath = replaceString(entry->nfsPath, path.c_str());
        entry->nfsServer = replaceString(entry->nfsServer, server.c_str());
        // "server:path" is the form the mount call and the fstab line need, and also what
        // addFstabEntry compares.
        entry->device = replaceString(entry->device, (server + ":" + path).c_str());
        return 0;
    }
}

int formatPartitionsDialog(Fstab *fstab) {
    // Maps rows of the dialog to table indexes. With swap at 0, "/" at 1 and "/home" at 2 it holds
    // {1, 2}, so row 0 stands for entry 1.
    std::vector<int> shown;
    for (int i = 0; i < fstab->count; i++)
        if (fstab->entries[i].type == PART_NATIVE)
            shown.push_back(i);

    newtComponent text = newtTextboxReflowed(
        -1, -1,
        const_cast<char *>(translateText(
            "What partitions would you like to format? We strongly suggest formatting all of "
            "the system partitions, including /, /usr, and /var. There is no need to format "
            "/home or /usr/local if they have already been configured during a previous "
            "install.")),
        55, 0, 0, 0);
    // Given its full size now and not changed later: newt stores the result of each checkbox
    // through the address of its element while the form runs.
    std::vector<char> states(shown.size());
    std::vector<std::string> labels(shown.size());
    // Five entries or more scroll in a box four rows high.
    bool scrolled = fstab->count >= 5;
    newtComponent scrollbar = nullptr, box = nullptr;
    newtGrid checks;
    if (scrolled) {
        scrollbar = newtVerticalScrollbar(-1, -1, 4, NEWT_COLORSET_WINDOW,
                                          NEWT_COLORSET_ACTCHECKBOX);
        box = newtForm(scrollbar, nullptr, 0);
        newtFormSetHeight(box, 4);
        checks = newtGridHStacked(NEWT_GRID_COMPONENT, box, NEWT_GRID_COMPONENT, scrollbar,
                                  NEWT_GRID_EMPTY);
    } else {
        // A grid needs at least one row, even when there is no native partition to list.
        checks = newtCreateGrid(1, shown.empty() ? 1 : static_cast<int>(shown.size()));
    }
    for (size_t i = 0; i < shown.size(); i++) {
        const FstabEntry &e = fstab->entries[shown[i]];
        labels[i] = formatText("/dev/%-5s  %-33s", e.device ? e.device : "",
                               e.mountPoint ? e.mountPoint : "");
        states[i] = e.doFormat ? '*' : ' ';
        if (scrolled) {
            newtFormAddComponent(box, newtCheckbox(0, static_cast<int>(i), labels[i].c_str(),
                                                   states[i], nullptr, &states[i]));
        } else {
            newtGridSetField(checks, 0, static_cast<int>(i), NEWT_GRID_COMPONENT,
                             newtCheckbox(-1, -1, labels[i].c_str(), states[i], nullptr,
                                          &states[i]),
                             0, 0, 0, 0, NEWT_ANCHOR_LEFT, 0);
        }
    }
    // A local copy for the checkbox to write to, so that Back leaves the shared setting alone.
    char badBlocks = checkBadBlocks ? '*' : ' ';
    newtComponent badBlocksBox = newtCheckbox(
        -1, -1, translateText("Check for bad blocks during format"), badBlocks, nullptr, &badBlocks);
    newtComponent ok, back;
    newtGrid buttons = newtButtonBar(const_cast<char *>(translateText("Ok")), &ok,
                                     const_cast<char *>(translateText("Back")), &back, NULL);
    newtGrid middle = newtGridVStacked(NEWT_GRID_SUBGRID, checks, NEWT_GRID_COMPONENT, badBlocksBox,
                                       NEWT_GRID_EMPTY);
    // The window and its components are gone when this returns. No `collect` is needed because the
    // checkboxes have written to `states` and `badBlocks`, which live here.
    newtComponent answer = runGridWindow(newtGridBasicWindow(text, middle, buttons),
                                         translateText("Partitions To Format"));
    if (answer == back)
        return -1;
    // Reached only when the user did not choose Back, so a cancelled dialog changes no entry.
    for (size_t i = 0; i < shown.size(); i++)
        fstab->entries[shown[i]].doFormat = states[i] == '*';
    checkBadBlocks = badBlocks == '*';
    return 0;
}

// Goes by doFormat alone and does not look at the type, so the flag must be set only on entries
// that are to become ext2. Run it before mountFstab.
int formatPartitions(Fstab *fstab) {
    for (int i = 0; i < fstab->count; i++)
        if (fstab->entries[i].doFormat)
            formatExt2Partition(fstab->entries[i].device);
    return 0;
}

int formatExt2Partition(const char *device) {
    std::string node = std::string("/tmp/") + device;
    // Holds a pointer into `node`, which therefore has to stay unchanged until the program has
    // run.
    std::vector<const char *> args = {"mke2fs", node.c_str()};
    // Partitions on these RAID controllers get 4096-byte blocks and a stride of 16 blocks, which
    // makes 16 * 4096 = 65536 bytes per stride.
    if (std::strstr(device, "rd/") || std::strstr(device, "ida/")) {
        for (const char *a : {"-b", "4096", "-R", "stride=16"})
            args.push_back(a);
    }
    if (checkBadBlocks)
        args.push_back("-c");
    // The argument list must end with a null pointer, so nothing may be added after this.
    args.push_back(nullptr);

    showStatusWindow(60, 3, "Running", translateText("Making ext2 filesystem on /dev/%s..."),
                     device);
    // Stays 1 when the device node cannot be made, so that counts as a failed format.
    int rc = 1;
    if (makeDeviceNode(device, node.c_str()) == 0) {
        rc = spawnProgram(0, "/usr/bin/mke2fs", const_cast<char *const *>(args.data()));
        removeDeviceNode(node.c_str());
    }
    removeStatusWindow();
    // The runner may also give -1 or another exit status; callers see only 0 or 1.
    return rc ? 1 : 0;
}

// Builds a list of the partitions that match `typeMask` and pass `filter`, with a heading, for the
// caller to place in a window. `filter` may be null; it is called in both passes, so it must give
// the same answer each time.
void partitionListbox(PartitionInfo *parts, int count, int typeMask,
                      int (*filter)(PartitionInfo *part), int maxHeight, newtComponent *listbox,
                      newtGrid *grid, int *numShown) {
    int shown = 0;
    for (int i = 0; i < count; i++)
        if ((parts[i].type & typeMask) && (!filter || filter(&parts[i])))
            shown++;
    // With 12 matches and a limit of 6 the list is 6 rows high and scrolls; with none it still
    // gets one row.
    int height = std::min(shown, maxHeight);
    *listbox = newtListbox(-1, -1, height > 0 ? height : 1,
                           NEWT_FLAG_RETURNEXIT | (shown > maxHeight ? NEWT_FLAG_SCROLL : 0));
    for (int i = 0; i < count; i++) {
        if (!(parts[i].type & typeMask) || (filter && !filter(&parts[i])))
            continue;
        std::string line = formatText("/dev/%-11s  %9d", parts[i].name, parts[i].size);
        // newt copies the text but keeps only the pointer to the partition, so `parts` must not
        // move or be freed while the list is in use.
        newtListboxAppendEntry(*listbox, line.c_str(), &parts[i]);
    }
    newtComponent header = newtLabel(-1, -1, translateText("Device             Size (k)"));
    *grid = newtCreateGrid(1, 2);
    newtGridSetField(*grid, 0, 0, NEWT_GRID_COMPONENT, header, 0, 0, 0, 0, NEWT_ANCHOR_LEFT, 0);
    newtGridSetField(*grid, 0, 1, NEWT_GRID_COMPONENT, *listbox, 0, 0, 0, 0, NEWT_ANCHOR_LEFT, 0);
    // Lets the caller notice an empty list, which the listbox itself does not show; null when that
    // is of no interest.
    if (numShown)
        *numShown = shown;
}
