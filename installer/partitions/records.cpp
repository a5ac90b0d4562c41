// Constraints and drive sets of partition records.
#include "partitions/records.h"

#include <cstring>

// Pins the value by making it both ends of an active range.
void constraintSetFixed(PartitionConstraint *c, uint32_t value) {
    constraintSet(c, value, value, value, 1);
}

void constraintSet(PartitionConstraint *c, uint32_t value, uint32_t minimum, uint32_t maximum,
                   int active) {
    c->active = active;
    c->value = value;
    c->minimum = minimum;
    c->maximum = maximum;
}

// Zeroes the maximum too, so a cleared constraint depends on being inactive: constraintGet then
// gives the caller's defaults in place of a 0 to 0 range.
void constraintClear(PartitionConstraint *c) { *c = PartitionConstraint{}; }

void constraintGet(const PartitionConstraint *c, uint32_t *value, uint32_t *minimum,
                   uint32_t *maximum, uint32_t defaultMinimum, uint32_t defaultMaximum) {
    *value = c->value;
    *minimum = c->active ? c->minimum : defaultMinimum;
    *maximum = c->active ? c->maximum : defaultMaximum;
}

void constraintGetAll(const PartitionConstraint *c, int *active, uint32_t *value,
                      uint32_t *minimum, uint32_t *maximum) {
    *active = c->active;
    *value = c->value;
    *minimum = c->minimum;
    *maximum = c->maximum;
}

// Gives the stored range even when the constraint is inactive, unlike constraintGet.
void constraintGetRange(const PartitionConstraint *c, uint32_t *minimum, uint32_t *maximum) {
    *minimum = c->minimum;
    *maximum = c->maximum;
}

uint32_t constraintGetValue(const PartitionConstraint *c) { return c->value; }

// Leaves the range and the active flag alone and does not check the value against them. After
// constraintSetFixed with 63, setting 100 leaves minimum and maximum at 63.
void constraintSetValue(PartitionConstraint *c, uint32_t value) { c->value = value; }

bool validDrive(int drive) { return drive >= 0 && drive < DRIVE_COUNT; }

// Forbids each drive but keeps the current one.
void driveSetClear(DriveSet *set) { std::memset(set->allowed, 0, sizeof set->allowed); }

void driveSetAllowAll(DriveSet *set) { std::memset(set->allowed, 1, sizeof set->allowed); }

int driveSetForbid(DriveSet *set, int drive) {
    if (!validDrive(drive))
        return PT_NOT_FOUND;
    set->allowed[drive] = 0;
    return 0;
}

int driveSetAllow(DriveSet *set, int drive) {
    if (!validDrive(drive))
        return PT_NOT_FOUND;
    set->allowed[drive] = 1;
    return 0;
}

bool driveSetIsForbidden(const DriveSet *set, int drive) {
    // The range test comes first, so a bad number never indexes the array.
    return !validDrive(drive) || !set->allowed[drive];
}

bool driveSetAnyAllowed(const DriveSet *set) {
    int drive;
    // The drive found is dropped; just the status matters here.
    return driveSetFirstAllowed(set, &drive) == 0;
}

// The first allowed drive from `from` on.
static int allowedFrom(const DriveSet *set, int from, int *drive) {
    for (int d = from; d < DRIVE_COUNT; d++) {
        if (set->allowed[d]) {
            *drive = d;
            return 0;
        }
    }
    // *drive is left unset on this path, so callers must test the result before using it.
    return PT_NOT_FOUND;
}

int driveSetFirstAllowed(const DriveSet *set, int *drive) { return allowedFrom(set, 0, drive); }

int driveSetNextAllowed(const DriveSet *set, int after, int *drive) {
    if (!validDrive(after))
        return PT_NOT_FOUND;
    // After drive 32 the search starts at 33, the loop does not run and the result is
    // PT_NOT_FOUND. `after` itself need not be an allowed drive.
    return allowedFrom(set, after + 1, drive);
}

int driveSetGetCurrent(const DriveSet *set) { return set->current; }

// Checks the number's range but not whether the set allows that drive.
int driveSetSetCurrent(DriveSet *set, int drive) {
    if (!validDrive(drive))
        return PT_NOT_FOUND;
    set->current = drive;
    return 0;
}

// Copies the current drive along with the allowed flags.
void driveSetCopy(DriveSet *to, const DriveSet *from) { *to = *from; }
