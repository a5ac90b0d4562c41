// The NFS mount client: "host:dir" and an option text in, the kernel's NFS
// mount record out (an open socket to the server's NFS service, the
// directory's file handle from the MOUNT service and the mount parameters).
// nfsmount and nfsErrorText are declared with mountDevice, their caller, in
// disks/mount.h.
#pragma once

#include "disks/mount.h"

#include <netinet/in.h>

#include <string>

// The Linux 2.2 kernel's NFS mount record (integers 32-bit).
struct NfsMountData {
    int version;
    int fd;
    char root[32];  // NFS version 2 file handle
    int flags;
    int rsize;
    int wsize;
    int timeo;
    int retrans;
    int acregmin;
    int acregmax;
    int acdirmin;
    int acdirmax;
    sockaddr_in addr;
    char hostname[256];
    int namlen;
    unsigned int bsize;
};

enum {
    NFS_MOUNT_SOFT = 0x0001,
    NFS_MOUNT_INTR = 0x0002,
    NFS_MOUNT_POSIX = 0x0008,
    NFS_MOUNT_NOCTO = 0x0010,
    NFS_MOUNT_NOAC = 0x0020,
    NFS_MOUNT_TCP = 0x0040,
    NFS_MOUNT_NONLM = 0x0200,
};

// nfsMountError values besides a server's NFS status.
enum {
    NFS_ERROR_CONNECT = -50,
    NFS_ERROR_RESOLVE = -51,
};

// The mount flags' remount bit: nfsmount then only rebuilds the record.
const int NFS_REMOUNT_FLAG = 0x20;

// The settings of one mount besides those the kernel's record carries.
struct NfsMountSettings {
    int retry = 10000;  // minutes a background mount keeps trying
    int port = 0;       // NFS port; 0 asks the portmapper
    int mountport = 0;  // MOUNT port; 0 asks the portmapper
    std::string mounthost;
    int mountprog = 100005;
    int mountvers = 1;
    int nfsprog = 100003;
    int nfsvers = 2;
    int bg = 0;
    int tcp = 0;
    int soft = 0;
    int intr = 0;
    int posix = 0;
    int nocto = 0;
    int noac = 0;
};

// The record's defaults for nfsMountDataVersion.
void setNfsMountDefaults(NfsMountData *data);
// One option text ("name=value" and bare words, split at ","): into the
// record and the settings; unknown options are reported on standard output.
void parseNfsMountOptions(const char *options, NfsMountData *data, NfsMountSettings *settings);

extern int nfsMountError;
extern int nfsMountDataVersion;
// The release kernelReleaseCode reads instead of the running kernel's when
// set (tests).
extern const char *nfsKernelRelease;

// The system error text of the same meaning as an NFS status.
const char *nfsStatusText(int status);
// Sets nfsMountDataVersion from the kernel release and gives its code.
int selectNfsMountVersion();
// The running kernel's release as first*65536 + second*256 + third; 0 when
// it cannot be read.
int kernelReleaseCode();
int kernelReleaseCodeOf(const char *release);

// Heap copies that end the program when memory runs out.
char *xstrdup(const char *text);
char *xstrndup(const char *text, int length);
[[noreturn]] void fatal_exit(int status, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
