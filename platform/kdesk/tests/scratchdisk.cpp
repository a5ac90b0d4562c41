// Scratch disks for the display tests.
#include "scratchdisk.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kdesktest {

// The work is done once, at the first call, and its result is kept: later calls, such as those of
// each ScratchDisk, do not unshare again.
std::string privateMounts() {
    static const std::string why = [] {
        if (::geteuid() != 0)
            return std::string("needs the superuser for a mount namespace of its own");
        if (::unshare(CLONE_NEWNS) != 0)
            return "no mount namespace here: " + std::string(std::strerror(errno));
        // A new namespace starts as a copy in which shared mounts still pass changes back, so the
        // whole tree is made private before anything is mounted.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return "cannot make the mounts private: " + std::string(std::strerror(errno));
        return std::string();
    }();
    return why;
}

ScratchDisk::ScratchDisk(const std::string &directory) : dir_(directory) {
    error_ = privateMounts();
    if (!error_.empty())
        return;
    ::mkdir(dir_.c_str(), 0700);
    // The directory may exist already, so mkdir's result is not looked at; if it could not be
    // made, this mount fails and reports it.
    if (::mount("scratchdisk", dir_.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
        error_ = "cannot mount a tmpfs on " + dir_ + ": " + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

// MNT_DETACH takes the disk away even while files on it are open. The directory itself stays.
ScratchDisk::~ScratchDisk() {
    if (mounted_)
        ::umount2(dir_.c_str(), MNT_DETACH);
}

bool ScratchDisk::fill() {
    const int fd = ::open((dir_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Blocks first, then single bytes for what a block no longer fits.
    static const char zeros[4096] = {};
    // Sizes run 4096, 2048 and so on down to 1, each until a write falls short. The last failure
    // is thus for a single byte, and its errno tells a full disk from another error.
    for (size_t size = sizeof zeros; size > 0; size /= 2)
        while (::write(fd, zeros, size) == static_cast<ssize_t>(size)) {
        }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

bool ScratchDisk::makeRoom() { return ::unlink((dir_ + "/filler").c_str()) == 0; }

// A remount sets the flags anew, so leaving out MS_RDONLY makes the disk writable again. Turning
// it read-only fails while a file on it is open for writing.
bool ScratchDisk::remount(bool readOnly) {
    return ::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | (readOnly ? MS_RDONLY : 0), "size=64k,mode=0700") == 0;
}

bool ScratchDisk::makeReadOnly() { return remount(true); }

bool ScratchDisk::makeWritable() { return remount(false); }

} // namespace kdesktest
