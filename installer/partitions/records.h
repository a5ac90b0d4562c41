// The partition-table library's description of one partition, existing or
// wanted: constraints (a value with an optional allowed range) and the set of
// disks it may be placed on, with the library's status codes.
#pragma once

#include <cstdint>

// What the library's operations give besides 0; -1 means a system call failed.
enum PartitionStatusCode {
    PT_NOT_FOUND = 10,          // no such slot or entry, not in use, or not allowed
    PT_NO_LABEL = 12,           // no label of that kind
    PT_SECOND_EXTENDED = 15,    // a second extended partition
    PT_TWO_DATA_ENTRIES = 16,   // two data entries in one extended boot record
    PT_OUTSIDE_EXTENDED = 17,   // a partition outside where its table lets it be
    PT_NO_FREE_SLOT = 20,       // no free logical slot, or the request list is full
    PT_NO_FREE_PRIMARY = 21,
    PT_IN_USE = 23,             // slot already in use, or a name already in the list
    PT_NO_EXTENDED = 24,
    PT_PARTLY_READ = 25,        // a table read only up to a fault is not written back
};

// A slot's status (the record's status field while it sits in a disk slot).
enum SlotStatus {
    SLOT_FREE = 0,
    SLOT_UNAVAILABLE = 1,  // a logical slot while no extended partition is known
    SLOT_IN_USE = 2,
    SLOT_RESERVED = 4,     // never set here; passed over when allocating
};

struct PartitionConstraint {
    int32_t active;
    uint32_t value;
    uint32_t minimum;
    uint32_t maximum;  // 0xffffffff (-1) is no upper limit
};

// Drives are disk numbers 0 to 32; anything else is refused.
enum { DRIVE_COUNT = 33 };

struct DriveSet {
    int32_t current;
    unsigned char allowed[DRIVE_COUNT];
};

struct PartitionRecord {
    PartitionConstraint number;
    PartitionConstraint start;       // sectors
    PartitionConstraint size;        // sectors
    PartitionConstraint endCylinder;
    PartitionConstraint reserved;    // left zero
    PartitionConstraint type;        // DOS system id or label tag
    PartitionConstraint active;      // boot flag
    DriveSet drives;
    int32_t status;
    int32_t existsOnDisk;
};

void constraintSetFixed(PartitionConstraint *c, uint32_t value);
void constraintSet(PartitionConstraint *c, uint32_t value, uint32_t minimum, uint32_t maximum,
                   int active);
void constraintClear(PartitionConstraint *c);
// The value, and the range when the constraint is active, else the defaults.
void constraintGet(const PartitionConstraint *c, uint32_t *value, uint32_t *minimum,
                   uint32_t *maximum, uint32_t defaultMinimum, uint32_t defaultMaximum);
void constraintGetAll(const PartitionConstraint *c, int *active, uint32_t *value,
                      uint32_t *minimum, uint32_t *maximum);
void constraintGetRange(const PartitionConstraint *c, uint32_t *minimum, uint32_t *maximum);
uint32_t constraintGetValue(const PartitionConstraint *c);
void constraintSetValue(PartitionConstraint *c, uint32_t value);

// Drive sets; a drive outside 0-32 gives PT_NOT_FOUND (and counts as forbidden).
void driveSetClear(DriveSet *set);
void driveSetAllowAll(DriveSet *set);
int driveSetForbid(DriveSet *set, int drive);
int driveSetAllow(DriveSet *set, int drive);
bool driveSetIsForbidden(const DriveSet *set, int drive);
bool driveSetAnyAllowed(const DriveSet *set);
int driveSetFirstAllowed(const DriveSet *set, int *drive);
int driveSetNextAllowed(const DriveSet *set, int after, int *drive);
int driveSetGetCurrent(const DriveSet *set);
int driveSetSetCurrent(DriveSet *set, int drive);
void driveSetCopy(DriveSet *to, const DriveSet *from);

bool validDrive(int drive);
