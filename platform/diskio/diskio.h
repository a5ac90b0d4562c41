// Disk ioctls (IDE tuning, geometry, partition re-read) and sector reads and
// writes behind one thin layer. With the environment variable QN_DISKIO_RECORD naming a file,
// nothing reaches a disk: the drives are simulated and every call is
// appended to that file as a text line. QN_DISKIO_DRIVES lists the simulated
// drives as "major:minor" words separated by commas; a drive written with a
// trailing "!" opens but answers no drive command. A node of any other
// device fails to open with ENXIO, as a missing drive does.
#pragma once

namespace qndiskio {

// QN_DISKIO_MAP maps the installer's disk names to stand-ins, so that tests
// reach disk images through the installer's own device names:
//   "hda=/dev/loop3@255/63,hda1=/dev/loop4,hdb=/tmp/disk.img@16/63/80"
// A name mapped to a block device gets nodes of that device (mappedDevice);
// a loop device has no geometry of its own, so the geometry after "@"
// (heads/sectors[/cylinders]) answers HDIO_GETGEO on it instead. A name mapped
// to a regular file makes that file the disk: opening any path that ends in
// "/" and the name opens the image (no node is needed, so test mode and
// tests without root read images too); its geometry is the stated one, else
// 255 heads and 63 sectors, its cylinders counted from its size; re-reading
// its partitions is a no-op that succeeds.

// The block device a disk name stands for; false for names it does not map
// to a block device.
bool mappedDevice(const char *deviceName, unsigned *major, unsigned *minor);
// True when the name is mapped to an image file.
bool mappedImage(const char *deviceName);

// Opens a disk node; in recording mode a descriptor on "/dev/null" for the
// simulated drive the node names.
int open(const char *path, int flags);
int close(int fd);

// HDIO_DRIVE_CMD. `args` is {command, sector number, feature, sector count};
// null sends the empty command that only asks whether the drive answers.
int driveCommand(int fd, const unsigned char *args);
int set32BitIo(int fd, unsigned long value);        // HDIO_SET_32BIT
int setMultipleCount(int fd, unsigned long count);  // HDIO_SET_MULTCOUNT
int setDma(int fd, unsigned long on);                // HDIO_SET_DMA

struct Geometry {
    unsigned char heads;
    unsigned char sectors;
    unsigned short cylinders;
    unsigned long start;
};
int getGeometry(int fd, Geometry *geometry);  // HDIO_GETGEO
int rereadPartitions(int fd);                 // BLKRRPART

// Whole transfers at a byte offset: 0, or -1 with errno set (EIO for a short
// read or write).
int readAt(int fd, unsigned long long offset, void *buffer, unsigned long length);
int writeAt(int fd, unsigned long long offset, const void *buffer, unsigned long length);
// Flushes what was written to the disk.
int flush(int fd);

}  // namespace qndiskio
