// Sun and BSD disk labels. Both hold up to eight partitions, kept in slots 1
// to 8; heads and sectors per track always come from the disk's geometry.
#include "partitions/disk.h"

#include "partitions/bytes.h"

#include "diskio.h"

#include <cerrno>
#include <cstring>

namespace {

// Sun label fields (byte offsets in sector 0).
const unsigned sunTagBase = 143, sunRpm = 420, sunPhysicalCylinders = 422,
               sunSpareCylinders = 424, sunInterleave = 430, sunDataCylinders = 432,
               sunAlternateCylinders = 434, sunHeads = 436, sunSectors = 438,
               sunPartitions = 444, sunMagicAt = 508, sunChecksumAt = 510;
const uint16_t sunMagic = 0xdabe;

// BSD label fields (offsets within the label).
const unsigned bsdChecksumAt = 136, bsdCountAt = 138, bsdPartitions = 148, bsdEntrySize = 16;
const uint32_t bsdMagic = 0x82564557;

// One past the highest 32-bit sector number. A start plus size may equal it: start 0xfffffff0 with
// size 0x10 just fits, size 0x11 does not.
const uint64_t sectorLimit = 0x100000000ULL;

int readSectorZero(const DiskHandle *disk, unsigned char *sector) {
    return qndiskio::readAt(disk->fd, 0, sector, SECTOR_SIZE);
}

int writeSectorZero(const DiskHandle *disk, const unsigned char *sector) {
    return qndiskio::writeAt(disk->fd, 0, sector, SECTOR_SIZE);
}

// XORs the 16-bit words at offsets 0 to 508, stopping before the checksum field, so the old
// checksum has no part in the result. Words 0x1234 and 0x00ff, for example, give 0x12cb.
uint16_t sunChecksum(const unsigned char *sector) {
    uint16_t sum = 0;
    for (unsigned at = 0; at < sunChecksumAt; at += 2)
        sum ^= getLe16(sector + at);
    return sum;
}

uint32_t cylinderSectors(const DiskHandle *disk) { return disk->heads * disk->sectors; }

// BSD filesystem types and partition types: swap and Linux native differ.
uint32_t bsdToPartitionType(uint32_t fsType) {
    return fsType == 1 ? 0x82 : fsType == 8 ? 0x83 : fsType;
}
// Undoes bsdToPartitionType for swap and Linux native; other types keep their low byte, which is
// all an entry has room for.
unsigned char partitionTypeToBsd(uint32_t type) {
    return static_cast<unsigned char>(type == 0x82 ? 1 : type == 0x83 ? 8 : type);
}

// A partition found in a label claims its slot; one that ends past the last
// 32-bit sector number is refused.
int addLabelPartition(DiskHandle *disk, int slot, uint64_t start, uint32_t size, uint32_t type) {
    // The sum is taken in 64 bits, so a large start cannot wrap past the check. Both callers skip
    // empty entries, so a start that passes is below the limit and fits the 32-bit cast further
    // down.
    if (start + size > sectorLimit)
        return PT_OUTSIDE_EXTENDED;
    int rc = slotClaimPrimary(disk, slot);
    if (rc)
        return rc;
    setExistingRecord(disk, slot, static_cast<uint32_t>(start), size, type, 0, &disk->slots[slot]);
    return 0;
}

}  // namespace

int sunReadLabel(DiskHandle *disk) {
    unsigned char sector[SECTOR_SIZE];
    if (readSectorZero(disk, sector))
        return -1;
    // Checked before resetSlots, so a disk without this label leaves the handle's slots and label
    // type as they were.
    if (getLe16(sector + sunMagicAt) != sunMagic)
        return PT_NO_LABEL;
    resetSlots(disk, 8, 8);
    // The label's data cylinder count replaces the handle's, and the total then follows from it
    // with the handle's own heads and sectors.
    disk->cylinders = getLe16(sector + sunDataCylinders);
    disk->totalSectors = disk->cylinders * disk->heads * disk->sectors;
    disk->labelType = LABEL_SUN;
    // Pairs the handle with the writer that matches the label just found.
    disk->writeLabel = sunWriteLabel;
    for (int i = 0; i < 8; i++) {
        uint32_t startCylinder = getLe32(sector + sunPartitions + 8 * i);
        uint32_t count = getLe32(sector + sunPartitions + 8 * i + 4);
        unsigned char tag = sector[sunTagBase + 4 * i];
        // An entry needs both a size and a tag to count as a partition; its slot stays unclaimed
        // otherwise.
        if (!count || !tag)
            continue;
        // Starts are stored in cylinders but sizes in sectors. With 16 heads and 63 sectors a
        // cylinder is 1008 sectors, so start cylinder 10 becomes sector 10080. A refused entry
        // ends the read, with the slots before it already filled.
        int rc = addLabelPartition(disk, i + 1,
                                   static_cast<uint64_t>(startCylinder) * cylinderSectors(disk),
                                   count, tag);
        if (rc)
            return rc;
    }
    return 0;
}

// Updates a label that is already there: sector 0 is read first, so the bytes outside the
// partition entries, tags and checksum go back unchanged.
int sunWriteLabel(DiskHandle *disk) {
    unsigned char sector[SECTOR_SIZE];
    if (readSectorZero(disk, sector))
        return -1;
    if (getLe16(sector + sunMagicAt) != sunMagic)
        return PT_NO_LABEL;
    uint32_t cylinder = cylinderSectors(disk);
    // The cylinder size divides each start below. No system call has failed here, so errno is set
    // by hand to go with the -1.
    if (!cylinder) {
        errno = EINVAL;
        return -1;
    }
    for (int i = 0; i < 8; i++) {
        const PartitionRecord &r = disk->slots[i + 1];
        bool used = r.status == SLOT_IN_USE;
        // The division rounds down, so a start has to lie on a cylinder boundary to survive. With
        // 1008 sectors to a cylinder, 10080 is stored as 10 and reads back as 10080, but 10100 is
        // stored as 10 too.
        putLe32(sector + sunPartitions + 8 * i, used ? r.start.value / cylinder : 0);
        putLe32(sector + sunPartitions + 8 * i + 4, used ? r.size.value : 0);
        sector[sunTagBase + 4 * i] = used ? static_cast<unsigned char>(r.type.value) : 0;
    }
    // Has to follow the loop, since the checksum covers the entries and tags.
    putLe16(sector + sunChecksumAt, sunChecksum(sector));
    if (writeSectorZero(disk, sector))
        return -1;
    return diskRereadPartitions(disk);
}

// Builds a new label from the handle's geometry and replaces the whole of sector 0. The slots are
// not touched; sunReadLabel fills them from the result. The upper bounds are there because the
// label stores these counts in 16 bits.
int sunCreateLabel(DiskHandle *disk) {
    // Two cylinders go to the alternates; a disk without them has no room.
    if (disk->cylinders < 2 || disk->cylinders > 0xffff || disk->heads > 0xffff ||
        disk->sectors > 0xffff) {
        errno = EINVAL;
        return -1;
    }
    unsigned dataCylinders = disk->cylinders - 2;
    unsigned char sector[SECTOR_SIZE] = {};
    putLe16(sector + sunMagicAt, sunMagic);
    putLe16(sector + sunRpm, 5400);
    putLe16(sector + sunPhysicalCylinders, static_cast<uint16_t>(disk->cylinders));
    putLe16(sector + sunSpareCylinders, 0);
    putLe16(sector + sunInterleave, 1);
    putLe16(sector + sunDataCylinders, static_cast<uint16_t>(dataCylinders));
    putLe16(sector + sunAlternateCylinders, 2);
    putLe16(sector + sunHeads, static_cast<uint16_t>(disk->heads));
    putLe16(sector + sunSectors, static_cast<uint16_t>(disk->sectors));
    putLe32(sector + sunPartitions + 8 * 2, 0);
    // The third entry, slot 3, starts at cylinder 0 and covers all data cylinders. A disk of 1000
    // cylinders, 16 heads and 63 sectors gives 998 * 1008 = 1005984 sectors.
    putLe32(sector + sunPartitions + 8 * 2 + 4, disk->heads * dataCylinders * disk->sectors);
    sector[sunTagBase + 4 * 2] = 5;
    putLe16(sector + sunChecksumAt, sunChecksum(sector));
    // From here on the handle counts data cylinders, the same figure sunReadLabel takes from the
    // label.
    disk->cylinders = dataCylinders;
    return writeSectorZero(disk, sector) ? -1 : 0;
}

uint16_t bsdLabelChecksum(const unsigned char *label) {
    unsigned count = getLe16(label + bsdCountAt);
    // The count comes from the disk, so it is capped to bound how far the loop reads.
    if (count > BSD_MAX_PARTITIONS)
        count = BSD_MAX_PARTITIONS;
    uint16_t sum = 0;
    // Covers the header and the counted entries: a count of 8, if within the cap, gives 148 + 16 *
    // 8 = 276 bytes. The checksum's own field is passed over, so a stale value there does not
    // matter.
    for (unsigned at = 0; at < bsdPartitions + bsdEntrySize * count; at += 2) {
        if (at != bsdChecksumAt)
            sum ^= getLe16(label + at);
    }
    return sum;
}

// Adds the first 63 eight-byte words, bytes 0 to 503, modulo 2^64. The sum itself belongs in the
// last word, at 504.
uint64_t bootBlockChecksum(const unsigned char *sector) {
    uint64_t sum = 0;
    for (unsigned word = 0; word < 63; word++)
        sum += getLe64(sector + 8 * word);
    return sum;
}

int bsdReadLabel(DiskHandle *disk) {
    unsigned char sector[SECTOR_SIZE];
    if (readSectorZero(disk, sector))
        return -1;
    const unsigned char *label = sector + BSD_LABEL_OFFSET;
    // Partitions 0 to 7 are read whatever the count says: only the
    // checksum depends on it.
    if (getLe32(label) != bsdMagic)
        return PT_NO_LABEL;
    resetSlots(disk, 8, 8);
    // The total comes from the handle's geometry; unlike the Sun reader, this one takes no
    // cylinder count from the label.
    disk->totalSectors = disk->cylinders * disk->heads * disk->sectors;
    disk->labelType = LABEL_BSD;
    disk->writeLabel = bsdWriteLabel;
    for (int i = 0; i < 8; i++) {
        const unsigned char *entry = label + bsdPartitions + bsdEntrySize * i;
        uint32_t size = getLe32(entry);
        uint32_t start = getLe32(entry + 4);
        unsigned char fsType = entry[12];
        if (!size || !fsType)
            continue;
        // Start and size are both in sectors here, so no cylinder conversion is needed.
        int rc = addLabelPartition(disk, i + 1, start, size, bsdToPartitionType(fsType));
        if (rc)
            return rc;
    }
    return 0;
}

int bsdWriteLabel(DiskHandle *disk) {
    unsigned char sector[SECTOR_SIZE];
    if (readSectorZero(disk, sector))
        return -1;
    unsigned char *label = sector + BSD_LABEL_OFFSET;
    if (getLe32(label) != bsdMagic)
        return PT_NO_LABEL;
    for (int i = 0; i < 8; i++) {
        const PartitionRecord &r = disk->slots[i + 1];
        bool used = r.status == SLOT_IN_USE;
        unsigned char *entry = label + bsdPartitions + bsdEntrySize * i;
        putLe32(entry, used ? r.size.value : 0);
        putLe32(entry + 4, used ? r.start.value : 0);
        // Just byte 12 of the entry's last eight bytes is set; the others keep what the disk had.
        entry[12] = used ? partitionTypeToBsd(r.type.value) : 0;
    }
    putLe16(label + bsdChecksumAt, bsdLabelChecksum(label));
    // The label goes out first and sector 0 is read back, so that the boot block checksum is taken
    // over the new label. A failure after this point leaves the new label on the disk with the
    // boot block checksum not yet updated.
    if (qndiskio::writeAt(disk->fd, BSD_LABEL_OFFSET, label, BSD_LABEL_SIZE))
        return -1;
    if (readSectorZero(disk, sector))
        return -1;
    putLe64(sector + 504, bootBlockChecksum(sector));
    if (writeSectorZero(disk, sector))
        return -1;
    return diskRereadPartitions(disk);
}
