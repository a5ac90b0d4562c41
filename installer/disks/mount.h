// Mounting the filesystems the installer needs.
#pragma once

int mountDevice(const char *device, const char *mountPoint, const char *type, int readOnly,
                int quiet);
