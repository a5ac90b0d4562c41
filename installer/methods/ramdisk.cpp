// RAM-disk images and extra floppies. The boot floppy holds only the first
// stage: the second stage, the PCMCIA tools and further modules arrive as
// compressed ext2 images that are copied into RAM disks and linked into the
// root filesystem.
#include "methods/ramdisk.h"

#include "core/log.h"
#include "core/replacefile.h"
#include "core/runner.h"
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
const char *const secondStageProgram = "/usr/bin/secundor";

void removeLinkTo(const std::string &link, const std::string &target) {
    char found[256];
    ssize_t n = readlink(link.c_str(), found, sizeof found);
    if (n >= 0 && std::string(found, static_cast<size_t>(n)) == target)
        unlink(link.c_str());
}

namespace {

// Set while the supplemental and driver disks are mounted on /tmp/supp and
// /tmp/modules.
bool supplementalLoaded;
// Set while the tree's second-stage RAM disk is mounted on /tmp/image.
bool stageTwoLoaded;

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

// Undoes makeLinks and makeModulesLink: each link goes only while it still
// leads into the RAM disk given back.
template <size_t N>
void removeLinks(const RamdiskLink (&links)[N], const RamdiskLink &modulesLink) {
    if (testing)
        return;
    for (const RamdiskLink &l : links)
        removeLinkTo(l.link, l.target);
    removeLinkTo(modulesLink.link, modulesLink.target);
}

void unmountFloppy(const char *mountPoint) {
    if (!testing)
        umount(mountPoint);
}

// Gives back the RAM disk an earlier load mounted on `mountPoint` (nothing
// there is fine), so that it can be loaded again: a mounted one is busy.
// False while it is still in use (a program runs from it).
bool releaseRamdisk(const char *mountPoint) {
    if (testing || umount(mountPoint) == 0 || errno == EINVAL || errno == ENOENT)
        return true;
    logLine("cannot release %s: %s", mountPoint, std::strerror(errno));
    return false;
}

// Mounts the floppy on `mountPoint` and opens `image` on it; until that
// works, asks with the two-button window whose Cancel gives -1. The open
// image (its size in *size) or -1.
int openFloppyImage(const char *mountPoint, const char *image, const char *title,
                    const char *prompt, long *size) {
    std::string path = std::string(mountPoint) + "/" + image;
    for (;;) {
        int fd = -1;
        std::string why;
        if (mountDevice("fd0", mountPoint, "ext2", 1, 1) == 0) {
            fd = openRegularFile(path.c_str(), &why);
            if (fd < 0)
                logLine("cannot open %s: %s", path.c_str(), why.c_str());
        }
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

}  // namespace

namespace {

// An image as it is read: gzip members inflated one after another, or a
// plain image copied. zlib's gzread takes a stream cut short for a whole one
// when its output buffer fills just as the input ends, so the members are
// inflated here: a compressed image is whole only at its last member's end.
class ImageReader {
public:
    // At most `limit` bytes are read from `fd` (-1: to its end): a server
    // that stated a length may keep its connection open after it.
    ImageReader(int fd, long limit) : fd_(fd), limit_(limit) {}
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
    long limit_;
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
    size_t room = sizeof in_ - z_.avail_in;
    if (limit_ >= 0) {
        if (consumed_ >= limit_)
            return false;
        room = static_cast<size_t>(std::min<long>(static_cast<long>(room), limit_ - consumed_));
    }
    for (;;) {
        ssize_t n = ::read(fd_, in_ + z_.avail_in, room);
        if (n > 0) {
            z_.avail_in += static_cast<unsigned>(n);
            consumed_ += n;
            return true;
        }
        if (n == 0)
            return false;
        // A network source's receive time-out ran out.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return fail("timed out waiting for the image's data");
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

namespace {

// An ext2 filesystem's size in bytes from the start of its image (at least
// its superblock), or -1 when the start is no ext2 superblock.
long ext2Size(const std::string &start) {
    const size_t superblock = 1024;
    if (start.size() < superblock + 58)
        return -1;
    auto byte = [&](size_t at) {
        return static_cast<unsigned long>(static_cast<unsigned char>(start[superblock + at]));
    };
    auto le32 = [&](size_t at) {
        return byte(at) | byte(at + 1) << 8 | byte(at + 2) << 16 | byte(at + 3) << 24;
    };
    if ((byte(56) | byte(57) << 8) != 0xEF53 || le32(24) > 6)
        return -1;
    return static_cast<long>(le32(4) << (10 + le32(24)));
}

// Overwrites the first `length` bytes of the RAM disk with zeros: a load
// that failed leaves no filesystem behind for a later mount to find.
void clearRamdisk(int out, long length) {
    static const char zeros[65536] = {};
    for (long at = 0; at < length;) {
        size_t n = static_cast<size_t>(std::min<long>(sizeof zeros, length - at));
        ssize_t written = pwrite(out, zeros, n, at);
        if (written <= 0) {
            if (written < 0 && errno == EINTR)
                continue;
            logLine("error clearing the ramdisk: %s", std::strerror(errno));
            return;
        }
        at += written;
    }
}

}  // namespace

namespace {

// The RAM disk opened for writing through a node made for it and removed at
// once (the descriptor stays usable); -1 with the reason in `why`.
int openRamdisk(const char *ramdisk, std::string *why) {
    std::string node = std::string("/tmp/") + ramdisk;
    if (makeDeviceNode(ramdisk, node.c_str())) {
        *why = "cannot make the device node";
        return -1;
    }
    int out = open(node.c_str(), O_WRONLY | O_CLOEXEC);
    int openError = errno;
    removeDeviceNode(node.c_str());
    if (out < 0) {
        logLine("error writing to device: %s", std::strerror(openError));
        *why = std::strerror(openError);
    }
    return out;
}

// What a load left in its RAM disk.
struct LoadedImage {
    long written = 0;
    bool ext2 = false;  // it begins with an ext2 superblock
};

int copyImage(int imageFd, long size, const char *windowText, const char *ramdisk,
              const ImageSource &source, std::string *why, LoadedImage *loaded) {
    if (testing)
        return 0;
    std::string reason;
    // A failure of the image itself (or of its source).
    auto refuse = [&](const std::string &text) {
        logLine("error reading from device: %s", text.c_str());
        reason = text;
        return 1;
    };
    ImageReader reader(imageFd, source.length);
    int out = openRamdisk(ramdisk, &reason);
    if (out < 0) {
        if (why)
            *why = reason;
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
    long total = 0, written = 0;
    std::string start;  // the first bytes: an ext2 image's superblock
    for (;;) {
        char block[1024];
        int n = reader.read(block, sizeof block);
        if (n < 0) {
            rc = refuse(reader.why());
            break;
        }
        // Only what was read: an image that fills its RAM disk exactly
        // must not be followed by an empty block the disk has no room for.
        if (n > 0) {
            ssize_t w = write(out, block, n);
            if (w > 0)
                written += w;
            if (w != n) {
                // A short write is a full device.
                reason = std::strerror(w < 0 ? errno : ENOSPC);
                logLine("error writing to device: %s", reason.c_str());
                rc = 1;
                break;
            }
        }
        if (scale) {
            newtScaleSet(scale, reader.consumed());
            newtRefresh();
        }
        if (start.size() < 2048)
            start.append(block, std::min<size_t>(n, 2048 - start.size()));
        total += n;
        if (n < static_cast<int>(sizeof block))
            break;
    }
    std::string sourceReason;
    if (rc == 0 && source.ended && !source.ended(&sourceReason))
        rc = refuse(sourceReason);
    if (rc == 0 && total == 0)
        rc = refuse("the image is empty");
    // A gzip image carries its own length and check; a plain one is only
    // whole when it is as long as its server said.
    if (rc == 0 && source.length >= 0 && reader.plain() && total < source.length)
        rc = refuse("unexpected end of file");
    // Without a stated length, an ext2 image still says how long it is.
    long ext2Length = ext2Size(start);
    if (rc == 0 && ext2Length > total)
        rc = refuse("the image ends early");
    if (rc)
        clearRamdisk(out, written);

    if (window) {
        newtFormDestroy(form);
        newtPopWindow();
    }
    if (close(out) != 0 && rc == 0) {
        reason = std::strerror(errno);
        logLine("error writing to device: %s", reason.c_str());
        rc = 1;
    }
    if (rc && why)
        *why = reason;
    loaded->written = written;
    loaded->ext2 = ext2Length >= 0;
    return rc;
}

}  // namespace

int loadRamdiskImage(int imageFd, long size, const char *windowText, const char *ramdisk,
                     const ImageSource &source, std::string *why) {
    LoadedImage loaded;
    return copyImage(imageFd, size, windowText, ramdisk, source, why, &loaded);
}

namespace {

// loadRamdiskImage, then the RAM disk mounted read-only on `mountPoint`.
// One that does not mount is refused like a cut image: cleared, 1 with the
// reason in `why`.
int loadAndMountRamdisk(int imageFd, long size, const char *windowText, const char *ramdisk,
                        const char *mountPoint, const ImageSource &source, std::string *why) {
    LoadedImage loaded;
    std::string reason;
    if (copyImage(imageFd, size, windowText, ramdisk, source, &reason, &loaded)) {
        if (why)
            *why = reason;
        return 1;
    }
    if (mountDevice(ramdisk, mountPoint, "ext2", 1, 1) == 0)
        return 0;
    // The image came whole from outside (a server's file, a floppy) and
    // still holds no filesystem: as bad as a cut one, and as harmless.
    int error = errno;
    reason = loaded.ext2 ? std::string("the image cannot be mounted: ") + std::strerror(error)
                         : "the image is no ext2 filesystem";
    logLine("error mounting %s: %s", ramdisk, reason.c_str());
    std::string ignored;
    int out = openRamdisk(ramdisk, &ignored);
    if (out >= 0) {
        clearRamdisk(out, loaded.written);
        close(out);
    }
    if (why)
        *why = reason;
    return 1;
}

}  // namespace

int mountStageTwoRamdisk(int imageFd, long size, const ImageSource &source) {
    // The source's own second stage takes the place of supplemental disks an
    // earlier source loaded (the NFS source loads them after a failed mount
    // too): ram3 must be free for it. Disks that must stay (something of
    // them is in use) keep serving as the second stage, and their RAM disk
    // is not written over.
    if (!releaseSupplementalDisks()) {
        logLine("the supplemental disks stay the second stage; no ramdisk is loaded");
        return 0;
    }
    std::string why;
    int rc = loadAndMountRamdisk(imageFd, size, translateText("Loading second stage ramdisk..."),
                                 "ram3", "/tmp/image", source, &why);
    if (rc) {
        showErrorReason(translateText("Error loading ramdisk."), why);
        return rc;
    }
    makeLinks(stageTwoLinks);
    makeModulesLink(stageTwoModulesLink);
    stageTwoLoaded = true;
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
    // The step run again (Back, then on) finds the disk of its earlier pass.
    // While the card manager started then runs from it, that one stays and
    // serves.
    if (!releaseRamdisk("/tmp/pcmcia")) {
        logLine("keeping the PCMCIA ramdisk loaded before");
        close(fd);
        unmountFloppy("/tmp/floppy");
        return 0;
    }
    std::string why;
    int rc = loadAndMountRamdisk(fd, size, translateText("Loading PCMCIA Support"), "ram2",
                                 "/tmp/pcmcia", {}, &why);
    close(fd);
    unmountFloppy("/tmp/floppy");
    if (rc) {
        showErrorReason(translateText("Could not load PCMCIA ramdisk"), why);
        return 1;
    }
    makeLinks(pcmciaLinks);
    return 0;
}

namespace {

// One floppy image into its RAM disk, mounted on `ramdiskMountPoint`. A copy
// that failed or does not mount is never used: the floppy is asked for
// again. 0 or -1.
int loadFloppyImage(const char *image, const char *title, const char *prompt,
                    const char *windowText, const char *ramdisk, const char *ramdiskMountPoint) {
    for (;;) {
        long size;
        int fd = openFloppyImage("/tmp/image", image, title, prompt, &size);
        if (fd < 0)
            return -1;
        int rc = loadAndMountRamdisk(fd, size, translateText(windowText), ramdisk,
                                     ramdiskMountPoint, {}, nullptr);
        close(fd);
        unmountFloppy("/tmp/image");
        if (rc == 0)
            return 0;
        if (choiceWindow(translateText(title), translateText("Ok"), translateText("Cancel"), "%s",
                         translateText(prompt)) == 2)
            return -1;
    }
}

}  // namespace

int loadSupplementalDisks() {
    if (secondStageReady || testing)
        return 0;
    if (loadFloppyImage("stage2.img", "Supplemental Disk",
                        "I failed to mount the floppy. Please insert the Linux Quenrith "
                        "Supplementary Install disk, or choose Cancel to pick a different "
                        "installation process.",
                        "Loading Supplemental Disk...", "ram3", "/tmp/supp"))
        return -1;
    // Without its driver disk the supplemental disk is no second stage: it
    // is given back, so that the next try can load it again.
    if (choiceWindow(translateText("Driver Disk"), translateText("Ok"), translateText("Back"), "%s",
                     translateText("This install method requires a driver disk. Please remove "
                                   "the supplemental disk currently in your drive and replace it "
                                   "with the Linux Quenrith Modules disk.")) == 2 ||
        loadFloppyImage("modules.img", "Driver Disk",
                        "I failed to mount the floppy. Please insert the Linux Quenrith Module "
                        "disk, or choose Cancel to pick a different installation process.",
                        "Loading Driver Disk...", "ram4", "/tmp/modules")) {
        releaseRamdisk("/tmp/supp");
        return -1;
    }
    makeLinks(supplementalLinks);
    makeModulesLink(driverModulesLink);
    supplementalLoaded = true;
    secondStageReady = 1;
    return 0;
}

bool releaseSupplementalDisks() {
    if (!supplementalLoaded)
        return true;
    // The second stage runs from the supplemental disk: while something of
    // it is in use, both disks stay.
    if (!releaseRamdisk("/tmp/supp")) {
        logLine("keeping the supplemental disks loaded before");
        return false;
    }
    releaseRamdisk("/tmp/modules");
    logLine("gave back the supplemental disks");
    removeLinks(supplementalLinks, driverModulesLink);
    supplementalLoaded = false;
    secondStageReady = 0;
    return true;
}

void releaseSecondStage() {
    if (stageTwoLoaded && releaseRamdisk("/tmp/image")) {
        logLine("gave back the second stage ramdisk");
        removeLinks(stageTwoLinks, stageTwoModulesLink);
        stageTwoLoaded = false;
        secondStageReady = 0;
    }
    releaseSupplementalDisks();
}

namespace {

// What the hand-over's exec needs, not only a name that can be read: a
// second stage that is only readable, a directory or a script without its
// interpreter fails there, and the installer had nothing left to do.
bool secondStageProgramFound(std::string *why) {
    std::string reason;
    if (programCanRun(secondStageProgram, &reason))
        return true;
    if (why)
        *why = reason;
    return false;
}

}  // namespace

bool secondStageReachable(std::string *why) { return testing || secondStageProgramFound(why); }

int ensureStageTwoPresent() {
    if (secondStageProgramFound(nullptr)) {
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
