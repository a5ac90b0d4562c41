// RAM-disk images and extra floppies: compressed ext2 images copied into RAM
// disks with a progress window, mounted, and linked into the running root.
#pragma once

// Set once the second stage's programs are reachable.
extern int secondStageReady;

// Copies the gzip-compressed image open on `imageFd` (its compressed size in
// bytes, or 0 when unknown) into the RAM disk `ramdisk` ("ram3"); with
// `windowText` a "Loading" window shows it. `streamLength` is the number of
// bytes the descriptor must give when its server stated one (-1: unknown);
// an image not compressed that ends before it fails. 0 or 1.
int loadRamdiskImage(int imageFd, long size, const char *windowText, const char *ramdisk,
                     long streamLength = -1);
// The tree's second-stage image into ram3, mounted on /tmp/image and
// linked; 0 or 1. Ends the program when the loaded RAM disk cannot be
// mounted.
int mountStageTwoRamdisk(int imageFd, long size, long streamLength = -1);
// The PCMCIA support floppy: 0, 1 or -1 (Cancel).
int loadPcmciaDisk();
// The supplemental and driver floppies: 0 or -1.
int loadSupplementalDisks();
// Makes sure the second stage is reachable, asking for the supplemental
// floppies when it is not: 0 or -1 (Back).
int ensureStageTwoPresent();
