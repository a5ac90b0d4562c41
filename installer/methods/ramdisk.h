// RAM-disk images and extra floppies: compressed ext2 images copied into RAM
// disks with a progress window, mounted, and linked into the running root.
#pragma once

#include <functional>
#include <string>

// Set once the second stage's programs are reachable.
extern int secondStageReady;
// The second stage the installer hands over to.
extern const char *const secondStageProgram;

// What an image's source knows of its end beyond the image itself.
struct ImageSource {
    // The bytes the descriptor must give when its server stated a number,
    // else -1: an image not compressed that ends before it is cut short.
    long length = -1;
    // Asked once the image has ended: false, with the reason, when the
    // source reports the transfer failed (an FTP server's final reply).
    std::function<bool(std::string *why)> ended;
};

// Copies the image open on `imageFd` (gzip-compressed or not; its size in
// bytes as read, or 0 when unknown) into the RAM disk `ramdisk` ("ram3");
// with `windowText` a "Loading" window shows it. 0, or 1 with the reason in
// `why`. An image that is empty, cut short (its gzip stream, the length its
// source stated, or its ext2 filesystem's own size says so) or reported
// failed by its source is refused, and what it had written is cleared, so
// that nothing of it can be mounted later.
int loadRamdiskImage(int imageFd, long size, const char *windowText, const char *ramdisk,
                     const ImageSource &source = {}, std::string *why = nullptr);
// The tree's second-stage image into ram3, mounted on /tmp/image and
// linked; 0 or 1 (after the window that says why). An image that loads
// but does not mount (a server's page in its place) is refused as a cut
// one is, its RAM disk cleared.
int mountStageTwoRamdisk(int imageFd, long size, const ImageSource &source = {});
// The PCMCIA support floppy: 0, 1 (its image did not load or mount) or
// -1 (Cancel).
int loadPcmciaDisk();
// The supplemental and driver floppies: 0 or -1. A floppy whose image
// does not load or mount is asked for again.
int loadSupplementalDisks();
// Gives back the supplemental and driver disks loadSupplementalDisks loaded
// (unmounted, their links removed; the second stage is then no longer
// ready), so that a source can load or link its own second stage in their
// place. True when none is loaded any more; false while one is in use.
bool releaseSupplementalDisks();
// Gives back the second stage that was loaded (the tree's RAM disk on
// /tmp/image, the supplemental and driver disks): unmounted, their links
// removed, no longer ready. What is in use stays.
void releaseSecondStage();
// Removes the symbolic link `link` while it still points to `target`: a
// link made since for something else stays.
void removeLinkTo(const std::string &link, const std::string &target);
// Makes sure the second stage is reachable, asking for the supplemental
// floppies when it is not: 0 or -1 (Back).
int ensureStageTwoPresent();
// Whether there is a second stage to hand over to: /usr/bin/secundor a
// program an exec can start (programCanRun), through the links of a RAM
// disk, the supplemental disks or the tree's tools (a disk or tree without
// it is none); else the reason in `why`. Always in test mode, which loads
// and links nothing and starts no second stage.
bool secondStageReachable(std::string *why = nullptr);
