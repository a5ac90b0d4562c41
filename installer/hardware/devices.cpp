// Device nodes: the numbers a device name stands for (by rule for disks,
// partitions and RAM disks, by table for the rest) and the node itself.
//
// Partition numbers are read as whole decimal numbers and must fit the
// minors their disk owns: 15 for a SCSI disk, 63 for an IDE drive, 7 for a
// DAC960 logical drive, 15 for a Smart Array logical drive. A larger number
// fails like an unknown name instead of naming a node of the next disk.
#include "hardware/devices.h"

#include "diskio.h"

#include "core/runstate.h"
#include "core/log.h"
#include "core/windows.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

const DeviceNodeEntry deviceNodeTable[] = {
    {"aztcd", 29, 0, 0},  {"bpcd", 41, 0, 0},    {"cdu31a", 15, 0, 0}, {"cdu535", 24, 0, 0},
    {"cm206cd", 32, 0, 0}, {"fd0", 2, 0, 0},     {"fd1", 2, 1, 0},     {"gscd", 16, 0, 0},
    {"lp0", 6, 0, 1},     {"lp1", 6, 1, 1},      {"lp2", 6, 2, 1},     {"mcd", 23, 0, 0},
    {"mcdx", 20, 0, 0},   {"nst0", 9, 128, 1},   {"optcd", 17, 0, 0},  {"sbpcd", 25, 0, 0},
    {"scd0", 11, 0, 0},   {"scd1", 11, 1, 0},    {"sjcd", 18, 0, 0},
};
static_assert(sizeof deviceNodeTable / sizeof deviceNodeTable[0] == deviceNodeTableCount,
              "the device-node table has its fixed rows");

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number at `*p` (no sign, no leading zero, at most `limit`);
// advances *p past it.
bool readNumber(const char **p, unsigned limit, unsigned *value) {
    const char *s = *p;
    if (!isDigit(*s) || (s[0] == '0' && isDigit(s[1])))
        return false;
    unsigned v = 0;
    while (isDigit(*s)) {
        v = v * 10 + unsigned(*s - '0');
        if (v > limit)
            return false;
        s++;
    }
    *p = s;
    *value = v;
    return true;
}

// An optional partition number 1..limit that ends the name; 0 without one.
bool readPartition(const char *p, unsigned limit, unsigned *partition) {
    *partition = 0;
    if (!*p)
        return true;
    return readNumber(&p, limit, partition) && *partition >= 1 && !*p;
}

// SCSI disks: sda..sdz, then sdaa..sdzz as the kernel names them. Disks 0-15
// have major 8, 16-127 majors 65-71, 16 minors each.
bool scsiDiskNumbers(const char *rest, DeviceNumbers *n) {
    unsigned disk;
    const char *p = rest;
    if (p[0] >= 'a' && p[0] <= 'z' && p[1] >= 'a' && p[1] <= 'z') {
        disk = 26 * unsigned(p[0] - 'a' + 1) + unsigned(p[1] - 'a');
        p += 2;
    } else if (p[0] >= 'a' && p[0] <= 'z') {
        disk = unsigned(p[0] - 'a');
        p += 1;
    } else {
        return false;
    }
    unsigned partition;
    if (disk >= 128 || !readPartition(p, 15, &partition))
        return false;
    n->major = disk < 16 ? 8 : 65 + (disk - 16) / 16;
    n->minor = (disk % 16) * 16 + partition;
    return true;
}

bool ideNumbers(const char *rest, DeviceNumbers *n) {
    static const unsigned short drives[8][2] = {{3, 0},  {3, 64},  {22, 0}, {22, 64},
                                                {33, 0}, {33, 64}, {34, 0}, {34, 64}};
    if (rest[0] < 'a' || rest[0] > 'h')
        return false;
    unsigned partition;
    if (!readPartition(rest + 1, 63, &partition))
        return false;
    n->major = drives[rest[0] - 'a'][0];
    n->minor = drives[rest[0] - 'a'][1] + partition;
    return true;
}

bool ramNumbers(const char *rest, DeviceNumbers *n) {
    unsigned number = 1;
    if (*rest && (!readNumber(&rest, 255, &number) || *rest))
        return false;
    n->major = 1;
    n->minor = number;
    return true;
}

// "c<controller>d<disk>[p<partition>]" of the RAID controllers.
bool readArrayName(const char *p, unsigned maxDisk, unsigned maxPartition, unsigned *controller,
                   unsigned *disk, unsigned *partition) {
    if (*p++ != 'c' || !isDigit(*p) || *p > '7')
        return false;
    *controller = unsigned(*p++ - '0');
    if (*p++ != 'd')
        return false;
    if (!readNumber(&p, maxDisk, disk))
        return false;
    *partition = 0;
    if (!*p)
        return true;
    return *p == 'p' && p[1] && readPartition(p + 1, maxPartition, partition);
}

}  // namespace

bool deviceNodeNumbers(const char *name, DeviceNumbers *n) {
    n->character = false;
    unsigned controller, disk, partition;
    if (std::strncmp(name, "sd", 2) == 0)
        return scsiDiskNumbers(name + 2, n);
    if (std::strncmp(name, "hd", 2) == 0)
        return ideNumbers(name + 2, n);
    if (std::strncmp(name, "ram", 3) == 0)
        return ramNumbers(name + 3, n);
    if (std::strncmp(name, "rd/", 3) == 0) {
        // DAC960: 8 minors per logical drive, one major per controller.
        if (!readArrayName(name + 3, 31, 7, &controller, &disk, &partition))
            return false;
        n->major = 48 + controller;
        n->minor = disk * 8 + partition;
        return true;
    }
    if (std::strncmp(name, "ida/", 4) == 0) {
        // Smart Array: 16 minors per logical drive, one major per controller.
        if (!readArrayName(name + 4, 15, 15, &controller, &disk, &partition))
            return false;
        n->major = 72 + controller;
        n->minor = disk * 16 + partition;
        return true;
    }
    for (const DeviceNodeEntry &row : deviceNodeTable) {
        if (std::strcmp(row.name, name) == 0) {
            n->major = row.major;
            n->minor = row.minor;
            n->character = row.isCharacter != 0;
            return true;
        }
    }
    return false;
}

// Creates the directories of `path` when it lies deeper than "/dir/node".
static void makeNodeDirectory(const std::string &path) {
    size_t slashes = 0;
    for (char c : path)
        slashes += c == '/';
    if (slashes < 3)
        return;
    std::string directory = path.substr(0, path.rfind('/'));
    for (size_t at = 1; at <= directory.size(); at++)
        if (at == directory.size() || directory[at] == '/')
            mkdir(directory.substr(0, at).c_str(), 0755);
}

int makeDeviceNode(const char *deviceName, const char *path) {
    DeviceNumbers n;
    if (!deviceNodeNumbers(deviceName, &n))
        return 1;
    if (testing) {
        logLine("test mode: not making %s node %u/%u for %s at %s", n.character ? "char" : "block",
                n.major, n.minor, deviceName, path);
        return 0;
    }
    unsigned mappedMajor, mappedMinor;
    if (!n.character && qndiskio::mappedDevice(deviceName, &mappedMajor, &mappedMinor)) {
        logLine("%s is mapped to the block device %u/%u", deviceName, mappedMajor, mappedMinor);
        n.major = mappedMajor;
        n.minor = mappedMinor;
    }
    makeNodeDirectory(path);
    unlink(path);
    mode_t type = n.character ? S_IFCHR : S_IFBLK;
    if (mknod(path, type | 0600, makedev(n.major, n.minor)) != 0) {
        errorWindow("mknod() failed: %s", std::strerror(errno));
        return 1;
    }
    return 0;
}

void removeDeviceNode(const char *path) {
    logLine("removing device file %s", path);
    if (!testing)
        unlink(path);
}
