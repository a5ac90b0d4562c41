// Disk ioctls (IDE tuning, geometry, partition re-read) behind one thin
// layer. With the environment variable QN_DISKIO_RECORD naming a file,
// nothing reaches a disk: the drives are simulated and every call is
// appended to that file as a text line. QN_DISKIO_DRIVES lists the simulated
// drives as "major:minor" words separated by commas; a drive written with a
// trailing "!" opens but answers no drive command. A node of any other
// device fails to open with ENXIO, as a missing drive does.
#pragma once

namespace qndiskio {

// The device a disk name stands for when the environment variable
// QN_DISKIO_MAP maps it ("hda5=/dev/loop3,hdc=/dev/loop4": each name to an
// existing block device), so that tests in a private root reach disk images
// through the installer's own device names. False for names it does not map.
bool mappedDevice(const char *deviceName, unsigned *major, unsigned *minor);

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

}  // namespace qndiskio
