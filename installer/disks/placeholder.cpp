// Mounting is not part of this build yet.
#include "core/log.h"
#include "disks/mount.h"

int mountDevice(const char *device, const char *mountPoint, const char *type, int, int) {
    logLine("cannot mount %s on %s as %s: mounting is not in this build", device, mountPoint,
            type);
    return 1;
}
