// What disks, CD-ROM drives and tapes the kernel knows: SCSI, IDE, Compaq
// Smart Array and Mylex DAC960 probes over "/proc" and the boot messages.
#pragma once

#include <string>
#include <vector>

enum DeviceKind {
    DEVICE_OTHER = 0,
    DEVICE_DISK = 1,
    DEVICE_FLOPPY = 2,
    DEVICE_CDROM = 3,
    DEVICE_TAPE = 4,
};

struct HardwareDevice {
    std::string name;   // hda, sdb, scd0, st0, ida/c0d0, rd/c0d0
    std::string model;
    int id = 0;         // SCSI id, or for IDE the unit on its channel (0 master, 1 slave)
    int channel = 0;    // IDE channel; 0 for everything else
    DeviceKind kind = DEVICE_OTHER;
};

// The lists grow as needed: there is no fixed capacity to overflow.
typedef std::vector<HardwareDevice> HardwareDeviceList;

bool scsiDevicesAvailable();
bool compaqArrayPresent();

// 0 with the list set, or 1 (reported) with the list untouched.
int probeScsiDevices(HardwareDeviceList *list);
int probeIdeDevices(HardwareDeviceList *list);
int probeCompaqArrays(HardwareDeviceList *list);
int probeDac960Devices(HardwareDeviceList *list);

// The disks of every probe: IDE, then SCSI, then DAC960, then Compaq.
int findHardDrives(HardwareDeviceList *drives);

// The parsers behind the probes, for texts already read.
// 0, or 1 with the offending line in *badLine.
int parseScsiDevices(const std::string &text, HardwareDeviceList *list, std::string *badLine);
// Boot messages: IDE drives ("hdc: model, ... CDROM"); `testMode` reads lines
// without their three-character priority prefix.
void parseIdeBootMessages(const std::string &text, bool testMode, HardwareDeviceList *list);
void parseDac960Messages(const std::string &text, HardwareDeviceList *list);
void parseCompaqArray(const std::string &text, HardwareDeviceList *list);

// The name and model of the first device of `kind` in `list`, or null.
const HardwareDevice *firstDeviceOfKind(const HardwareDeviceList &list, DeviceKind kind);
