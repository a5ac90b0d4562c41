// The disk layer: real ioctls, or simulated drives with a text record of
// every call for tests.
#include "diskio.h"

#include "record.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace qndiskio {

namespace {

const char *recordPath() { return std::getenv("QN_DISKIO_RECORD"); }

struct SimulatedDrive {
    unsigned major, minor;
    bool answers;
};

// The simulated drive behind each descriptor opened in recording mode.
std::map<int, SimulatedDrive> openDrives;

// The comma-separated words of an environment variable.
std::vector<std::string> listWords(const char *variable) {
    const char *value = std::getenv(variable);
    std::string text = value ? value : "";
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(',', at);
        words.push_back(text.substr(at, end == std::string::npos ? end : end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return words;
}

bool findSimulatedDrive(dev_t device, SimulatedDrive *drive) {
    for (const std::string &word : listWords("QN_DISKIO_DRIVES")) {
        unsigned major, minor;
        char mark = '\0';
        if (std::sscanf(word.c_str(), "%u:%u%c", &major, &minor, &mark) < 2)
            continue;
        if (makedev(major, minor) == device) {
            *drive = {major, minor, mark != '!'};
            return true;
        }
    }
    return false;
}

// The drive of a recorded descriptor, or null (EBADF) for any other.
const SimulatedDrive *recordedDrive(int fd) {
    auto it = openDrives.find(fd);
    if (it == openDrives.end()) {
        errno = EBADF;
        return nullptr;
    }
    return &it->second;
}

// Records one ioctl on a simulated drive; drive commands fail with EIO on a
// drive that does not answer them.
int recordCall(int fd, const char *name, const std::string &arguments, bool isDriveCommand) {
    const SimulatedDrive *drive = recordedDrive(fd);
    if (!drive)
        return -1;
    qnrecord::append(recordPath(), "%s %u:%u%s", name, drive->major, drive->minor, arguments.c_str());
    if (isDriveCommand && !drive->answers) {
        errno = EIO;
        return -1;
    }
    return 0;
}

}  // namespace

bool mappedDevice(const char *deviceName, unsigned *major, unsigned *minor) {
    for (const std::string &word : listWords("QN_DISKIO_MAP")) {
        size_t equals = word.find('=');
        if (equals == std::string::npos || word.compare(0, equals, deviceName) != 0)
            continue;
        struct stat st;
        if (stat(word.c_str() + equals + 1, &st) != 0 || !S_ISBLK(st.st_mode))
            return false;
        *major = ::major(st.st_rdev);
        *minor = ::minor(st.st_rdev);
        return true;
    }
    return false;
}

int open(const char *path, int flags) {
    if (!recordPath())
        return ::open(path, flags | O_CLOEXEC);
    struct stat st;
    SimulatedDrive drive;
    if (stat(path, &st) != 0 || !S_ISBLK(st.st_mode) || !findSimulatedDrive(st.st_rdev, &drive)) {
        qnrecord::append(recordPath(), "open %s failed", path);
        errno = ENXIO;
        return -1;
    }
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    openDrives[fd] = drive;
    qnrecord::append(recordPath(), "open %s %u:%u", path, drive.major, drive.minor);
    return fd;
}

int close(int fd) {
    if (recordPath()) {
        if (const SimulatedDrive *drive = recordedDrive(fd)) {
            qnrecord::append(recordPath(), "close %u:%u", drive->major, drive->minor);
            openDrives.erase(fd);
        }
    }
    return ::close(fd);
}

int driveCommand(int fd, const unsigned char *args) {
    if (recordPath()) {
        char text[32] = "";
        if (args)
            std::snprintf(text, sizeof text, " %#x %u %#x %u", args[0], args[1], args[2], args[3]);
        return recordCall(fd, "HDIO_DRIVE_CMD", text, true);
    }
    unsigned char buffer[4];
    if (!args)
        return ioctl(fd, HDIO_DRIVE_CMD, nullptr);
    for (int i = 0; i < 4; i++)
        buffer[i] = args[i];
    return ioctl(fd, HDIO_DRIVE_CMD, buffer);
}

int set32BitIo(int fd, unsigned long value) {
    if (recordPath())
        return recordCall(fd, "HDIO_SET_32BIT", " " + std::to_string(value), false);
    return ioctl(fd, HDIO_SET_32BIT, value);
}

int setMultipleCount(int fd, unsigned long count) {
    if (recordPath())
        return recordCall(fd, "HDIO_SET_MULTCOUNT", " " + std::to_string(count), false);
    return ioctl(fd, HDIO_SET_MULTCOUNT, count);
}

int setDma(int fd, unsigned long on) {
    if (recordPath())
        return recordCall(fd, "HDIO_SET_DMA", " " + std::to_string(on), false);
    return ioctl(fd, HDIO_SET_DMA, on);
}

int getGeometry(int fd, Geometry *geometry) {
    if (recordPath()) {
        if (recordCall(fd, "HDIO_GETGEO", "", false) != 0)
            return -1;
        *geometry = {255, 63, 1024, 0};
        return 0;
    }
    struct hd_geometry g;
    if (ioctl(fd, HDIO_GETGEO, &g) != 0)
        return -1;
    *geometry = {g.heads, g.sectors, g.cylinders, g.start};
    return 0;
}

int rereadPartitions(int fd) {
    if (recordPath())
        return recordCall(fd, "BLKRRPART", "", false);
    return ioctl(fd, BLKRRPART, nullptr);
}

}  // namespace qndiskio
