// A small MOUNT version 1 server for the NFS mount client's tests, on the
// Sun RPC library (libtirpc) and registered with the machine's portmapper.
//
//   mountd-standin --log FILE --ready FILE [--tcp-only | --udp-only]
//                  [--nfs-port PORT]
//
// MNT answers by directory: "/export/dist" and "/kickstart" status 0 with a
// handle that spells "QUENRITH:" and the directory, "/denied" 13 (EACCES),
// "/stale" 70, "/odd" 99 (no status of the protocol), anything else 2
// (ENOENT). EXPORT and DUMP answer two-entry lists. Each MNT is logged as
// "MNT <dir> from-port=<port> auth=<flavour> uid=<uid> machine=<name>".
// --nfs-port also registers the NFS program (100003, version 2) at PORT
// with the portmapper, so that the client finds its NFS port there.
#include "net/mountprot.h"

#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>

#include <netinet/in.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Set by main before a transport exists, because answerMount writes to it unchecked; it stays open
// until the process ends.
FILE *logFile;

struct Export {
    const char *directory;
    u_int status;
};
// Paths must match exactly. One that is not listed keeps the 2 that answerMount puts in the reply
// before its search.
const Export exportTable[] = {
    {"/export/dist", 0}, {"/kickstart", 0}, {"/denied", 13}, {"/stale", 70}, {"/odd", 99},
};

// Logs the call before it answers, so a client that has its reply can already find the line in the
// log.
void answerMount(SVCXPRT *transport, svc_req *request) {
    char *path = nullptr;
    // The null start makes the XDR decoder allocate the string; svc_freeargs below releases it
    // after its last use.
    if (!svc_getargs(transport, reinterpret_cast<xdrproc_t>(xdr_dirpath),
                     reinterpret_cast<caddr_t>(&path))) {
        svcerr_decode(transport);
        return;
    }
    const netbuf *callerAddress = svc_getrpccaller(transport);
    sockaddr_in caller;
    std::memset(&caller, 0, sizeof caller);
    // A missing or short address leaves the zeroed record as it is, and the log then shows
    // from-port=0.
    if (callerAddress && callerAddress->len >= sizeof caller)
        std::memcpy(&caller, callerAddress->buf, sizeof caller);
    std::string auth = "none", uid = "-", machine = "-";
    // The decoded credentials have this layout for AUTH_UNIX alone; with another flavour the log
    // keeps "none" and the dashes.
    if (request->rq_cred.oa_flavor == AUTH_UNIX) {
        auto *creds = reinterpret_cast<authunix_parms *>(request->rq_clntcred);
        auth = "unix";
        uid = std::to_string(creds->aup_uid);
        machine = creds->aup_machname ? creds->aup_machname : "";
    }
    std::fprintf(logFile, "MNT %s from-port=%u auth=%s uid=%s machine=%s\n", path,
                 ntohs(caller.sin_port), auth.c_str(), uid.c_str(), machine.c_str());
    std::fflush(logFile);

    fhstatus reply;
    std::memset(&reply, 0, sizeof reply);
    reply.fhs_status = 2;
    for (const Export &e : exportTable)
        if (std::strcmp(path, e.directory) == 0)
            reply.fhs_status = e.status;
    // The memset pads the handle with zeros, so a directory gives the same handle each time:
    // "QUENRITH:/export/dist" is 21 characters, then zeros.
    if (reply.fhs_status == 0)
        std::snprintf(reply.fhs_fhandle, sizeof reply.fhs_fhandle, "QUENRITH:%s", path);
    svc_sendreply(transport, reinterpret_cast<xdrproc_t>(xdr_fhstatus),
                  reinterpret_cast<caddr_t>(&reply));
    svc_freeargs(transport, reinterpret_cast<xdrproc_t>(xdr_dirpath),
                 reinterpret_cast<caddr_t>(&path));
}

// The lists can live on the stack because svc_sendreply encodes them before it returns. The names
// are arrays, not literals, since the nodes hold plain char pointers.
void answerLists(SVCXPRT *transport, u_long procedure) {
    char everyone[] = "everyone", lab[] = "lab", dist[] = "/export/dist", ks[] = "/kickstart";
    char client[] = "client.lab.test";
    if (procedure == MOUNTPROC_EXPORT) {
        // Built from the tail, so that each node can point at the next. /export/dist lists two
        // groups, /kickstart has none.
        groupnode second = {lab, nullptr}, first = {everyone, &second};
        exportnode kickstart = {ks, nullptr, nullptr}, distribution = {dist, &first, &kickstart};
        exports list = &distribution;
        svc_sendreply(transport, reinterpret_cast<xdrproc_t>(xdr_exports),
                      reinterpret_cast<caddr_t>(&list));
    } else {
        mountbody second = {client, ks, nullptr}, first = {client, dist, &second};
        mountlist list = &first;
        svc_sendreply(transport, reinterpret_cast<xdrproc_t>(xdr_mountlist),
                      reinterpret_cast<caddr_t>(&list));
    }
}

// Serves UDP and TCP alike. A procedure without a case, such as unmounting, gets the RPC error for
// an unknown procedure.
void dispatch(svc_req *request, SVCXPRT *transport) {
    switch (request->rq_proc) {
    case MOUNTPROC_NULL:
        svc_sendreply(transport, reinterpret_cast<xdrproc_t>(xdr_void), nullptr);
        break;
    case MOUNTPROC_MNT:
        answerMount(transport, request);
        break;
    case MOUNTPROC_EXPORT:
    case MOUNTPROC_DUMP:
        answerLists(transport, request->rq_proc);
        break;
    default:
        svcerr_noproc(transport);
    }
}

// Takes the ports out of the portmapper, so that later clients are not sent to a dead server.
// _exit flushes no stdio buffer, which is why answerMount flushes each line itself.
void unregister(int) {
    pmap_unset(MOUNTPROG, MOUNTVERS);
    pmap_unset(100003, 2);
    _exit(0);
}

}  // namespace

int main(int argc, char **argv) {
    const char *logPath = nullptr, *readyPath = nullptr;
    bool tcp = true, udp = true;
    int nfsPort = 0;
    for (int i = 1; i < argc; i++) {
        std::string option = argv[i];
        // An option with a value matches only when another argument follows: a trailing "--log"
        // falls through to the bad argument message and exit status 2.
        if (option == "--log" && i + 1 < argc)
            logPath = argv[++i];
        else if (option == "--ready" && i + 1 < argc)
            readyPath = argv[++i];
        else if (option == "--tcp-only")
            udp = false;
        else if (option == "--udp-only")
            tcp = false;
        else if (option == "--nfs-port" && i + 1 < argc)
            nfsPort = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "mountd-standin: bad argument %s\n", argv[i]);
            return 2;
        }
    }
    if (!logPath || !readyPath) {
        std::fprintf(stderr, "usage: mountd-standin --log FILE --ready FILE [options]\n");
        return 2;
    }
    logFile = std::fopen(logPath, "a");
    if (!logFile)
        return 1;

    // Entries left by a run that ended without unregister would make the registrations below fail.
    pmap_unset(MOUNTPROG, MOUNTVERS);
    if (udp) {
        // RPC_ANYSOCK leaves the port to the system; clients learn it from the portmapper, where
        // svc_register enters it.
        SVCXPRT *transport = svcudp_create(RPC_ANYSOCK);
        if (!transport || !svc_register(transport, MOUNTPROG, MOUNTVERS, dispatch, IPPROTO_UDP)) {
            std::fprintf(stderr, "mountd-standin: cannot register MOUNT over UDP\n");
            return 1;
        }
    }
    if (tcp) {
        SVCXPRT *transport = svctcp_create(RPC_ANYSOCK, 0, 0);
        if (!transport || !svc_register(transport, MOUNTPROG, MOUNTVERS, dispatch, IPPROTO_TCP)) {
            std::fprintf(stderr, "mountd-standin: cannot register MOUNT over TCP\n");
            return 1;
        }
    }
    // Only the portmapper entries are made; no NFS request is answered here.
    if (nfsPort && (!pmap_set(100003, 2, IPPROTO_UDP, static_cast<u_short>(nfsPort)) ||
                    !pmap_set(100003, 2, IPPROTO_TCP, static_cast<u_short>(nfsPort)))) {
        std::fprintf(stderr, "mountd-standin: cannot register the NFS port\n");
        return 1;
    }
    signal(SIGTERM, unregister);
    signal(SIGINT, unregister);

    // Written after the registrations, so whoever waits for this file can look up the ports at
    // once. Calls that arrive before svc_run wait in the sockets.
    FILE *ready = std::fopen(readyPath, "w");
    if (!ready)
        return 1;
    std::fclose(ready);
    // The normal way out is a signal and unregister, so a return from svc_run counts as a failure.
    svc_run();
    return 1;
}
