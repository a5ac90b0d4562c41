// The MOUNT protocol, version 1 (program 100005), as NFS version 2 servers
// speak it: its types and our XDR routines for them.
#pragma once

#include <rpc/rpc.h>

enum {
    MOUNTPROG = 100005,
    MOUNTVERS = 1,
    MOUNTPROC_NULL = 0,
    MOUNTPROC_MNT = 1,
    MOUNTPROC_DUMP = 2,
    MOUNTPROC_UMNT = 3,
    MOUNTPROC_UMNTALL = 4,
    MOUNTPROC_EXPORT = 5,
};

// FHSIZE is an exact length, sent without a count. The other two are upper limits for xdr_string,
// which fails on a longer text.
enum {
    FHSIZE = 32,
    MNTPATHLEN = 1024,
    MNTNAMLEN = 255,
};

typedef char fhandle[FHSIZE];
typedef char *dirpath;
typedef char *name;

// Set the status before encoding, since it decides whether the handle follows. After decoding a
// non-zero status the handle is left untouched.
struct fhstatus {
    u_int fhs_status;
    fhandle fhs_fhandle;  // only when the status is 0
};

struct mountbody;
typedef mountbody *mountlist;
// Start a decode with a null list head: XDR allocates nodes only for null pointers. Release the
// result with an XDR_FREE pass.
struct mountbody {
    name ml_hostname;
    dirpath ml_directory;
    mountlist ml_next;
};

struct groupnode;
typedef groupnode *groups;
struct groupnode {
    name gr_name;
    groups gr_next;
};

struct exportnode;
typedef exportnode *exports;
// Each export owns its group list, which is freed along with the node.
struct exportnode {
    dirpath ex_dir;
    groups ex_groups;
    exports ex_next;
};

bool_t xdr_fhandle(XDR *xdrs, fhandle object);
bool_t xdr_fhstatus(XDR *xdrs, fhstatus *object);
bool_t xdr_dirpath(XDR *xdrs, dirpath *object);
bool_t xdr_name(XDR *xdrs, name *object);
bool_t xdr_mountlist(XDR *xdrs, mountlist *object);
bool_t xdr_mountbody(XDR *xdrs, mountbody *object);
bool_t xdr_groups(XDR *xdrs, groups *object);
bool_t xdr_groupnode(XDR *xdrs, groupnode *object);
bool_t xdr_exports(XDR *xdrs, exports *object);
bool_t xdr_exportnode(XDR *xdrs, exportnode *object);
