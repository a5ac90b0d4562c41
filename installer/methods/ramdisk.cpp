// RAM-disk images and extra floppies. The boot floppy holds only the first
// stage: the second stage, the PCMCIA tools and further modules arrive as
// compressed ext2 images that are copied into RAM disks and linked into the
// root filesystem.
#include "methods/ramdisk.h"

#include "core/log.h"
#include "core/runstate.h"
#include "core/windows.h"
#include "disks/mount.h"
#include "hardware/devices.h"
#include "i18n/translate.h"
#include "methods/methods.h"

#include <newt.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

int secondStageReady;

namespace {

struct RamdiskLink {
    const char *link;
    const char *target;
};

const RamdiskLink stageTwoLinks[] = {
    {"/lib", "/tmp/image/lib"},         {"/etc", "/tmp/image/etc"},
    {"/usr/bin", "/tmp/image/usr/bin"}, {"/usr/etc", "/tmp/image/usr/etc"},
    {"/sbin", "/tmp/image/sbin"},
};
const RamdiskLink stageTwoModulesLink = {"/modules", "/tmp/image/modules"};

const RamdiskLink pcmciaLinks[] = {
    {"/sbin/cardmgr", "/tmp/pcmcia/sbin/cardmgr"},
    {"/sbin/sh", "/tmp/pcmcia/sbin/sh"},
    {"/etc/pcmcia", "/tmp/pcmcia/etc/pcmcia"},
};

const RamdiskLink supplementalLinks[] = {
    {"/lib", "/tmp/supp/lib"},
    {"/etc", "/tmp/supp/etc"},
    {"/usr/bin", "/tmp/supp/usr/bin"},
    {"/usr/etc", "/tmp/supp/usr/etc"},
};
const RamdiskLink driverModulesLink = {"/modules", "/tmp/modules"};

const char *const rebootText =
    "Error mounting ramdisk. This shouldn't happen, and I'm rebooting your system now.";

// Makes each link in place of a link, file or empty directory of that
// name; a directory with contents stays, and the link is then not made
// (errors are ignored). Test mode links nothing.
template <size_t N> void makeLinks(const RamdiskLink (&links)[N]) {
    if (testing)
        return;
    for (const RamdiskLink &l : links) {
        if (unlink(l.link) != 0 && errno == EISDIR)
            rmdir(l.link);
        symlink(l.target, l.link);
    }
}

void makeModulesLink(const RamdiskLink &link) {
    if (testing)
        return;
    emptyModulesDirectory();
    symlink(link.target, link.link);
}

// Mounts a loaded RAM disk, or ends the program: the machine is then
// restarted by the boot environment.
void mountRamdiskOrReboot(const char *ramdisk, const char *mountPoint) {
    if (mountDevice(ramdisk, mountPoint, "ext2", 1, 0)) {
        showSystemError(translateText(rebootText));
        closeScreen();
        std::exit(1);
    }
}

void unmountFloppy(const char *mountPoint) {
    if (!testing)
        umount(mountPoint);
}

// Mounts the floppy on `mountPoint` and opens `image` on it; until that
// works, asks with the two-button window whose Cancel gives -1. The open
// image (its size in *size) or -1.
int openFloppyImage(const char *mountPoint, const char *image, const char *title,
                    const char *prompt, long *size) {
    std::string path = std::string(mountPoint) + "/" + image;
    for (;;) {
        int fd = -1;
        if (mountDevice("fd0", mountPoint, "ext2", 1, 1) == 0 && access(path.c_str(), R_OK) == 0)
            fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd >= 0 && fstat(fd, &st) == 0) {
            *size = st.st_size;
            return fd;
        }
        if (fd >= 0)
            close(fd);
        unmountFloppy(mountPoint);
        if (choiceWindow(translateText(title), translateText("Ok"), translateText("Cancel"), "%s",
                         translateText(prompt)) == 2)
            return -1;
    }
}

// One floppy image into its RAM disk, mounted on `ramdiskMountPoint`. A copy
// that failed is never mounted: the floppy is asked for again. 0 or -1.
int loadFloppyImage(const char *image, const char *title, const char *prompt,
                    const char *windowText, const char *ramdisk, const char *ramdiskMountPoint) {
    for (;;) {
        long size;
        int fd = openFloppyImage("/tmp/image", image, title, prompt, &size);
        if (fd < 0)
            return -1;
        int rc = loadRamdiskImage(fd, size, translateText(windowText), ramdisk);
        close(fd);
        unmountFloppy("/tmp/image");
        if (rc == 0)
            break;
        if (choiceWindow(translateText(title), translateText("Ok"), translateText("Cancel"), "%s",
                         translateText(prompt)) == 2)
            return -1;
    }
    mountRamdiskOrReboot(ramdisk, ramdiskMountPoint);
    return 0;
}

}  // namespace

namespace {

// An image as it is read: gzip members inflated one after another, or a
// plain image copied. zlib's gzread takes a stream cut short for a whole one
// when its output buffer fills just as the input ends, so the members are
// inflated here: a compressed image is whole only at its last member's end.
class ImageReader {
public:
    explicit ImageReader(int fd) : fd_(fd) {}
    ~ImageReader() {
        if (inflating_)
            inflateEnd(&z_);
    }
    ImageReader(const ImageReader &) = delete;
    ImageReader &operator=(const ImageReader &) = delete;

    // Up to `size` bytes into `block`: fewer only at the image's end; -1
    // on an error, which why() names.
    int read(char *block, unsigned size);
    bool plain() const { return plain_; }
    long consumed() const { return consumed_; }
    const std::string &why() const { return why_; }

private:
    // More input after what is left unused; false at the input's end or on
    // a read error (why_ set).
    bool fill();
    bool fail(const std::string &why) {
        why_ = why;
        return false;
    }

    int fd_;
    z_stream z_{};
    unsigned char in_[16384];
    bool started_ = false, plain_ = false, inflating_ = false, inMember_ = false, ended_ = false;
    long consumed_ = 0;
    std::string why_;
};

bool ImageReader::fill() {
    if (z_.avail_in > 0 && z_.next_in != in_)
        std::memmove(in_, z_.next_in, z_.avail_in);
    z_.next_in = in_;
    for (;;) {
        ssize_t n = ::read(fd_, in_ + z_.avail_in, sizeof in_ - z_.avail_in);
        if (n > 0) {
            z_.avail_in += static_cast<unsigned>(n);
            consumed_ += n;
            return true;
        }
        if (n == 0)
            return false;
        if (errno != EINTR)
            return fail(std::strerror(errno));
    }
}

int ImageReader::read(char *block, unsigned size) {
    if (!why_.empty())
        return -1;
    if (!started_) {
        started_ = true;
        while (z_.avail_in < 2 && fill()) {
        }
        if (!why_.empty())
            return -1;
        plain_ = z_.avail_in < 2 || in_[0] != 0x1f || in_[1] != 0x8b;
        if (!plain_) {
            if (inflateInit2(&z_, 15 + 16) != Z_OK) {
                fail("out of memory");
                return -1;
            }
            inflating_ = inMember_ = true;
        }
    }
    unsigned got = 0;
    if (plain_) {
        while (got < size) {
            if (z_.avail_in == 0 && !fill())
                return why_.empty() ? static_cast<int>(got) : -1;
            unsigned n = std::min(size - got, z_.avail_in);
            std::memcpy(block + got, z_.next_in, n);
            z_.next_in += n;
            z_.avail_in -= n;
            got += n;
        }
        return static_cast<int>(got);
    }
    z_.next_out = reinterpret_cast<unsigned char *>(block);
    z_.avail_out = size;
    while (z_.avail_out > 0 && !ended_) {
        if (!inMember_) {
            // Another member, or the end; what follows the last member and
            // is no member is ignored, as gzip does.
            while (z_.avail_in < 2 && fill()) {
            }
            if (!why_.empty())
                return -1;
            if (z_.avail_in < 2 || z_.next_in[0] != 0x1f || z_.next_in[1] != 0x8b) {
                ended_ = true;
                break;
            }
            inflateReset(&z_);
            inMember_ = true;
        }
        if (z_.avail_in == 0 && !fill()) {
            if (why_.empty())
                fail("unexpected end of file");
            return -1;
        }
        int rc = inflate(&z_, Z_NO_FLUSH);
        if (rc == Z_STREAM_END)
            inMember_ = false;
        else if (rc != Z_OK && rc != Z_BUF_ERROR) {
            fail(z_.msg ? z_.msg : "compressed data error");
            return -1;
        }
    }
    return static_cast<int>(size - z_.avail_out);
}

}  // namespace

int loadRamdiskImage(int imageFd, long size, const char *windowText, const char *ramdisk,
                     long streamLength) {
    if (testing)
        return 0;
    ImageReader reader(imageFd);
    std::string node = std::string("/tmp/") + ramdisk;
    if (makeDeviceNode(ramdisk, node.c_str()))
        return 1;
    int out = open(node.c_str(), O_WRONLY | O_CLOEXEC);
    removeDeviceNode(node.c_str());
    if (out < 0) {
        logLine("error writing to device: %s", std::strerror(errno));
        return 1;
    }

    newtComponent form = nullptr, scale = nullptr;
    bool window = windowText && screenIsOpen();
    if (window) {
        newtCenteredWindow(70, size ? 5 : 3, "Loading");
        form = newtForm(nullptr, nullptr, 0);
        newtFormAddComponent(form, newtLabel(1, 1, windowText));
        if (size) {
            scale = newtScale(1, 3, 68, size);
            newtFormAddComponent(form, scale);
        }
        newtDrawForm(form);
        newtRefresh();
    }

    int rc = 0;
    long total = 0;
    for (;;) {
        char block[1024];
        int n = reader.read(block, sizeof block);
        if (n < 0) {
            logLine("error reading from device: %s", reader.why().c_str());
            rc = 1;
            break;
        }
        // Only what was read: an image that fills its RAM disk exactly
        // must not be followed by an empty block the disk has no room for.
        if (n > 0 && write(out, block, n) != n) {
            logLine("error writing to device: %s", std::strerror(errno));
            rc = 1;
            break;
        }
        if (scale) {
            newtScaleSet(scale, reader.consumed());
            newtRefresh();
        }
        total += n;
        if (n < static_cast<int>(sizeof block)) {
            // A gzip image carries its own length and check; a plain one
            // is only whole when it is as long as its server said.
            if (streamLength >= 0 && reader.plain() && total < streamLength) {
                logLine("error reading from device: unexpected end of file");
                rc = 1;
            }
            break;
        }
    }

    if (window) {
        newtFormDestroy(form);
        newtPopWindow();
    }
    if (close(out) != 0 && rc == 0) {
        logLine("error writing to device: %s", std::strerror(errno));
        rc = 1;
    }
    return rc;
}

int mountStageTwoRamdisk(int imageFd, long size, long streamLength) {
    int rc = loadRamdiskImage(imageFd, size, translateText("Loading second stage ramdisk..."),
                              "ram3", streamLength);
    if (rc) {
        showSystemError(translateText("Error loading ramdisk."));
        return rc;
    }
    mountRamdiskOrReboot("ram3", "/tmp/image");
    makeLinks(stageTwoLinks);
    makeModulesLink(stageTwoModulesLink);
    secondStageReady = 1;
    return 0;
}

int loadPcmciaDisk() {
    if (testing)
        return 0;
    long size;
    int fd = openFloppyImage("/tmp/floppy", "pcmcia.img", "PCMCIA Disk",
                             "I failed to mount the floppy. Please insert the Linux Quenrith "
                             "PCMCIA disk, or choose Cancel to pick a different installation "
                             "process.",
                             &size);
    if (fd < 0)
        return -1;
    int rc = loadRamdiskImage(fd, size, translateText("Loading PCMCIA Support"), "ram2");
    close(fd);
    unmountFloppy("/tmp/floppy");
    if (rc) {
        showSystemError(translateText("Could not load PCMCIA ramdisk"));
        return 1;
    }
    mountRamdiskOrReboot("ram2", "/tmp/pcmcia");
    makeLinks(pcmciaLinks);
    return 0;
}

int loadSupplementalDisks() {
    if (secondStageReady || testing)
        return 0;
    if (loadFloppyImage("stage2.img", "Supplemental Disk",
                        "I failed to mount the floppy. Please insert the Linux Quenrith "
                        "Supplementary Install disk, or choose Cancel to pick a different "
                        "installation process.",
                        "Loading Supplemental Disk...", "ram3", "/tmp/supp"))
        return -1;
    if (choiceWindow(translateText("Driver Disk"), translateText("Ok"), translateText("Back"), "%s",
                     translateText("This install method requires a driver disk. Please remove "
                                   "the supplemental disk currently in your drive and replace it "
                                   "with the Linux Quenrith Modules disk.")) == 2)
        return -1;
    if (loadFloppyImage("modules.img", "Driver Disk",
                        "I failed to mount the floppy. Please insert the Linux Quenrith Module "
                        "disk, or choose Cancel to pick a different installation process.",
                        "Loading Driver Disk...", "ram4", "/tmp/modules"))
        return -1;
    makeLinks(supplementalLinks);
    makeModulesLink(driverModulesLink);
    secondStageReady = 1;
    return 0;
}

int ensureStageTwoPresent() {
    if (access("/usr/bin/secundor", R_OK) == 0) {
        secondStageReady = 1;
        return 0;
    }
    for (;;) {
        if (choiceWindow(translateText("Supplemental Disk"), translateText("Ok"),
                         translateText("Back"), "%s",
                         translateText("This install method requires two additional disks. "
                                       "Please remove the boot disk currently in your drive and "
                                       "replace it with the Linux Quenrith Supplementary Install "
                                       "disk.")) == 2)
            return -1;
        if (loadSupplementalDisks() == 0)
            return 0;
    }
}
