// Lists of the existing partitions of every disk, read with the
// partition-table library; the "Partition Disks" dialog that runs fdisk.
#pragma once

#include "disks/partinfo.h"
#include "hardware/probes.h"

#include <string>
#include <vector>

// A row of the partition type table: DOS system id, PartitionTypeFlags, name.
struct PartitionTypeRow {
    int id;
    int flags;
    const char *name;
};
// Ten rows and an ending zero row.
extern const PartitionTypeRow partitionTypeTable[];

// The partitions of one disk ("hda", "rd/c0d0"): 0 always, the rows replaced
// (none when the disk cannot be opened or its label read).
int readDiskPartitions(const char *diskName, std::vector<PartitionInfo> *partitions);
// The rows of every disk in `disks`, or of the disks findHardDrives finds
// when it is null: 0, or 1 when the probe fails.
int scanHardDrives(const HardwareDeviceList *disks, std::vector<PartitionInfo> *partitions);
// The names of the disks findHardDrives finds; 0 or its failure.
int listHardDriveNames(std::vector<std::string> *names);

// Runs "/sbin/fdisk" when it is executable, else "/usr/bin/fdisk", on the
// chosen disks: 0 done, 1 failed, -1 Back.
int partitionDisksDialog();
// Says that the machine must be rebooted and ends the program with status 0.
[[noreturn]] void rebootNeededDialog();
