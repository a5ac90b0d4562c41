// The filesystem table of the target system: its entries, mounting them all
// under /mnt and unmounting them again, formatting, and /mnt/etc/fstab.
#pragma once

#include "disks/partinfo.h"

#include <newt.h>

struct FstabEntry {
    char *device;  // for NFS: server, a colon and the path
    char *nfsServer;
    char *nfsPath;
    char *mountPoint;
    int size;
    int reserved;
    int type;  // PartitionTypeFlags
    int isMounted;
    int doFormat;
};

struct Fstab {
    FstabEntry *entries;
    int count;
};

void initFstabEntry(FstabEntry *entry);
int addFstabEntry(Fstab *fstab, const char *device, const char *nfsServer, const char *nfsPath,
                  const char *mountPoint, int size, int reserved, int type, int isMounted,
                  int doFormat);
void sortFstab(Fstab *fstab);
Fstab copyFstab(Fstab *fstab);
void freeFstabEntry(FstabEntry *entry);
void freeFstab(Fstab *fstab);
char *copyOrNull(const char *text);
char *replaceString(char *old, const char *text);

int mountFstab(Fstab *fstab);
int umountFstab(Fstab *fstab);
int writeFstab(Fstab *fstab);
int checkMountPoint(int type, const char *mountPoint);

int editNetworkMountPoint(FstabEntry *entry);
int formatPartitionsDialog(Fstab *fstab);
int formatPartitions(Fstab *fstab);
int formatExt2Partition(const char *device);

// The list of partitions whose type flags meet `typeMask` (and that `filter`
// accepts), for a form.
void partitionListbox(PartitionInfo *parts, int count, int typeMask,
                      int (*filter)(PartitionInfo *part), int maxHeight, newtComponent *listbox,
                      newtGrid *grid, int *numShown);

// The leave callback of an NFS server entry: "server:/path" typed into the
// server entry while the path entry is empty fills both (and an empty mount
// point takes the path).
struct NfsEntryFields {
    newtComponent server;
    newtComponent mountPoint;  // or null
    newtComponent path;
};
void splitServerPath(newtComponent component, void *data);
