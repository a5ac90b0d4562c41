// The table of every kernel module the installer may load, the options the
// Module Options dialog offers per module, and the checks that a loaded
// driver found its device.
#pragma once

#include "hardware/modules.h"

struct DriverEntry {
    const char *description;  // shown in menus and messages
    const char *module;       // without ".o"
    const char *options;      // null in every row
    int (*check)(DriverEntry *row);  // nonzero when the device now exists
    DriverType type;
    NetSubtype subtype;
};

// The fixed rows, then an end row (null description and module, type 1000).
// Scans by index stop at driverTableCount, and finding nothing yields
// driverTableCount.
extern DriverEntry driverTable[];
const int driverTableCount = 99;

// The choices of the Module Options question.
extern const char *const moduleOptionChoices[2];

struct ModuleParameter {
    const char *prefix;  // the "name=" an entry is prefilled with; null ends a list
    const char *prompt;
    const char *values;  // default or colon-separated candidates; not shown
};

struct ModuleOptionInfo {
    const char *module;  // null ends the table
    int canProbe;        // 1: the driver finds its hardware by itself
    const ModuleParameter *parameters;  // or null
    int count;                          // nothing reads it
    const char *defaultArgument;        // or null
};

extern const ModuleOptionInfo moduleOptionTable[];

// The index of the first row whose module name is `module`, or
// driverTableCount.
int findDriverIndex(const char *module);
const ModuleOptionInfo *findModuleOptions(const char *module);

// The description of the first row whose module name contains `module`, or
// `module` itself.
const char *driverDescription(const char *module);

int checkEthernetDevice(DriverEntry *row);
int checkTokenRingDevice(DriverEntry *row);
int checkPlipDevice(DriverEntry *row);
int checkScsiDriver(DriverEntry *row);
// The interface the last PLIP check chose, or null.
const char *plipDeviceName();
