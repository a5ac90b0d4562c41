// Device nodes for disks, CD-ROMs, floppies and partitions, made on demand.
#pragma once

int makeDeviceNode(const char *deviceName, const char *path);
void removeDeviceNode(const char *path);
