// The disk handle, its slots, cylinder arithmetic and the DOS partition
// table: the master boot record and the chain of extended boot records.
#include "partitions/disk.h"

#include "partitions/bytes.h"

#include "diskio.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const unsigned tableOffset = 446;
const unsigned entrySize = 16;
const uint64_t sectorLimit = 0x100000000ULL;  // sectors are 32-bit numbers

// One entry of a master or extended boot record, as on disk.
struct DosEntry {
    unsigned char bootIndicator;
    unsigned char systemId;
    uint32_t start;
    uint32_t size;
};

DosEntry readEntry(const unsigned char *sector, int index) {
    const unsigned char *e = sector + tableOffset + entrySize * index;
    return {e[0], e[4], getLe32(e + 8), getLe32(e + 12)};
}

bool hasSignature(const unsigned char *sector) { return sector[510] == 0x55 && sector[511] == 0xaa; }

int readSector(const DiskHandle *disk, uint64_t sector, unsigned char *buffer) {
    if (sector >= sectorLimit) {
        errno = EINVAL;
        return -1;
    }
    return qndiskio::readAt(disk->fd, sector * SECTOR_SIZE, buffer, SECTOR_SIZE);
}

int writeSector(const DiskHandle *disk, uint64_t sector, const unsigned char *buffer) {
    return qndiskio::writeAt(disk->fd, sector * SECTOR_SIZE, buffer, SECTOR_SIZE);
}

// An entry with CHS fields for its first and last sector; cylinders above
// 1023 do not fit and are written as 1023.
void putEntry(const DiskHandle *disk, unsigned char *sector, int index, unsigned char boot,
              unsigned char systemId, uint32_t start, uint32_t relativeStart, uint32_t size) {
    unsigned char *e = sector + tableOffset + entrySize * index;
    std::memset(e, 0, entrySize);
    if (!size && !systemId)
        return;
    auto putChs = [disk](unsigned char *at, uint32_t lba) {
        unsigned cylinder, head, s;
        sectorToChs(disk, lba, &cylinder, &head, &s);
        if (cylinder > 1023)
            cylinder = 1023;
        at[0] = static_cast<unsigned char>(head);
        at[1] = static_cast<unsigned char>((s & 0x3f) | ((cylinder >> 8) & 3) << 6);
        at[2] = static_cast<unsigned char>(cylinder & 0xff);
    };
    e[0] = boot;
    putChs(e + 1, start);
    e[4] = systemId;
    putChs(e + 5, size ? start + size - 1 : start);
    putLe32(e + 8, relativeStart);
    putLe32(e + 12, size);
}

bool validSlot(const DiskHandle *disk, int slot) { return slot >= 1 && slot <= disk->slotCount; }

bool isLogical(const DiskHandle *disk, int slot) {
    return disk->labelType == LABEL_DOS && slot > disk->primaryCount && slot <= disk->slotCount;
}

bool inUse(const DiskHandle *disk, int slot) {
    return validSlot(disk, slot) && disk->slots[slot].status == SLOT_IN_USE;
}

void clearRecord(PartitionRecord *record, int status) {
    *record = PartitionRecord{};
    record->status = status;
}

uint64_t endOf(const PartitionRecord &r) {
    return static_cast<uint64_t>(r.start.value) + r.size.value;
}

// Walks the extended boot records from the extended partition's start. A
// record that holds only its link (older partitioning tools leave them)
// carries no partition and takes no slot, so the logical partitions are
// numbered as the kernel numbers them; writing the table again leaves such
// a record out of the chain. A link to a sector that is no boot record ends
// the chain where the kernel ends it: what was read before it stays. So it
// does after a fault (a link back to a record read before, one past the end
// of the disk, more partitions than slots): the caller gets the fault, and
// the slots hold what came before it.
int readExtendedChain(DiskHandle *disk) {
    const PartitionRecord &extended = disk->slots[disk->extendedSlot];
    const uint64_t extendedStart = extended.start.value;
    const uint64_t extendedEnd = endOf(extended);
    uint64_t current = extendedStart;
    uint64_t extent = extended.size.value;
    uint32_t chainType = extended.type.value;
    // As many records as the kernel reads; every one read is remembered, so
    // that a chain linking back to one of them ends there instead of
    // filling the slots with the same partitions again.
    const int longestChain = 100;
    uint64_t visited[longestChain];
    for (int records = 0;; records++) {
        if (records == longestChain ||
            std::find(visited, visited + records, current) != visited + records)
            return PT_NO_FREE_SLOT;
        visited[records] = current;
        if (current >= sectorLimit)
            return PT_OUTSIDE_EXTENDED;
        unsigned char sector[SECTOR_SIZE];
        if (readSector(disk, current, sector))
            return -1;
        if (!hasSignature(sector))
            return 0;
        const DosEntry *link = nullptr, *data = nullptr;
        DosEntry entries[4];
        for (int i = 0; i < 4; i++) {
            entries[i] = readEntry(sector, i);
            const DosEntry &e = entries[i];
            if (!e.size)
                continue;  // no partition and no link: the kernel passes it over
            if (isExtendedType(e.systemId)) {
                if (link)
                    return PT_SECOND_EXTENDED;
                link = &e;
            } else {
                // The kernel takes every entry with a size as a partition,
                // whatever its type: one of type 0 dropped here would shift
                // the names after it and be lost when the table is written.
                if (data)
                    return PT_TWO_DATA_ENTRIES;
                data = &e;
            }
        }
        if (data) {
            uint64_t start = current + data->start;
            uint64_t end = start + data->size;
            if (start < extendedStart || end > extendedEnd || end > current + extent)
                return PT_OUTSIDE_EXTENDED;
            int slot;
            int rc = slotAllocateLogical(disk, &slot);
            if (rc)
                return rc;
            setExistingRecord(disk, slot, static_cast<uint32_t>(current),
                              static_cast<uint32_t>(extent), chainType, 0, &disk->asRead[slot]);
            setExistingRecord(disk, slot, static_cast<uint32_t>(start), data->size, data->systemId,
                              data->bootIndicator, &disk->slots[slot]);
        }
        if (!link)
            return 0;
        current = extendedStart + link->start;
        extent = link->size;
        chainType = link->systemId;
    }
}

// Each logical partition's data entry must lie after its own boot record and
// each link inside the extended partition, or the relative fields would wrap.
int checkLogicalLayout(const DiskHandle *disk) {
    const PartitionRecord &extended = disk->slots[disk->extendedSlot];
    uint32_t current = extended.start.value;
    for (int slot = disk->primaryCount + 1; slot <= disk->slotCount; slot++) {
        if (!inUse(disk, slot))
            continue;
        const PartitionRecord &r = disk->slots[slot];
        // A boot record without a partition (an empty extended partition) is
        // written with an empty data entry, wherever its zero start lies.
        bool empty = !r.size.value && !r.type.value;
        if (!empty && (r.start.value < current || endOf(r) > endOf(extended)))
            return PT_OUTSIDE_EXTENDED;
        int next = slot + 1;
        while (next <= disk->slotCount && !inUse(disk, next))
            next++;
        if (next > disk->slotCount)
            break;
        const PartitionRecord &link = disk->asRead[next];
        if (link.start.value < extended.start.value || endOf(link) > endOf(extended))
            return PT_OUTSIDE_EXTENDED;
        current = link.start.value;
    }
    return 0;
}

// Reads a boot record, puts in the entries and the signature, writes it back.
int writeBootRecord(const DiskHandle *disk, uint32_t at, const unsigned char *entries) {
    unsigned char sector[SECTOR_SIZE];
    if (readSector(disk, at, sector))
        return -1;
    std::memcpy(sector + tableOffset, entries + tableOffset, 4 * entrySize);
    sector[510] = 0x55;
    sector[511] = 0xaa;
    return writeSector(disk, at, sector);
}

int syncAndReread(DiskHandle *disk) {
    for (int i = 0; i < 2; i++) {
        qndiskio::flush(disk->fd);
        if (diskRereadPartitions(disk) != 0)
            return -1;
    }
    return 0;
}

// The master boot record's primaries, then the extended chain.
int readDosTable(DiskHandle *disk, const unsigned char *sector) {
    for (int slot = 1; slot <= 4; slot++) {
        DosEntry e = readEntry(sector, slot - 1);
        if (!e.size)
            continue;
        if (static_cast<uint64_t>(e.start) + e.size > sectorLimit)
            return PT_OUTSIDE_EXTENDED;
        slotClaimPrimary(disk, slot);
        setExistingRecord(disk, slot, e.start, e.size, e.systemId, e.bootIndicator,
                          &disk->slots[slot]);
    }
    for (int slot = 1; slot <= 4; slot++) {
        if (inUse(disk, slot) && isExtendedType(disk->slots[slot].type.value)) {
            if (disk->extendedSlot)
                return PT_SECOND_EXTENDED;
            disk->extendedSlot = slot;
        }
    }
    return disk->extendedSlot ? readExtendedChain(disk) : 0;
}

}  // namespace

bool isExtendedType(uint32_t type) { return type == 5 || type == 0x0f || type == 0x85; }

int diskOpen(const char *devicePath, int diskNumber, DiskHandle **disk) {
    if (!validDrive(diskNumber))
        return PT_NOT_FOUND;
    int fd = qndiskio::open(devicePath, O_RDWR);
    if (fd < 0)
        return -1;
    qndiskio::Geometry g;
    if (qndiskio::getGeometry(fd, &g) != 0) {
        int saved = errno;
        qndiskio::close(fd);
        errno = saved;
        return -1;
    }
    DiskHandle *d = new DiskHandle{};
    std::snprintf(d->path, sizeof d->path, "%s", devicePath);
    d->diskNumber = diskNumber;
    d->heads = g.heads;
    d->sectors = g.sectors;
    d->cylinders = g.cylinders;
    d->geometryStart = g.start;
    d->totalSectors = d->heads * d->sectors * d->cylinders;
    d->fd = fd;
    d->primaryCount = 4;
    d->slotCount = 16;
    *disk = d;
    return 0;
}

void diskClose(DiskHandle *disk) {
    if (!disk)
        return;
    qndiskio::close(disk->fd);
    delete disk;
}

int diskRereadPartitions(DiskHandle *disk) { return qndiskio::rereadPartitions(disk->fd); }

void setExistingRecord(const DiskHandle *disk, int slot, uint32_t start, uint32_t size,
                       uint32_t type, uint32_t active, PartitionRecord *record) {
    *record = PartitionRecord{};
    constraintSetFixed(&record->number, static_cast<uint32_t>(slot));
    constraintSetFixed(&record->start, start);
    constraintSetFixed(&record->size, size);
    constraintSetFixed(&record->type, type);
    constraintSetFixed(&record->active, active);
    driveSetClear(&record->drives);
    driveSetAllow(&record->drives, disk->diskNumber);
    driveSetSetCurrent(&record->drives, disk->diskNumber);
    record->status = SLOT_IN_USE;
    record->existsOnDisk = 1;
}

void resetSlots(DiskHandle *disk, int primaries, int slotCount) {
    disk->primaryCount = primaries;
    disk->slotCount = slotCount;
    disk->extendedSlot = 0;
    disk->partlyRead = false;
    for (int slot = 1; slot < DISK_SLOTS; slot++) {
        clearRecord(&disk->slots[slot], slot <= primaries ? SLOT_FREE : SLOT_UNAVAILABLE);
        clearRecord(&disk->asRead[slot], SLOT_UNAVAILABLE);
    }
}

int diskReadPartitions(DiskHandle *disk) {
    disk->partlyRead = false;
    unsigned char sector[SECTOR_SIZE];
    if (readSector(disk, 0, sector))
        return -1;
    if (!hasSignature(sector)) {
        int rc = sunReadLabel(disk);
        return rc == PT_NO_LABEL ? bsdReadLabel(disk) : rc;
    }
    resetSlots(disk, 4, 16);
    disk->labelType = LABEL_DOS;
    disk->writeLabel = dosWritePartitions;
    int rc = readDosTable(disk, sector);
    // The partitions before a fault stay in their slots for the lists; the
    // table as a whole is not known, so it must not be written back.
    disk->partlyRead = rc != 0;
    return rc;
}

int dosWritePartitions(DiskHandle *disk) {
    if (disk->partlyRead)
        return PT_PARTLY_READ;
    if (disk->extendedSlot) {
        int rc = checkLogicalLayout(disk);
        if (rc)
            return rc;
    }
    unsigned char mbr[SECTOR_SIZE] = {};
    bool anyActive = false;
    int firstUsed = 0;
    for (int slot = 1; slot <= 4; slot++) {
        if (!inUse(disk, slot))
            continue;
        const PartitionRecord &r = disk->slots[slot];
        unsigned char boot = r.active.value ? 0x80 : 0;
        anyActive = anyActive || boot;
        if (!firstUsed)
            firstUsed = slot;
        putEntry(disk, mbr, slot - 1, boot, static_cast<unsigned char>(r.type.value),
                 r.start.value, r.start.value, r.size.value);
    }
    // Some BIOSes boot only from a table with an active entry.
    if (!anyActive && firstUsed)
        mbr[tableOffset + entrySize * (firstUsed - 1)] = 0x80;
    if (writeBootRecord(disk, 0, mbr))
        return -1;

    if (disk->extendedSlot) {
        const PartitionRecord &extended = disk->slots[disk->extendedSlot];
        uint32_t current = extended.start.value;
        // Without logical partitions the first boot record is written empty,
        // or the chain left on the disk would bring freed partitions back.
        int last;
        if (slotFindLastUsed(disk, &last) == 0 && last <= disk->primaryCount) {
            unsigned char empty[SECTOR_SIZE] = {};
            if (writeBootRecord(disk, current, empty))
                return -1;
        }
        for (int slot = disk->primaryCount + 1; slot <= disk->slotCount; slot++) {
            if (!inUse(disk, slot))
                continue;
            int next = slot + 1;
            while (next <= disk->slotCount && !inUse(disk, next))
                next++;
            const PartitionRecord &r = disk->slots[slot];
            unsigned char ebr[SECTOR_SIZE] = {};
            putEntry(disk, ebr, 0, r.active.value ? 0x80 : 0,
                     static_cast<unsigned char>(r.type.value), r.start.value,
                     r.start.value - current, r.size.value);
            uint32_t nextRecord = 0;
            if (next <= disk->slotCount) {
                const PartitionRecord &link = disk->asRead[next];
                putEntry(disk, ebr, 1, 0, static_cast<unsigned char>(extended.type.value),
                         link.start.value, link.start.value - extended.start.value,
                         link.size.value);
                nextRecord = link.start.value;
            }
            if (writeBootRecord(disk, current, ebr))
                return -1;
            if (next > disk->slotCount)
                break;
            current = nextRecord;
        }
    }
    return syncAndReread(disk);
}

int clearMbrTable(DiskHandle *disk) {
    unsigned char sector[SECTOR_SIZE];
    if (readSector(disk, 0, sector))
        return -1;
    std::memset(sector + tableOffset, 0, 4 * entrySize);
    return writeSector(disk, 0, sector) ? -1 : 0;
}

void sectorToChs(const DiskHandle *disk, uint32_t sector, unsigned *cylinder, unsigned *head,
                 unsigned *sectorInTrack) {
    if (!disk->heads || !disk->sectors) {
        *cylinder = 0;
        *head = 0;
        *sectorInTrack = 1;
        return;
    }
    *cylinder = sector / (disk->heads * disk->sectors);
    *head = (sector / disk->sectors) % disk->heads;
    *sectorInTrack = sector % disk->sectors + 1;
}

int alignStartToCylinder(const DiskHandle *disk, uint32_t *sector) {
    uint64_t cylinder = static_cast<uint64_t>(disk->heads) * disk->sectors;
    if (!cylinder)
        return 0;
    if (*sector % cylinder > 2ULL * disk->sectors) {
        uint64_t next = (*sector / cylinder + 1) * cylinder;
        if (next < sectorLimit)
            *sector = static_cast<uint32_t>(next);
    }
    return 0;
}

int alignEndToCylinder(const DiskHandle *disk, uint32_t *sector) {
    uint64_t cylinder = static_cast<uint64_t>(disk->heads) * disk->sectors;
    if (!cylinder)
        return 0;
    if (*sector >= cylinder && (*sector + 1ULL) % cylinder != 0)
        *sector = static_cast<uint32_t>(*sector / cylinder * cylinder - 1);
    return 0;
}

int slotGetRecord(const DiskHandle *disk, int slot, PartitionRecord *record) {
    if (!inUse(disk, slot))
        return PT_NOT_FOUND;
    *record = disk->slots[slot];
    return 0;
}

int slotPutRecord(DiskHandle *disk, int slot, const PartitionRecord *record) {
    if (!inUse(disk, slot))
        return PT_NOT_FOUND;
    disk->slots[slot] = *record;
    disk->slots[slot].status = SLOT_IN_USE;
    return 0;
}

int slotFree(DiskHandle *disk, int slot) {
    if (!inUse(disk, slot))
        return PT_NOT_FOUND;
    if (isLogical(disk, slot)) {
        for (int s = slot; s < disk->slotCount; s++) {
            disk->slots[s] = disk->slots[s + 1];
            disk->asRead[s] = disk->asRead[s + 1];
        }
        clearRecord(&disk->slots[disk->slotCount], SLOT_FREE);
        clearRecord(&disk->asRead[disk->slotCount], SLOT_FREE);
        for (int s = disk->primaryCount + 1; s <= disk->slotCount; s++) {
            if (disk->slots[s].status == SLOT_IN_USE) {
                constraintSetFixed(&disk->slots[s].number, static_cast<uint32_t>(s));
                constraintSetFixed(&disk->asRead[s].number, static_cast<uint32_t>(s));
            }
        }
        return 0;
    }
    if (slot == disk->extendedSlot) {
        int last;
        while (slotFindLastUsed(disk, &last) == 0 && isLogical(disk, last))
            slotFree(disk, last);
        disk->extendedSlot = 0;
        for (int s = disk->primaryCount + 1; s <= disk->slotCount; s++) {
            clearRecord(&disk->slots[s], SLOT_UNAVAILABLE);
            clearRecord(&disk->asRead[s], SLOT_UNAVAILABLE);
        }
    }
    clearRecord(&disk->slots[slot], SLOT_FREE);
    return 0;
}

int slotClaimPrimary(DiskHandle *disk, int slot) {
    if (slot < 1 || slot > disk->primaryCount)
        return PT_NOT_FOUND;
    if (disk->slots[slot].status != SLOT_FREE)
        return PT_IN_USE;
    clearRecord(&disk->slots[slot], SLOT_IN_USE);
    return 0;
}

int slotFindFreePrimary(const DiskHandle *disk, int *slot) {
    for (int s = 1; s <= disk->primaryCount; s++) {
        if (disk->slots[s].status == SLOT_FREE) {
            *slot = s;
            return 0;
        }
    }
    return PT_NO_FREE_PRIMARY;
}

int slotAllocateLogical(DiskHandle *disk, int *slot) {
    if (!disk->extendedSlot)
        return PT_NOT_FOUND;
    for (int s = disk->primaryCount + 1; s <= disk->slotCount; s++) {
        int status = disk->slots[s].status;
        if (status != SLOT_IN_USE && status != SLOT_RESERVED) {
            clearRecord(&disk->slots[s], SLOT_IN_USE);
            clearRecord(&disk->asRead[s], SLOT_IN_USE);
            *slot = s;
            return 0;
        }
    }
    return PT_NO_FREE_SLOT;
}

int slotGetAsRead(const DiskHandle *disk, int slot, PartitionRecord *record) {
    if (!isLogical(disk, slot) || !inUse(disk, slot))
        return PT_NOT_FOUND;
    *record = disk->asRead[slot];
    return 0;
}

int slotPutAsRead(DiskHandle *disk, int slot, const PartitionRecord *record) {
    if (!isLogical(disk, slot) || !inUse(disk, slot))
        return PT_NOT_FOUND;
    disk->asRead[slot] = *record;
    disk->asRead[slot].status = SLOT_IN_USE;
    return 0;
}

int diskExtendedExtent(const DiskHandle *disk, uint32_t *start, uint32_t *size) {
    if (!disk->extendedSlot)
        return PT_NO_EXTENDED;
    *start = disk->slots[disk->extendedSlot].start.value;
    *size = disk->slots[disk->extendedSlot].size.value;
    return 0;
}

int slotFindFirstUsed(const DiskHandle *disk, int *slot) {
    for (int s = 1; s <= disk->slotCount; s++) {
        if (inUse(disk, s)) {
            *slot = s;
            return 0;
        }
    }
    return PT_NOT_FOUND;
}

int slotFindLastUsed(const DiskHandle *disk, int *slot) {
    for (int s = disk->slotCount; s >= 1; s--) {
        if (inUse(disk, s)) {
            *slot = s;
            return 0;
        }
    }
    return PT_NOT_FOUND;
}

int slotRecordPointer(DiskHandle *disk, int slot, PartitionRecord **record) {
    if (!validSlot(disk, slot))
        return PT_NOT_FOUND;
    *record = &disk->slots[slot];
    return 0;
}
