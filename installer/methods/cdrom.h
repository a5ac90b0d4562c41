// Finding and preparing the CD-ROM drive.
#pragma once

#include "hardware/modules.h"

#include <string>

// Declares the calls that look for a CD-ROM drive, ask its type and release its driver.
enum { CDROM_TYPE_SCSI = 2, CDROM_TYPE_OTHER = 3 };

int prepareCdrom(std::string *device, ModuleList *modules);
int askCdromType(int *type);
int findIdeCdrom(std::string *device);
int findScsiCdrom(std::string *device);
int releaseCdromDriver(ModuleList *modules);
