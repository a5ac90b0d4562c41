// Small disks of a test's own for the desktop programs' settings: a tmpfs
// of 64 KiB mounted over a directory, which the test fills up or makes
// read-only, in a mount namespace the test process made for itself, so
// that nothing on the machine is mounted or changed.
#ifndef QN_PLATFORM_KDESK_TESTS_SCRATCHDISK_H
#define QN_PLATFORM_KDESK_TESTS_SCRATCHDISK_H

#include <string>

namespace kdesktest {

// Gives this process a mount namespace of its own, its mounts private.
// Call it before any thread starts (before the Qt application): a process
// with threads cannot. Empty when done, else why not (no superuser, no
// namespaces); the disks below then cannot be had.
std::string privateMounts();

class ScratchDisk {
public:
    // Mounts the tmpfs over the directory (made when missing).
    explicit ScratchDisk(const std::string &directory);
    ~ScratchDisk();
    ScratchDisk(const ScratchDisk &) = delete;
    ScratchDisk &operator=(const ScratchDisk &) = delete;

    // Empty when mounted, else why not.
    const std::string &error() const { return error_; }
    // Writes a file "filler" until no byte more fits, as dd would.
    bool fill();
    // Removes the filler again.
    bool makeRoom();
    bool makeReadOnly();
    bool makeWritable();

private:
    bool remount(bool readOnly);
    std::string dir_;
    std::string error_;
    bool mounted_ = false;
};

} // namespace kdesktest

#endif
