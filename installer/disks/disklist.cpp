// The existing partitions of the disks, for the hard-drive source; the
// partitioning dialog and the kernel's re-read of the tables it changed.
#include "disks/disklist.h"

#include "core/log.h"
#include "core/runner.h"
#include "core/runstate.h"
#include "core/windows.h"
#include "hardware/devices.h"
#include "i18n/translate.h"
#include "partitions/disk.h"
#include "partitions/speclist.h"

#include "diskio.h"

#include <newt.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

// Turns the partition tables of the disks into rows for the installer and lets the user change
// those tables with fdisk. A disk is read through a temporary device node under /tmp: the
// partition library opens the node, its records become PartitionInfo rows typed by the table
// below, and the node is removed. The dialog alternates between the disk menu and fdisk. When the
// user leaves the menu after an edit, the kernel is asked, outside test mode, to re-read all the
// disks; a failed re-read ends the program with a reboot message instead of returning.
const PartitionTypeRow partitionTypeTable[] = {
    {0x01, PART_FAT, "DOS 12-bit FAT"},
    {0x04, PART_FAT, "DOS 16-bit <32M"},
    {0x05, PART_EXTENDED, "Extended"},
    {0x06, PART_FAT, "DOS 16-bit >=32"},
    {0x07, PART_HPFS, "OS/2 HPFS"},
    {0x0b, PART_FAT32, "Win95 FAT32"},
    {0x0c, PART_FAT32, "Win95 FAT32"},
    {0x0e, PART_FAT32, "Win95 FAT32"},
    {0x82, PART_SWAP, "Linux swap"},
    {0x83, PART_NATIVE, "Linux native"},
    {0, 0, nullptr},
};

namespace {

std::string nodePath(const std::string &diskName) { return "/tmp/" + diskName; }

bool startsWith(const std::string &text, const char *prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

PartitionInfo partitionRow(const DiskHandle &disk, const PartitionRecord &r) {
    PartitionInfo row{};
    std::snprintf(row.name, sizeof row.name, "%s%u", disk.displayName, r.number.value);
    // Sectors of 512 bytes become kilobytes: 4096 sectors give 2048.
    row.size = static_cast<int>(r.size.value / 2);
    row.startSector = r.start.value;
    row.endCylinder = static_cast<int>(r.endCylinder.value);
    // The null name ends the search, not the id. A system id without a row in the table leaves
    // type and typeName as `row{}` set them.
    for (const PartitionTypeRow *t = partitionTypeTable; t->name; t++) {
        if (static_cast<uint32_t>(t->id) == r.type.value) {
            row.type = t->flags;
            std::snprintf(row.typeName, sizeof row.typeName, "%s", t->name);
            break;
        }
    }
    return row;
}

// The second path is returned untested; if it cannot be run either, the exec in the child fails
// and the child exits with 1.
const char *programPath() {
    return access("/sbin/fdisk", X_OK) == 0 ? "/sbin/fdisk" : "/usr/bin/fdisk";
}

// Runs the partitioning program on the terminal the screen gives up meanwhile.
void runPartitioningProgram(const char *program, const std::string &diskName,
                            const std::string &node) {
    char *argv[] = {const_cast<char *>(program), const_cast<char *>(node.c_str()), nullptr};
    // In test mode the runner only shows the command, so the screen need not be given up.
    if (testing) {
        spawnProgram(0, program, argv);
        return;
    }
    // fdisk needs the terminal in its normal mode; newtResume below takes it back and must be
    // reached on every path from here.
    newtSuspend();
    for (int i = 0; i < 25; i++)
        std::putchar('\n');
    std::printf(translateText("This is the fdisk program for partitioning your drive. It is "
                              "running\non /dev/%s.\n\n"),
                diskName.c_str());
    // Without the flush the greeting could stay in the buffer and appear only after fdisk's own
    // output.
    std::fflush(stdout);
    logLine("running fdisk on %s", node.c_str());
    pid_t child = fork();
    if (child == 0) {
        execv(program, argv);
        // _exit rather than exit: the child must not run the installer's exit handlers or write
        // out its inherited stdio buffers.
        _exit(1);
    }
    // Ctrl-C at the terminal goes to fdisk and the installer alike; the installer must survive it.
    // The signal is ignored only after the fork, since an ignored signal stays ignored across exec
    // and fdisk would inherit that.
    struct sigaction ignore {}, saved{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &saved);
    // After a failed fork there is no child to wait for. A signal such as a screen resize can
    // interrupt waitpid, hence the repeat on EINTR. The exit status is not used.
    if (child > 0) {
        int status;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    sigaction(SIGINT, &saved, nullptr);
    newtResume();
}

// Asks the kernel to re-read every disk's table; 1 when a node cannot be made.
int rereadAllDisks(const HardwareDeviceList &disks) {
    if (testing) {
        logLine("test mode: partition tables are not re-read");
        return 0;
    }
    bool failed = false;
    for (const HardwareDevice &disk : disks) {
        std::string node = nodePath(disk.name);
        if (makeDeviceNode(disk.name.c_str(), node.c_str()))
            return 1;
        int fd = qndiskio::open(node.c_str(), O_RDONLY);
        unlink(node.c_str());
        if (fd < 0) {
            logLine("cannot open %s to re-read its partitions: %s", disk.name.c_str(),
                    std::strerror(errno));
            failed = true;
            // One disk that cannot be opened does not stop the others from being re-read; the
            // failure is remembered until the loop is over.
            continue;
        }
        if (qndiskio::rereadPartitions(fd) != 0) {
            logLine("re-reading the partitions of %s failed: %s", disk.name.c_str(),
                    std::strerror(errno));
            failed = true;
        }
        qndiskio::close(fd);
    }
    // The dialog does not return, so the 0 below is reached only when every disk was re-read.
    if (failed)
        rebootNeededDialog();
    return 0;
}

}  // namespace

int readDiskPartitions(const char *diskName, std::vector<PartitionInfo> *partitions) {
    partitions->clear();
    std::string node = nodePath(diskName);
    // In test mode only a disk that is mapped to an image file is read; any other gives an empty
    // list.
    if (testing && !qndiskio::mappedImage(diskName)) {
        logLine("test mode: no node for %s, its partitions are not read", diskName);
        return 0;
    }
    if (makeDeviceNode(diskName, node.c_str()))
        return 0;
    DiskHandle *disk;
    if (diskOpen(node.c_str(), 0, &disk) != 0) {
        logLine("cannot open %s to read its partitions: %s", diskName, std::strerror(errno));
        removeDeviceNode(node.c_str());
        return 0;
    }
    // These controllers put a "p" between disk and partition number: "rd/c0d0" and 1 make
    // "rd/c0d0p1", while "hda" and 1 make "hda1". partitionRow builds its names from displayName,
    // so it has to be set before the rows are made.
    bool numbered = startsWith(diskName, "rd/") || startsWith(diskName, "ida/");
    std::snprintf(disk->displayName, sizeof disk->displayName, "%s%s", diskName,
                  numbered ? "p" : "");
    int rc = diskReadPartitions(disk);
    // A table damaged further on still offers what was read before the
    // fault, as the kernel does: not the whole disk gone.
    if (rc == 0 || disk->partlyRead) {
        if (rc)
            logLine("the partition table of %s was read up to a fault (%d)", diskName, rc);
        auto list = std::make_unique<PartitionSpecList>();
        // The library call takes an array of disks; here it is an array of one. The rows carry
        // their own copies of the names, so they stay valid after diskClose.
        specAddExisting(&disk, 1, list.get());
        for (int i = 0; i < list->count; i++)
            partitions->push_back(partitionRow(*disk, list->entries[i].record));
    } else {
        logLine("no partition table read on %s (%d)", diskName, rc);
    }
    diskClose(disk);
    removeDeviceNode(node.c_str());
    return 0;
}

int scanHardDrives(const HardwareDeviceList *disks, std::vector<PartitionInfo> *partitions) {
    HardwareDeviceList found;
    if (!disks) {
        if (findHardDrives(&found))
            return 1;
        // `found` belongs to this function and outlives the loop, so both cases can share one
        // pointer.
        disks = &found;
    }
    // Cleared only after the probe has succeeded: on failure the caller's old rows are kept.
    partitions->clear();
    showStatusWindow(30, 3, translateText("Hard Drives"), "%s",
                     translateText("Scanning hard drives..."));
    for (const HardwareDevice &disk : *disks) {
        // readDiskPartitions empties the vector it is given, so each disk is read into its own and
        // then appended.
        std::vector<PartitionInfo> rows;
        readDiskPartitions(disk.name.c_str(), &rows);
        partitions->insert(partitions->end(), rows.begin(), rows.end());
    }
    removeStatusWindow();
    return 0;
}

int listHardDriveNames(std::vector<std::string> *names) {
    HardwareDeviceList disks;
    int rc = findHardDrives(&disks);
    if (rc)
        return rc;
    // As in scanHardDrives, a failed probe leaves the caller's list alone.
    names->clear();
    for (const HardwareDevice &disk : disks)
        names->push_back(disk.name);
    return 0;
}

int partitionDisksDialog() {
    const char *program = programPath();
    HardwareDeviceList disks;
    // A failed probe and an empty list are treated alike: there is nothing to partition.
    if (findHardDrives(&disks) || disks.empty()) {
        messageWindow(translateText("Hard Drives"), translateText("Ok"), "%s",
                      translateText("You don't have any hard drives available! You probably "
                                    "forgot to configure a SCSI controller."));
        return 1;
    }
    std::vector<std::string> lines;
    for (const HardwareDevice &disk : disks) {
        std::string line = "/dev/" + disk.name;
        if (startsWith(disk.name, "sd"))
            line += " - SCSI ID " + std::to_string(disk.id);
        line += " - Model " + disk.model;
        lines.push_back(line.substr(0, 50));
    }
    std::vector<char *> items;
    // The pointers are taken only once `lines` is complete, because a growing vector may move its
    // strings and leave earlier pointers dangling.
    for (std::string &line : lines)
        items.push_back(&line[0]);
    // newt finds the end of the list by this null pointer.
    items.push_back(nullptr);

    bool edited = false;
    int choice = 0;
    int button;
    for (;;) {
        button = newtWinMenu(
            const_cast<char *>(translateText("Partition Disks")),
            const_cast<char *>(translateText(
                "To install Linux Quenrith, you must have at least one partition of 150 MB "
                "dedicated to Linux. We suggest placing that partition on one of the first two "
                "hard drives in your system so you can boot into Linux with LILO.")),
            56, 5, 5, 6, items.data(), &choice, const_cast<char *>(translateText("Done")),
            const_cast<char *>(translateText("Edit")), const_cast<char *>(translateText("Back")),
            static_cast<char *>(nullptr));
        // newtWinMenu gives 1 for Done, 2 for Edit, 3 for Back, and 0 when the menu ended without
        // a button. Both 0 and 2 open the chosen disk. `choice` keeps its value between rounds, so
        // the cursor stays on that disk.
        if (button != 0 && button != 2)
            break;
        const std::string &name = disks[static_cast<size_t>(choice)].name;
        std::string node = nodePath(name);
        if (makeDeviceNode(name.c_str(), node.c_str()))
            return 0;
        runPartitioningProgram(program, name, node);
        edited = true;
    }
    // Runs for Back as well as Done, since what fdisk wrote is already on the disk. A failure here
    // takes precedence over the Back result.
    if (edited && rereadAllDisks(disks))
        return 1;
    return button == 3 ? -1 : 0;
}

void rebootNeededDialog() {
    messageWindow(translateText("Reboot Needed"), translateText("Ok"), "%s",
                  translateText("The kernel is unable to read your new partitioning information, "
                                "probably because you modified extended partitions. While this "
                                "is not critical, you must reboot your machine before "
                                "proceeding. Insert the Quenrith boot disk now and press Return "
                                "to reboot your system."));
    // std::exit would not give the terminal back, so the screen is closed first.
    closeScreen();
    std::exit(0);
}
