// The partition request list, its order and the existing partitions in it.
#include "partitions/speclist.h"

#include <cstdio>
#include <utility>

namespace {

bool hasUsedSlot(const DiskHandle *disk) {
    int slot;
    return slotFindFirstUsed(disk, &slot) == 0;
}

// Closes the gap by moving later entries down one place, which keeps their order. The vacated last
// entry is reset so that it holds no leftover name or record. Indexes from `index` on mean other
// entries afterwards.
void removeAt(PartitionSpecList *list, int index) {
    for (int i = index; i + 1 < list->count; i++)
        list->entries[i] = std::move(list->entries[i + 1]);
    list->count--;
    list->entries[list->count] = PartitionSpecEntry{};
}

}  // namespace

// Ranks a record for specSort. The existing-partition bit, 0x4000, outweighs the rest together
// (0x80 + 64 + 32 + 16 = 240), so existing partitions come before requests. A request with an
// allowed drive and an active size weighs 0x80 + 16 = 144.
unsigned specWeight(const PartitionRecord *record) {
    unsigned weight = 0;
    if (driveSetAnyAllowed(&record->drives))
        weight += 0x80;
    if (record->existsOnDisk)
        weight += 0x4000;
    if (record->endCylinder.active)
        weight += 64;
    if (record->start.active)
        weight += 32;
    if (record->size.active)
        weight += 16;
    return weight;
}

int specFindIndex(const PartitionSpecList *list, const char *name, int *index) {
    for (int i = 0; i < list->count; i++) {
        if (list->entries[i].name == name) {
            *index = i;
            return 0;
        }
    }
    return PT_NOT_FOUND;
}

int specAdd(PartitionSpecList *list, const char *name, const PartitionRecord *record, int status) {
    int index;
    // The full-list test comes first, so a full list gives PT_NO_FREE_SLOT even for a name it
    // already holds.
    if (list->count >= SPEC_LIST_SIZE)
        return PT_NO_FREE_SLOT;
    if (specFindIndex(list, name, &index) == 0)
        return PT_IN_USE;
    list->entries[list->count++] = PartitionSpecEntry{name, status, ALLOC_UNDEFINED, *record};
    // Sorting may move the new entry and others, so an index found before an add may no longer
    // fit.
    specSort(list);
    return 0;
}

int specGetRecord(const PartitionSpecList *list, const char *name, PartitionRecord *record) {
    int index;
    if (specFindIndex(list, name, &index))
        return PT_NOT_FOUND;
    *record = list->entries[index].record;
    return 0;
}

int specRename(PartitionSpecList *list, const char *name, const char *newName) {
    int index, other;
    if (specFindIndex(list, name, &index))
        return PT_NOT_FOUND;
    // Renaming an entry to the name it already has is allowed, since the match is then the entry
    // itself.
    if (specFindIndex(list, newName, &other) == 0 && other != index)
        return PT_IN_USE;
    list->entries[index].name = newName;
    return 0;
}

int specSetRecord(PartitionSpecList *list, const char *name, const PartitionRecord *record,
                  int status) {
    int index;
    if (specFindIndex(list, name, &index) || record->existsOnDisk)
        return PT_NOT_FOUND;
    list->entries[index].record = *record;
    list->entries[index].status = status;
    // The new record can weigh more or less than the old one, so the order is worked out again.
    specSort(list);
    return 0;
}

int specRemove(PartitionSpecList *list, const char *name) {
    int index;
    // Partitions that exist on a disk cannot be removed this way; they give the same code as an
    // unknown name.
    if (specFindIndex(list, name, &index) || list->entries[index].record.existsOnDisk)
        return PT_NOT_FOUND;
    removeAt(list, index);
    return 0;
}

void specClear(PartitionSpecList *list) {
    for (int i = 0; i < list->count; i++)
        list->entries[i] = PartitionSpecEntry{};
    list->count = 0;
}

// Exchange sort, heaviest first; on equal weights the larger minimum size goes first. With equal
// weights, a request for at least 4096 sectors precedes one for at least 2048.
void specSort(PartitionSpecList *list) {
    for (int i = 0; i + 1 < list->count; i++) {
        for (int j = i + 1; j < list->count; j++) {
            const PartitionRecord &a = list->entries[i].record;
            const PartitionRecord &b = list->entries[j].record;
            // Two existing partitions are not compared with each other, whatever their weights or
            // sizes.
            if (a.existsOnDisk && b.existsOnDisk)
                continue;
            unsigned wa = specWeight(&a), wb = specWeight(&b);
            // After a swap, a and b name the same two places with exchanged contents, so both are
            // bound and weighed afresh on each pass.
            if (wb > wa || (wb == wa && a.size.minimum < b.size.minimum))
                std::swap(list->entries[i], list->entries[j]);
        }
    }
}

// Numbers the prefix from 000 up and takes the first name not in the list: with Swap000 taken, the
// result is Swap001. The list holds at most 100 names, so for a prefix that fits the buffer with
// its digits, one of the first 101 candidates is free.
void specUniqueName(const PartitionSpecList *list, const char *prefix, std::string *name) {
    char candidate[256];
    int index;
    for (int n = 0; n < 1000; n++) {
        std::snprintf(candidate, sizeof candidate, "%s%03d", prefix, n);
        if (specFindIndex(list, candidate, &index))
            break;
    }
    *name = candidate;
}

void specUniqueSwapName(const PartitionSpecList *list, std::string *name) {
    specUniqueName(list, "Swap", name);
}

// Lists the partitions found in the disks' slots, so the disks must have been read beforehand.
// When no disk has a slot in use, the list is left as it is.
void specAddExisting(DiskHandle *const *disks, int count, PartitionSpecList *list) {
    bool any = false;
    for (int d = 0; d < count; d++)
        any = any || hasUsedSlot(disks[d]);
    if (!any)
        return;
    for (int d = 0; d < count; d++) {
        DiskHandle *disk = disks[d];
        int first, last;
        if (slotFindFirstUsed(disk, &first) || slotFindLastUsed(disk, &last))
            continue;
        // Slots between the first and last used may be free; slotGetRecord refuses those and the
        // loop passes over them.
        for (int slot = first; slot <= last; slot++) {
            // Only partitions that are on the disk are listed (a slot may
            // hold a request not yet written).
            PartitionRecord record;
            if (slotGetRecord(disk, slot, &record) || !record.existsOnDisk)
                continue;
            std::string name;
            if (record.type.value == 0x82) {
                specUniqueSwapName(list, &name);
            } else {
                char text[32];
                // The name carries disk and slot number: disk 3, slot 6 gives Exist003006.
                std::snprintf(text, sizeof text, "Exist%03d%03d", disk->diskNumber, slot);
                name = text;
            }
            specAdd(list, name.c_str(), &record, SPEC_EXISTING);
        }
    }
    specSort(list);
}

// Brings the existing entries into line with the disks' slots. An entry is recognised by disk,
// start and size, not by slot number, so it is still found after its slot was renumbered. It keeps
// its name even then.
int specRefreshExisting(PartitionSpecList *list, DiskHandle *const *disks, int count) {
    // The index advances only past entries that stay; after a removal the next entry has moved
    // into place i and must be looked at too.
    for (int i = 0; i < list->count;) {
        PartitionSpecEntry &entry = list->entries[i];
        if (entry.status != SPEC_EXISTING) {
            i++;
            continue;
        }
        DiskHandle *disk = nullptr;
        for (int d = 0; d < count; d++)
            if (disks[d]->diskNumber == entry.record.drives.current)
                disk = disks[d];
        // An entry whose disk is not among those given ends the refresh here, before the final
        // sort; entries already handled keep their changes.
        if (!disk)
            return PT_NOT_FOUND;
        const PartitionRecord *match = nullptr;
        for (int slot = 1; slot <= disk->slotCount && !match; slot++) {
            const PartitionRecord &r = disk->slots[slot];
            if (r.status == SLOT_IN_USE && r.start.value == entry.record.start.value &&
                r.size.value == entry.record.size.value)
                match = &r;
        }
        if (match) {
            // Replaces the whole record, so a new slot number or type is taken over; name and
            // status stay.
            entry.record = *match;
            i++;
        } else {
            removeAt(list, i);
        }
    }
    specSort(list);
    return 0;
}

// Puts the cylinder and drive limits on /boot, or on / when there is no /boot. Does nothing but
// sort when neither is listed.
void specConstrainBoot(PartitionSpecList *list) {
    int boot, root;
    bool hasBoot = specFindIndex(list, "/boot", &boot) == 0;
    bool hasRoot = specFindIndex(list, "/", &root) == 0;
    if (hasBoot && hasRoot) {
        PartitionRecord &r = list->entries[root].record;
        // With a separate /boot, the limits are lifted from /: its cylinder constraint becomes
        // inactive and its allowed drives are cleared. Both also drop out of its weight, 64 and
        // 0x80.
        constraintSet(&r.endCylinder, 0, 0, 0xffffffffu, 0);
        driveSetClear(&r.drives);
        list->entries[root].status = SPEC_REQUESTED;
    }
    if (hasBoot || hasRoot) {
        // The indexes found at the top still hold, because nothing sorts the list before the end
        // of the function.
        PartitionSpecEntry &limited = list->entries[hasBoot ? boot : root];
        // 1023 is the highest cylinder number the ten bits of a DOS partition entry can hold.
        constraintSet(&limited.record.endCylinder, 0, 0, 1023, 1);
        driveSetClear(&limited.record.drives);
        driveSetAllow(&limited.record.drives, 1);
        driveSetAllow(&limited.record.drives, 2);
        // With this status specRefreshExisting passes over the entry.
        limited.status = SPEC_REQUESTED;
    }
    specSort(list);
}

const char *allocationReasonText(int reason) {
    // The texts are indexed by AllocationReason, 0 to 8, so a new reason needs its text at the
    // same position.
    static const char *const texts[] = {
        "Reason Undefined",     "Allocation Succeeded", "Not enough free space",
        "Requested Start",      "Boot partition too big", "Requested drive(s)",
        "No free primary",      "Extended Failed",        "No free slots",
    };
    // The bound comes from the array itself, so 9 or -1 gives the fallback text. The strings are
    // static and must not be freed.
    if (reason < 0 || reason >= static_cast<int>(sizeof texts / sizeof texts[0]))
        return "Unknown reason";
    return texts[reason];
}
