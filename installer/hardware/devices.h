// Device nodes for disks, CD-ROMs, floppies, partitions and RAM disks, made on
// demand: the installer's RAM disk has no populated "/dev".
#pragma once

// 0 done, 1 failed (an unknown name fails without a window). In test mode
// the name is checked but nothing is made.
int makeDeviceNode(const char *deviceName, const char *path);
void removeDeviceNode(const char *path);

struct DeviceNumbers {
    unsigned major;
    unsigned minor;
    bool character;
};
// The node a device name stands for; false for names no rule or table row
// covers.
bool deviceNodeNumbers(const char *deviceName, DeviceNumbers *numbers);

struct DeviceNodeEntry {
    const char *name;
    unsigned short major;
    unsigned short minor;
    int isCharacter;  // 1 character device, 0 block device
};
// Names that no rule covers.
extern const DeviceNodeEntry deviceNodeTable[];
const int deviceNodeTableCount = 19;
