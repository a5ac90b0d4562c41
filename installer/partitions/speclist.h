// The partition request list: existing partitions and the partitions an
// installation wants, by unique name, the most constrained first.
#pragma once

#include "partitions/disk.h"
#include "partitions/records.h"

#include <string>

enum { SPEC_LIST_SIZE = 100 };

// An entry's status: 8 marks a partition that exists on a disk; 2 a request
// that specConstrainBoot stored back.
enum { SPEC_REQUESTED = 2, SPEC_EXISTING = 8 };

// Why the allocator (not part of this library) placed a request or did not.
enum AllocationReason {
    ALLOC_UNDEFINED = 0,
    ALLOC_SUCCEEDED = 1,
    ALLOC_NO_SPACE = 2,
    ALLOC_START = 3,
    ALLOC_BOOT_TOO_BIG = 4,
    ALLOC_DRIVES = 5,
    ALLOC_NO_PRIMARY = 6,
    ALLOC_EXTENDED_FAILED = 7,
    ALLOC_NO_SLOTS = 8,
};

struct PartitionSpecEntry {
    std::string name;
    int status;
    int reason;
    PartitionRecord record;
};

struct PartitionSpecList {
    int count = 0;
    PartitionSpecEntry entries[SPEC_LIST_SIZE];
};

int specAdd(PartitionSpecList *list, const char *name, const PartitionRecord *record, int status);
int specFindIndex(const PartitionSpecList *list, const char *name, int *index);
int specGetRecord(const PartitionSpecList *list, const char *name, PartitionRecord *record);
// PT_IN_USE when another entry already has the new name.
int specRename(PartitionSpecList *list, const char *name, const char *newName);
int specSetRecord(PartitionSpecList *list, const char *name, const PartitionRecord *record,
                  int status);
int specRemove(PartitionSpecList *list, const char *name);
void specClear(PartitionSpecList *list);
void specSort(PartitionSpecList *list);
unsigned specWeight(const PartitionRecord *record);

void specAddExisting(DiskHandle *const *disks, int count, PartitionSpecList *list);
int specRefreshExisting(PartitionSpecList *list, DiskHandle *const *disks, int count);
void specConstrainBoot(PartitionSpecList *list);
void specUniqueName(const PartitionSpecList *list, const char *prefix, std::string *name);
void specUniqueSwapName(const PartitionSpecList *list, std::string *name);

const char *allocationReasonText(int reason);
