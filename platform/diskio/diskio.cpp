// The disk layer: real ioctls and transfers, image files standing for disks,
// or simulated drives with a text record of every call for tests.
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
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace qndiskio {

namespace {

// Sends disk calls to image files, simulated drives or real devices. open makes the choice and
// notes it under the descriptor in mappedDisks or openDrives, where the ioctl functions look it
// up. A descriptor therefore has to come from this open and go back through this close, which
// drops the notes. Images are tried first, even when recording, and opening one leaves no line in
// the record. Transfers and flush use the descriptor directly.
const char *recordPath() { return std::getenv("QN_DISKIO_RECORD"); }

struct SimulatedDrive {
    unsigned major, minor;
    bool answers;
};

// The simulated drive behind each descriptor opened in recording mode.
std::map<int, SimulatedDrive> openDrives;

// Descriptors on image files, and on mapped devices with a stated geometry.
struct MappedDisk {
    // True when the file is the whole disk. False for a real block device, whose geometry here is
    // used only if HDIO_GETGEO fails.
    bool image;
    Geometry geometry;
};
std::map<int, MappedDisk> mappedDisks;

// The comma-separated words of an environment variable.
std::vector<std::string> listWords(const char *variable) {
    const char *value = std::getenv(variable);
    std::string text = value ? value : "";
    std::vector<std::string> words;
    size_t at = 0;
    // "3:0,22:64!" gives two words. An empty word between two commas is kept, but a trailing comma
    // adds none.
    while (at < text.size()) {
        size_t end = text.find(',', at);
        words.push_back(text.substr(at, end == std::string::npos ? end : end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return words;
}

// One word of QN_DISKIO_MAP: name=target[@heads/sectors[/cylinders]].
struct MapEntry {
    std::string name, target;
    bool hasGeometry = false;
    unsigned heads = 255, sectors = 63, cylinders = 0;  // 0 cylinders: from the size
};

std::vector<MapEntry> mapEntries() {
    std::vector<MapEntry> entries;
    for (const std::string &word : listWords("QN_DISKIO_MAP")) {
        size_t equals = word.find('=');
        if (equals == std::string::npos || equals == 0)
            continue;
        MapEntry e;
        e.name = word.substr(0, equals);
        e.target = word.substr(equals + 1);
        // The last "@" is taken, so the target path may contain others before it.
        size_t at = e.target.rfind('@');
        if (at != std::string::npos) {
            unsigned h, s, c = 0;
            char end;
            // The final %c catches text after the cylinders: "16/63" yields 2 and "16/63/80"
            // yields 3, while "16/63/80x" yields 4 and is refused.
            int n = std::sscanf(e.target.c_str() + at + 1, "%u/%u/%u%c", &h, &s, &c, &end);
            // The limits are those of the Geometry fields, so entryGeometry's casts lose nothing.
            // Values outside them leave the defaults in place.
            if ((n == 2 || n == 3) && h <= 255 && s <= 255 && c <= 65535) {
                e.hasGeometry = true;
                e.heads = h;
                e.sectors = s;
                e.cylinders = c;
            }
            // The suffix is cut off even when its numbers were refused, since the target is used
            // as a path.
            e.target.resize(at);
        }
        entries.push_back(e);
    }
    return entries;
}

// A path names a mapped disk when it is the name or ends in "/" and the name.
bool pathNames(const char *path, const std::string &name) {
    size_t length = std::strlen(path);
    if (length < name.size() || name.compare(0, std::string::npos, path + length - name.size()) != 0)
        return false;
    // For "/dev/hdb" and "hdb" this looks at index 4, a slash, and accepts; for "/dev/xhdb" it
    // finds "x" and refuses.
    return length == name.size() || path[length - name.size() - 1] == '/';
}

Geometry entryGeometry(const MapEntry &e, unsigned long long bytes) {
    unsigned long long cylinders = e.cylinders;
    unsigned long long cylinderBytes = 512ULL * e.heads * e.sectors;
    // Zero heads or sectors make cylinderBytes zero, and the test then avoids dividing by it. With
    // 16 heads and 63 sectors a cylinder is 516096 bytes, so 1548388 bytes count as 3 and the rest
    // is dropped. The cap fits the 16-bit field.
    if (!cylinders && cylinderBytes)
        cylinders = std::min(bytes / cylinderBytes, 65535ULL);
    return {static_cast<unsigned char>(e.heads), static_cast<unsigned char>(e.sectors),
            static_cast<unsigned short>(cylinders), 0};
}

// Returns -2 when no mapped image fits the path, which tells open to go on; -1 means that an image
// was found but could not be opened.
int openImage(const char *path, int flags) {
    for (const MapEntry &e : mapEntries()) {
        struct stat st;
        if (!pathNames(path, e.name) || stat(e.target.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // Creating and truncating are masked out, so opening a disk cannot empty its image.
        int fd = ::open(e.target.c_str(), (flags & ~(O_CREAT | O_TRUNC)) | O_CLOEXEC);
        if (fd >= 0)
            mappedDisks[fd] = {true, entryGeometry(e, st.st_size)};
        return fd;
    }
    errno = ENOENT;
    return -2;
}

// A mapped block device with a stated geometry keeps it for HDIO_GETGEO.
void noteStatedGeometry(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode))
        return;
    for (const MapEntry &e : mapEntries()) {
        struct stat target;
        // Matched by device number, not by path, because the node may have been made under another
        // name.
        if (!e.hasGeometry || stat(e.target.c_str(), &target) != 0 || !S_ISBLK(target.st_mode) ||
            target.st_rdev != st.st_rdev)
            continue;
        // Stays 0 if the size cannot be read, which gives 0 cylinders unless the entry states
        // them.
        unsigned long long bytes = 0;
        ioctl(fd, BLKGETSIZE64, &bytes);
        mappedDisks[fd] = {false, entryGeometry(e, bytes)};
        return;
    }
}

bool findSimulatedDrive(dev_t device, SimulatedDrive *drive) {
    for (const std::string &word : listWords("QN_DISKIO_DRIVES")) {
        unsigned major, minor;
        char mark = '\0';
        // "3:0" reads two items and leaves mark empty; "22:64!" reads three. Words without both
        // numbers are skipped.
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
    // Written before the drive's answer is decided, so failed commands appear in the record as
    // well.
    qnrecord::append(recordPath(), "%s %u:%u%s", name, drive->major, drive->minor, arguments.c_str());
    if (isDriveCommand && !drive->answers) {
        errno = EIO;
        return -1;
    }
    return 0;
}

}  // namespace

bool mappedDevice(const char *deviceName, unsigned *major, unsigned *minor) {
    for (const MapEntry &e : mapEntries()) {
        // The first entry with this name decides, even if a later one names a block device. The
        // outputs are set only on success.
        if (e.name != deviceName)
            continue;
        struct stat st;
        if (stat(e.target.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
            return false;
        *major = ::major(st.st_rdev);
        *minor = ::minor(st.st_rdev);
        return true;
    }
    return false;
}

bool mappedImage(const char *deviceName) {
    for (const MapEntry &e : mapEntries()) {
        struct stat st;
        if (e.name == deviceName)
            return stat(e.target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    return false;
}

int open(const char *path, int flags) {
    int image = openImage(path, flags);
    // Also returns -1, so a failed image open does not fall through to a real device.
    if (image != -2)
        return image;
    if (!recordPath()) {
        int fd = ::open(path, flags | O_CLOEXEC);
        if (fd >= 0)
            noteStatedGeometry(fd);
        return fd;
    }
    struct stat st;
    SimulatedDrive drive;
    // A missing node, a node of the wrong type and an unlisted drive all end in the same ENXIO.
    if (stat(path, &st) != 0 || !S_ISBLK(st.st_mode) || !findSimulatedDrive(st.st_rdev, &drive)) {
        qnrecord::append(recordPath(), "open %s failed", path);
        errno = ENXIO;
        return -1;
    }
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    openDrives[fd] = drive;
    // The node's permission bits too: nodes are made for the installer alone.
    qnrecord::append(recordPath(), "open %s %u:%u %04o", path, drive.major, drive.minor,
                     static_cast<unsigned>(st.st_mode & 07777));
    return fd;
}

int close(int fd) {
    // Forgotten before the descriptor is closed, because the system may give the same number to
    // the next open.
    mappedDisks.erase(fd);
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
    // The kernel writes the drive's status back into these bytes, so it gets a copy and the
    // caller's constant array stays unchanged.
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

static const MappedDisk *mappedDisk(int fd) {
    auto it = mappedDisks.find(fd);
    return it == mappedDisks.end() ? nullptr : &it->second;
}

int getGeometry(int fd, Geometry *geometry) {
    const MappedDisk *mapped = mappedDisk(fd);
    if (mapped && mapped->image) {
        *geometry = mapped->geometry;
        return 0;
    }
    if (recordPath()) {
        if (recordCall(fd, "HDIO_GETGEO", "", false) != 0)
            return -1;
        *geometry = {255, 63, 1024, 0};
        return 0;
    }
    struct hd_geometry g;
    // A device that reports its own geometry wins over the stated one, which is used only when the
    // ioctl fails.
    if (ioctl(fd, HDIO_GETGEO, &g) != 0) {
        if (!mapped)
            return -1;
        *geometry = mapped->geometry;
        return 0;
    }
    *geometry = {g.heads, g.sectors, g.cylinders, g.start};
    return 0;
}

int rereadPartitions(int fd) {
    const MappedDisk *mapped = mappedDisk(fd);
    if (mapped && mapped->image)
        return 0;
    if (recordPath())
        return recordCall(fd, "BLKRRPART", "", false);
    return ioctl(fd, BLKRRPART, nullptr);
}

// pread or pwrite until the whole length has moved; a short transfer is EIO.
template <typename Buffer, typename Call>
static int transferAll(int fd, unsigned long long offset, Buffer buffer, unsigned long length,
                       Call call) {
    // Subtracting avoids the wrap that adding could cause: an offset of 2^64 - 11 plus 512 would
    // come out as 501 and pass.
    if (offset > static_cast<unsigned long long>(INT64_MAX) - length) {
        errno = EINVAL;
        return -1;
    }
    unsigned long done = 0;
    while (done < length) {
        ssize_t n = call(fd, buffer + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the end of the data and sets no errno, so EIO is supplied; a negative result
        // keeps its own. Bytes moved before the failure stay moved.
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return -1;
        }
        done += static_cast<unsigned long>(n);
    }
    return 0;
}

// A simulated drive's descriptor is on "/dev/null", so reading at least one byte from it fails
// with EIO.
int readAt(int fd, unsigned long long offset, void *buffer, unsigned long length) {
    return transferAll(fd, offset, static_cast<char *>(buffer), length, ::pread);
}

int writeAt(int fd, unsigned long long offset, const void *buffer, unsigned long length) {
    return transferAll(fd, offset, static_cast<const char *>(buffer), length, ::pwrite);
}

int flush(int fd) { return fsync(fd); }

}  // namespace qndiskio
