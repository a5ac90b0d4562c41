// One open disk and its partition table: the DOS master boot record with its
// chain of extended boot records, or a Sun or BSD disk label. Partitions sit
// in numbered slots: 1-4 DOS primaries and 5-16 logical partitions, or 1-8
// for the Sun and BSD labels. Every disk access goes through the disk layer
// (platform/diskio), which also lets image files stand for disks.
#pragma once

#include "partitions/records.h"

#include <cstdint>

enum LabelType { LABEL_DOS = 0, LABEL_SUN = 1, LABEL_BSD = 2 };

enum { DISK_SLOTS = 17, DISK_PATH_SIZE = 128, SECTOR_SIZE = 512 };

struct DiskHandle {
    char path[DISK_PATH_SIZE];
    char displayName[DISK_PATH_SIZE];  // set by the caller: partition names are built on it
    int diskNumber;                    // names the disk in drive sets (0-32)
    unsigned heads;
    unsigned sectors;                  // per track
    unsigned cylinders;
    unsigned long geometryStart;
    uint32_t totalSectors;             // heads * sectors * cylinders
    int fd;
    int extendedSlot;                  // 0: no DOS extended partition
    // Set when reading the table stopped at a fault: the slots hold what
    // came before it, and the table is not written back.
    bool partlyRead;
    PartitionRecord slots[DISK_SLOTS];   // as edited; index 0 unused
    PartitionRecord asRead[DISK_SLOTS];  // logical slots: extent of the boot record carrying them
    int primaryCount;
    int slotCount;
    LabelType labelType;
    int (*writeLabel)(DiskHandle *disk);
};

// -1 when the device cannot be opened or has no geometry; PT_NOT_FOUND for
// a disk number outside 0-32. Paths longer than the handle holds are cut.
int diskOpen(const char *devicePath, int diskNumber, DiskHandle **disk);
void diskClose(DiskHandle *disk);
int diskRereadPartitions(DiskHandle *disk);
// DOS, else Sun, else BSD. A DOS table whose reading stops at a fault
// (after the master boot record's signature) gives the fault, keeps the
// partitions read before it and sets `partlyRead`.
int diskReadPartitions(DiskHandle *disk);
// PT_PARTLY_READ, writing nothing, for a table read only in part: it would
// lose the partitions beyond the fault.
int dosWritePartitions(DiskHandle *disk);
// Writes four empty entries into the master boot record.
int clearMbrTable(DiskHandle *disk);

bool isExtendedType(uint32_t type);

// A disk without geometry (0 heads or sectors) gives cylinder 0, head 0,
// sector 1, and leaves aligned sectors where they are.
void sectorToChs(const DiskHandle *disk, uint32_t sector, unsigned *cylinder, unsigned *head,
                 unsigned *sectorInTrack);
int alignStartToCylinder(const DiskHandle *disk, uint32_t *sector);
int alignEndToCylinder(const DiskHandle *disk, uint32_t *sector);

// Slot operations: 0 or a status code.
int slotGetRecord(const DiskHandle *disk, int slot, PartitionRecord *record);
int slotPutRecord(DiskHandle *disk, int slot, const PartitionRecord *record);
int slotFree(DiskHandle *disk, int slot);
int slotClaimPrimary(DiskHandle *disk, int slot);
int slotFindFreePrimary(const DiskHandle *disk, int *slot);
int slotAllocateLogical(DiskHandle *disk, int *slot);
int slotGetAsRead(const DiskHandle *disk, int slot, PartitionRecord *record);
int slotPutAsRead(DiskHandle *disk, int slot, const PartitionRecord *record);
int diskExtendedExtent(const DiskHandle *disk, uint32_t *start, uint32_t *size);
int slotFindFirstUsed(const DiskHandle *disk, int *slot);
int slotFindLastUsed(const DiskHandle *disk, int *slot);
int slotRecordPointer(DiskHandle *disk, int slot, PartitionRecord **record);

// Sun and BSD disk labels, in the machine's own byte order.
int sunReadLabel(DiskHandle *disk);
int sunWriteLabel(DiskHandle *disk);
int sunCreateLabel(DiskHandle *disk);
int bsdReadLabel(DiskHandle *disk);
int bsdWriteLabel(DiskHandle *disk);

// Where the BSD label sits in sector 0, its size, and the most entries its
// checksum covers.
enum { BSD_LABEL_OFFSET = 64, BSD_LABEL_SIZE = 276, BSD_MAX_PARTITIONS = 16 };
// The label checksum over `label` (the bytes from BSD_LABEL_OFFSET of a
// whole sector) with its own field taken as zero; a partition count above
// BSD_MAX_PARTITIONS is taken as that many.
uint16_t bsdLabelChecksum(const unsigned char *label);
// The sum of the first 63 64-bit words of a sector.
uint64_t bootBlockChecksum(const unsigned char *sector);

// Shared by the label readers: a record of one partition found on the disk.
void setExistingRecord(const DiskHandle *disk, int slot, uint32_t start, uint32_t size,
                       uint32_t type, uint32_t active, PartitionRecord *record);
// Every slot back to its reset state for a label with `primaries` primary
// slots of `slotCount`.
void resetSlots(DiskHandle *disk, int primaries, int slotCount);
