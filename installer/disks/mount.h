// Mounting the filesystems the installer needs, and the directories they
// go on.
#pragma once

int mountDevice(const char *device, const char *mountPoint, const char *type, int readOnly,
                int quiet);
int makeDirectoryPath(const char *path);
int makeDirectory(const char *path);

// The NFS mount client (the network component's): 0, 32 (failure) or 256
// (gone to the background); `mountData` then points at the mount record.
int nfsmount(const char *spec, const char *node, int *flags, char **extraOptions,
             char **mountData, int runningInBackground);
// The text for the last nfsmount failure.
const char *nfsErrorText();
// Closes the last nfsmount's NFS socket once mount(2) has returned: the
// kernel keeps its own reference, and a retry needs a reserved port again.
void nfsMountFinished();
