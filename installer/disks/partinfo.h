// Existing partitions as the disk scan lists them.
#pragma once

enum PartitionTypeFlags {
    PART_NATIVE = 1,
    PART_SWAP = 2,
    PART_FAT = 4,
    PART_HPFS = 8,
    PART_NFS = 16,
    PART_FAT32 = 0x20,
    PART_OTHER = 0x80,
    PART_EXTENDED = 0x100,
};

struct PartitionInfo {
    char name[20];        // the disk's display name and the partition number
    int size;             // kilobytes
    int type;             // PartitionTypeFlags
    unsigned startSector;
    int endCylinder;      // 0 for partitions read from disk
    char typeName[36];    // empty for unknown types
};
