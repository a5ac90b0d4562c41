// Calls the installer's mounting and filesystem-table functions from the
// command line, so that tests can run them for real inside a private root
// and drive their dialogs through tmux.
//
//   disks-driver [--test] [--probe-root DIR] [--out FILE] COMMAND ...
//
//   disks-driver mount DEVICE MOUNTPOINT TYPE [ro] [quiet]
//   disks-driver fstab TABLE          write /mnt/etc/fstab from TABLE
//   disks-driver mountfstab TABLE     mount TABLE under /mnt, then unmount
//   disks-driver check TYPE MOUNTPOINT
//   disks-driver format DEVICE
//   disks-driver editnfs TYPE SERVER PATH MOUNTPOINT
//   disks-driver formatdialog TABLE
//   disks-driver scan [DISK...]       the partitions of the disks (default: the probed ones)
//   disks-driver names                the probed disks' names
//   disks-driver partition            the "Partition Disks" dialog
//   disks-driver rewrite DISK [SLOT]  frees SLOT of DISK's DOS table and writes it back
//
// TABLE has one entry a line: device|nfs server|nfs path|mount point|type flags|format
// The result goes to standard output, or with --out FILE to that file (the
// screen owns standard output while a window is up).
#include "core/log.h"
#include "core/paths.h"
#include "core/runflags.h"
#include "core/windows.h"
#include "disks/disklist.h"
#include "disks/fstab.h"
#include "disks/mount.h"
#include "hardware/devices.h"
#include "partitions/disk.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

static Fstab readTable(const char *path) {
    Fstab fstab{nullptr, 0};
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        std::string part;
        while (std::getline(fields, part, '|'))
            f.push_back(part);
        f.resize(6);
        auto orNull = [](const std::string &s) { return s.empty() ? nullptr : s.c_str(); };
        addFstabEntry(&fstab, orNull(f[0]), orNull(f[1]), orNull(f[2]), orNull(f[3]), 0, 0,
                      std::atoi(f[4].c_str()), 0, f[5] == "1");
    }
    return fstab;
}

int main(int argc, char **argv) {
    const char *outPath = nullptr;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        if (std::strcmp(argv[i], "--test") == 0)
            setInstallerTestMode(1);
        else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc)
            outPath = argv[++i];
        else if (std::strcmp(argv[i], "--probe-root") == 0 && i + 1 < argc)
            probeRoot = argv[++i];
        else
            return 2;
    }
    if (i >= argc)
        return 2;
    std::string command = argv[i];
    char **args = argv + i + 1;
    int count = argc - i - 1;
    bool screen = command == "editnfs" || command == "formatdialog" || command == "partition" ||
                  (installerTestMode() && (command == "mount" || command == "format"));
    logOpen(installerTestMode());
    if (screen)
        openScreen();

    std::string result;
    if (command == "mount" && count >= 3) {
        bool ro = count > 3 && std::strcmp(args[3], "ro") == 0;
        bool quiet = count > 4 && std::strcmp(args[4], "quiet") == 0;
        result = "rc=" + std::to_string(mountDevice(args[0], args[1], args[2], ro, quiet));
    } else if (command == "fstab" && count == 1) {
        Fstab fstab = readTable(args[0]);
        result = "rc=" + std::to_string(writeFstab(&fstab));
        freeFstab(&fstab);
    } else if (command == "mountfstab" && count == 1) {
        Fstab fstab = readTable(args[0]);
        int rc = mountFstab(&fstab);
        result = "rc=" + std::to_string(rc) + " mounted=";
        for (int e = 0; e < fstab.count; e++)
            result += fstab.entries[e].isMounted ? "1" : "0";
        umountFstab(&fstab);
        freeFstab(&fstab);
    } else if (command == "check" && count == 2) {
        result = "rc=" + std::to_string(checkMountPoint(std::atoi(args[0]), args[1]));
    } else if (command == "format" && count == 1) {
        result = "rc=" + std::to_string(formatExt2Partition(args[0]));
    } else if (command == "editnfs" && count == 4) {
        FstabEntry entry;
        initFstabEntry(&entry);
        entry.type = std::atoi(args[0]);
        entry.nfsServer = copyOrNull(*args[1] ? args[1] : nullptr);
        entry.nfsPath = copyOrNull(*args[2] ? args[2] : nullptr);
        entry.mountPoint = copyOrNull(*args[3] ? args[3] : nullptr);
        int rc = editNetworkMountPoint(&entry);
        result = "rc=" + std::to_string(rc) + " device=" + (entry.device ? entry.device : "") +
                 " server=" + (entry.nfsServer ? entry.nfsServer : "") +
                 " path=" + (entry.nfsPath ? entry.nfsPath : "") +
                 " mount=" + (entry.mountPoint ? entry.mountPoint : "");
        freeFstabEntry(&entry);
    } else if (command == "formatdialog" && count == 1) {
        Fstab fstab = readTable(args[0]);
        int rc = formatPartitionsDialog(&fstab);
        result = "rc=" + std::to_string(rc) + " format=";
        for (int e = 0; e < fstab.count; e++)
            result += fstab.entries[e].doFormat ? "1" : "0";
        freeFstab(&fstab);
    } else if (command == "scan") {
        HardwareDeviceList disks;
        for (int d = 0; d < count; d++) {
            HardwareDevice disk;
            disk.name = args[d];
            disk.kind = DEVICE_DISK;
            disks.push_back(disk);
        }
        std::vector<PartitionInfo> rows;
        result = "rc=" + std::to_string(scanHardDrives(count ? &disks : nullptr, &rows));
        for (const PartitionInfo &p : rows)
            result += formatText("\n%s %d %#x %u %d %s", p.name, p.size, p.type, p.startSector,
                                 p.endCylinder, p.typeName);
    } else if (command == "names" && count == 0) {
        std::vector<std::string> names;
        result = "rc=" + std::to_string(listHardDriveNames(&names)) + " names=";
        for (const std::string &name : names)
            result += name + " ";
    } else if (command == "rewrite" && (count == 1 || count == 2)) {
        std::string node = std::string("/tmp/") + args[0];
        DiskHandle *disk;
        int rc = makeDeviceNode(args[0], node.c_str()) ? 1 : diskOpen(node.c_str(), 0, &disk);
        if (rc == 0) {
            rc = diskReadPartitions(disk);
            if (rc == 0 && count == 2)
                rc = slotFree(disk, std::atoi(args[1]));
            if (rc == 0)
                rc = dosWritePartitions(disk);
            diskClose(disk);
        }
        result = "rc=" + std::to_string(rc);
    } else if (command == "partition" && count == 0) {
        result = "rc=" + std::to_string(partitionDisksDialog());
    } else {
        closeScreen();
        return 2;
    }
    closeScreen();
    logClose();
    FILE *out = outPath ? std::fopen(outPath, "w") : stdout;
    if (!out)
        return 2;
    std::fprintf(out, "%s\n", result.c_str());
    return std::fclose(out) == 0 ? 0 : 2;
}
