// The NFS mount client: parses "host:dir" and the options, asks the server's
// MOUNT service for the directory's file handle (TCP, then UDP, through the
// portmapper, from a reserved port with Unix credentials), opens the socket
// to its NFS service and fills the kernel's mount record.
#include "net/nfsmount.h"

#include "core/log.h"
#include "core/runner.h"
#include "net/dns.h"
#include "net/mountprot.h"
#include "net/netaddress.h"

#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

// 0 while no code applies, an NFS_ERROR_ constant when the server cannot be resolved or reached,
// or else the status from the server's MOUNT reply. nfsmount clears it at its start; nfsErrorText
// puts it into words.
int nfsMountError;
// Layout version of the mount record. selectNfsMountVersion makes it 1 or 3 by the kernel release;
// the defaults, the option parser and the flags depend on it.
int nfsMountDataVersion = 3;
// When set, this text takes the place of uname's release in kernelReleaseCode and so decides the
// record version.
const char *nfsKernelRelease;

namespace {

// What nfsmount gives other than 0: 32 for a failure, 256 for a mount that is left to be tried in
// the background.
const int nfsMountFailed = 32;
const int nfsMountInBackground = 256;
// A spec of this length is already refused; 1023 characters still pass.
const size_t longestSpec = 1024;
// Limit for the old options and the dotted address together, not counting the comma and "addr="
// that join them.
const size_t longestOptions = 1013;
const int defaultNfsPort = 2049;
// openNfsSocket connects for releases up to and including this one. An unknown release, code 0, is
// not connected.
const int firstConnectedRelease = 0x01030a;  // 1.3.10: the socket is connected
const int firstVersion3Release = 0x020120;   // 2.1.32

// The one record of the whole process. nfsmount hands out a pointer to it, and the next call
// closes its socket and overwrites it, so one mount has to be finished before another is prepared.
NfsMountData mountData = {};
// The host of the last mount that went to the background.
std::string backgroundHost;
// Why the last mount failed when no code says it (see nfsErrorText).
std::string localFailure;

// Text that does not start with a number gives 0. Too large a number is held at the limit:
// 99999999999 becomes 2147483647 and does not wrap around.
int optionValue(const char *text) {
    long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// A failure with no code of its own: printed or logged by the caller, kept
// for nfsErrorText.
int failLocally(const std::string &why) {
    localFailure = why;
    return nfsMountFailed;
}

// perror, remembered.
int failCall(const char *call) {
    // The text is built before anything is printed, as printing may change errno. For the same
    // reason callers come here before they close their socket.
    std::string why = std::string(call) + ": " + std::strerror(errno);
    std::fprintf(stderr, "%s\n", why.c_str());
    return failLocally(why);
}

// The RPC library's messages can end in a line end, which would show up in the middle of what
// nfsErrorText gives.
std::string withoutLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// A server name or dotted address; false (logged) when it cannot be found.
bool resolveHost(const char *host, in_addr *address) {
    // Dotted text is tried first, so a plain address needs no name server.
    if (parseDotted(host, address) || lookupAddress(host, address) == 0)
        return true;
    logLine("mount: can't get address for %s", host);
    nfsMountError = NFS_ERROR_RESOLVE;
    return false;
}

// Clears the caller's pointer, so a second release does nothing; nfsmount counts on that after its
// loop. The credentials are destroyed separately because clnt_destroy() does not free them.
void releaseClient(CLIENT **client) {
    if (!*client)
        return;
    if ((*client)->cl_auth)
        auth_destroy((*client)->cl_auth);
    (*client)->cl_auth = nullptr;
    clnt_destroy(*client);
    *client = nullptr;
}

// A MOUNT client over TCP, else over UDP; null when neither can be made.
// A signal (the screen's resize) cannot end the library's connects, its
// portmapper questions or its calls early: it holds every signal while it
// connects and while a call waits, for its own time-outs.
CLIENT *mountClient(sockaddr_in *server, const NfsMountSettings &settings) {
    // Over UDP an unanswered request is sent again every 3 seconds, within the total time that
    // clnt_call is given.
    const timeval retransmit = {3, 0};
    // Port 0 makes the library ask the server's portmapper; a mountport option saves that
    // question.
    server->sin_port = htons(static_cast<uint16_t>(settings.mountport));
    int socket = RPC_ANYSOCK;
    CLIENT *client = clnttcp_create(server, settings.mountprog, settings.mountvers, &socket, 0, 0);
    if (client)
        return client;
    // A portmapper answer for TCP may have filled in the port.
    server->sin_port = htons(static_cast<uint16_t>(settings.mountport));
    // The TCP attempt may have left a descriptor number here. RPC_ANYSOCK has the library open a
    // new socket, which clnt_destroy() then closes.
    socket = RPC_ANYSOCK;
    return clntudp_create(server, settings.mountprog, settings.mountvers, retransmit, &socket);
}

// Tells a refused connection, after which a background mount may try again, from the failures that
// end the mount at once. re_errno is looked at only for the three statuses that come from a system
// call.
bool connectionRefused(CLIENT *client, clnt_stat status) {
    if (status != RPC_CANTSEND && status != RPC_CANTRECV && status != RPC_SYSTEMERROR)
        return false;
    rpc_err error;
    clnt_geterr(client, &error);
    return error.re_errno == ECONNREFUSED;
}

// Any failure of stat counts as missing, also a parent directory that may not be searched.
bool mountPointMissing(const char *node) {
    struct stat st;
    return stat(node, &st) != 0;
}

// Opens the NFS socket on a reserved port and fills the record from the
// file handle; 0 or nfsMountFailed.
int openNfsSocket(const char *host, const sockaddr_in &server, const fhstatus &status,
                  const NfsMountSettings &settings) {
    if (settings.tcp && nfsMountDataVersion == 1) {
        std::printf("NFS over TCP is not supported.\n");
        return failLocally("NFS over TCP is not supported.");
    }
    int protocol = settings.tcp ? IPPROTO_TCP : IPPROTO_UDP;
    int fd = socket(AF_INET, settings.tcp ? SOCK_STREAM : SOCK_DGRAM, protocol);
    if (fd < 0)
        return failCall("nfs socket");
    // NFS servers commonly refuse requests from ports of 1024 and above. Binding a lower one needs
    // root, and bindresvport looks for a free one.
    if (bindresvport(fd, nullptr) < 0) {
        int rc = failCall("nfs bindresvport");
        close(fd);
        return rc;
    }
    sockaddr_in address = server;
    int port = settings.port;
    // A port option wins. Without one the portmapper is asked, and its 0, for no entry or no
    // answer, becomes 2049. The question goes out with a copy of the address, because pmap_getport
    // changes the port in the one it is given.
    if (port == 0) {
        sockaddr_in portmapper = server;
        port = pmap_getport(&portmapper, settings.nfsprog, settings.nfsvers, protocol);
        if (port == 0)
            port = defaultNfsPort;
    }
    address.sin_port = htons(static_cast<uint16_t>(port));
    int release = kernelReleaseCode();
    if (release && release <= firstConnectedRelease &&
        connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) < 0) {
        int rc = failCall("nfs connect");
        close(fd);
        return rc;
    }
    // From here on the record holds the socket. It stays open on success so that it can be given
    // to the kernel, until nfsMountFinished closes it.
    mountData.fd = fd;
    std::memcpy(mountData.root, status.fhs_fhandle, sizeof mountData.root);
    mountData.addr = address;
    // The record holds 255 characters of the name and its end.
    std::strncpy(mountData.hostname, host, sizeof mountData.hostname - 1);
    mountData.hostname[sizeof mountData.hostname - 1] = '\0';
    logLine("data.addr = %s", dottedText(address.sin_addr).c_str());
    logLine("data.hostname = %s", mountData.hostname);
    return 0;
}

}  // namespace

// Null gives null. Running out of memory ends the process, so callers need not test for it.
char *xstrdup(const char *text) {
    if (!text)
        return nullptr;
    char *copy = strdup(text);
    if (!copy)
        fatal_exit(2, "not enough memory");
    return copy;
}

char *xstrndup(const char *text, int length) {
    if (!text)
        fatal_exit(4, "bug in xstrndup call");
    // A negative length counts as 0 and gives an empty string. strnlen reads no further than the
    // length, so the text may lack an end within it: "server" with 3 gives "ser".
    size_t size = strnlen(text, length < 0 ? 0 : static_cast<size_t>(length));
    char *copy = static_cast<char *>(std::malloc(size + 1));
    if (!copy)
        fatal_exit(1, "Out of memory");
    std::memcpy(copy, text, size);
    copy[size] = '\0';
    return copy;
}

// Does not return. exit() still runs the registered exit handlers and flushes the streams.
void fatal_exit(int status, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::exit(status);
}

// Packs the first three numbers into one comparable code and ignores what follows: "2.4.18-3"
// gives 2 * 65536 + 4 * 256 + 18 = 132114. Fewer than three numbers give 0, which callers take as
// unknown.
int kernelReleaseCodeOf(const char *release) {
    int parts[3];
    const char *at = release;
    for (int i = 0; i < 3; i++) {
        if (i > 0 && *at++ != '.')
            return 0;
        if (*at < '0' || *at > '9')
            return 0;
        // Parts are held to a byte, as the code packs them.
        long value = 0;
        // All digits are stepped over, but none is added once the value has reached 255, so a long
        // run cannot overflow: 2560 goes 2, 25, 256 and is cut to 255 below.
        for (; *at >= '0' && *at <= '9'; at++)
            if (value < 255)
                value = value * 10 + (*at - '0');
        parts[i] = static_cast<int>(value > 255 ? 255 : value);
    }
    return parts[0] * 65536 + parts[1] * 256 + parts[2];
}

int kernelReleaseCode() {
    if (nfsKernelRelease)
        return kernelReleaseCodeOf(nfsKernelRelease);
    utsname name;
    if (uname(&name) != 0)
        return 0;
    return kernelReleaseCodeOf(name.release);
}

int selectNfsMountVersion() {
    int code = kernelReleaseCode();
    // An unknown release leaves the version as it is. 2.0.36 gives 131108, below the 131360 of
    // 2.1.32, and so version 1; 2.2.0 gives 131584 and version 3.
    if (code)
        nfsMountDataVersion = code < firstVersion3Release ? 1 : 3;
    return code;
}

// The protocol has its own numbers, which differ in part from the system's: 63 means a name too
// long, while Linux has 36 for ENAMETOOLONG. Hence the table and no direct strerror(status).
const char *nfsStatusText(int status) {
    static const struct {
        int status;
        int error;
    } meanings[] = {
        {0, 0},         {1, EPERM},        {2, ENOENT},   {5, EIO},        {6, ENXIO},
        {13, EACCES},   {17, EEXIST},      {19, ENODEV},  {20, ENOTDIR},   {21, EISDIR},
        {27, EFBIG},    {28, ENOSPC},      {30, EROFS},   {63, ENAMETOOLONG}, {66, ENOTEMPTY},
        {69, EDQUOT},   {70, ESTALE},      {71, EREMOTE},
    };
    for (const auto &meaning : meanings)
        if (meaning.status == status)
            return std::strerror(meaning.error);
    // Static so that the text outlives the call; the next unknown status overwrites it.
    static char unknown[64];
    std::snprintf(unknown, sizeof unknown, "unknown nfs status return value: %d", status);
    return unknown;
}

const char *nfsErrorText() {
    switch (nfsMountError) {
    case NFS_ERROR_CONNECT:
        return "Unable to connect to server";
    case NFS_ERROR_RESOLVE:
        return "Unable to resolve hostname";
    case 0:
        // The pointer leads into localFailure, so the text is good until the next nfsmount call
        // clears or replaces it.
        return localFailure.empty() ? "Unable to prepare the mount" : localFailure.c_str();
    default:
        return nfsStatusText(nfsMountError);
    }
}

void nfsMountFinished() {
    // Before the first mount the record is all zeros, and the test for more than 0 keeps that from
    // closing standard input. The -1 afterwards makes a second call harmless.
    if (mountData.fd > 0)
        close(mountData.fd);
    mountData.fd = -1;
}

// timeo stays 0, which nfsmount later takes as not given. The version must be chosen before, since
// namlen is filled only from version 2 on.
void setNfsMountDefaults(NfsMountData *data) {
    std::memset(data, 0, sizeof *data);
    data->fd = -1;
    data->retrans = 3;
    data->acregmin = 3;
    data->acregmax = 60;
    data->acdirmin = 30;
    data->acdirmax = 60;
    if (nfsMountDataVersion >= 2)
        data->namlen = 255;
}

// Each option goes straight to its field, so a later one wins: "soft,hard" ends with soft at 0. An
// unknown option is printed and passed over; parsing itself has no failure.
void parseNfsMountOptions(const char *options, NfsMountData *data, NfsMountSettings *settings) {
    std::string all = options ? options : "";
    size_t start = 0;
    while (start <= all.size()) {
        size_t comma = all.find(',', start);
        std::string option = all.substr(start, comma == std::string::npos ? std::string::npos
                                                                            : comma - start);
        // After the last option start is one past the size, which ends the loop. Empty pieces, as
        // in "soft,,bg", are skipped.
        start = comma == std::string::npos ? all.size() + 1 : comma + 1;
        if (option.empty())
            continue;

        size_t equals = option.find('=');
        if (equals != std::string::npos) {
            std::string name = option.substr(0, equals);
            const char *text = option.c_str() + equals + 1;
            int value = optionValue(text);
            int *field = nullptr;
            if (name == "rsize") field = &data->rsize;
            else if (name == "wsize") field = &data->wsize;
            else if (name == "timeo") field = &data->timeo;
            else if (name == "retrans") field = &data->retrans;
            else if (name == "acregmin") field = &data->acregmin;
            else if (name == "acregmax") field = &data->acregmax;
            else if (name == "acdirmin") field = &data->acdirmin;
            else if (name == "acdirmax") field = &data->acdirmax;
            else if (name == "retry") field = &settings->retry;
            else if (name == "port") field = &settings->port;
            else if (name == "mountport") field = &settings->mountport;
            else if (name == "mountprog") field = &settings->mountprog;
            else if (name == "mountvers") field = &settings->mountvers;
            else if (name == "nfsprog") field = &settings->nfsprog;
            else if (name == "nfsvers") field = &settings->nfsvers;
            if (field) {
                *field = value;
            } else if (name == "actimeo") {
                // One value for all four cache times; a later acregmin or the like can still
                // change its own.
                data->acregmin = data->acregmax = data->acdirmin = data->acdirmax = value;
            } else if (name == "namlen") {
                if (nfsMountDataVersion >= 2)
                    data->namlen = value;
                else
                    std::printf("Warning: Option namlen is not supported.\n");
            } else if (name == "mounthost") {
                settings->mounthost = std::string(text, std::strcspn(text, " \t\n\r,"));
            } else if (name != "addr") {
                // addr passes without a message, since nfsmount itself adds it to the options it
                // hands back and they may come in again.
                std::printf("unknown nfs mount parameter: %s=%d\n", name.c_str(), value);
            }
            continue;
        }

        // Takes off "no" and turns the value to 0. Fields that hold the opposite turn it once
        // more: "noac" becomes "ac" with 0 and sets noac to 1, and "nofg" sets bg to 1.
        bool negated = option.compare(0, 2, "no") == 0;
        std::string word = negated ? option.substr(2) : option;
        int value = negated ? 0 : 1;
        if (word == "bg") settings->bg = value;
        else if (word == "fg") settings->bg = !value;
        else if (word == "soft") settings->soft = value;
        else if (word == "hard") settings->soft = !value;
        else if (word == "intr") settings->intr = value;
        else if (word == "posix") settings->posix = value;
        else if (word == "cto") settings->nocto = !value;
        else if (word == "ac") settings->noac = !value;
        else if (word == "tcp") settings->tcp = value;
        else if (word == "udp") settings->tcp = !value;
        else if (word == "lock") {
            if (!value && nfsMountDataVersion == 1)
                std::printf("Warning: option nolock is not supported.\n");
        } else {
            std::printf("unknown nfs mount option: %s%s\n", negated ? "no" : "", word.c_str());
        }
    }
}

// On 0 the record is ready for the kernel; on 32 nfsErrorText has the reason. 256 leaves the mount
// to a further call with runningInBackground set. flags, extraOptions and mountDataPointer may
// each be null.
int nfsmount(const char *spec, const char *node, int *flags, char **extraOptions,
             char **mountDataPointer, int runningInBackground) {
    // Has to come first: the defaults, the parser and the flags below all go by the version it
    // picks.
    selectNfsMountVersion();
    nfsMountError = 0;
    localFailure.clear();
    // A socket the last caller never handed to the kernel is not kept.
    nfsMountFinished();

    if (std::strlen(spec) >= longestSpec) {
        std::fprintf(stderr, "mount: excessively long host:dir argument\n");
        return failLocally("excessively long host:dir argument");
    }
    const char *colon = std::strchr(spec, ':');
    if (!colon) {
        std::fprintf(stderr, "mount: directory to mount not in host:dir format\n");
        return failLocally("directory to mount not in host:dir format");
    }
    std::string host(spec, colon);
    const char *directory = colon + 1;

    sockaddr_in server;
    std::memset(&server, 0, sizeof server);
    server.sin_family = AF_INET;
    if (!resolveHost(host.c_str(), &server.sin_addr))
        return nfsMountFailed;

    const char *oldOptions = extraOptions && *extraOptions ? *extraOptions : "";
    std::string address = dottedText(server.sin_addr);
    if (std::strlen(oldOptions) + address.size() > longestOptions) {
        logLine("mount: ecessively long option argument\n");
        return failLocally("excessively long option argument");
    }
    std::string newOptions =
        std::string(oldOptions) + (*oldOptions ? "," : "") + "addr=" + address;

    NfsMountSettings settings;
    setNfsMountDefaults(&mountData);
    parseNfsMountOptions(oldOptions, &mountData, &settings);
    if (extraOptions)
        *extraOptions = xstrdup(newOptions.c_str());

    mountData.flags = (settings.soft ? NFS_MOUNT_SOFT : 0) | (settings.intr ? NFS_MOUNT_INTR : 0) |
                      (settings.posix ? NFS_MOUNT_POSIX : 0) |
                      (settings.nocto ? NFS_MOUNT_NOCTO : 0) |
                      (settings.noac ? NFS_MOUNT_NOAC : 0);
    if (nfsMountDataVersion >= 2 && settings.tcp)
        mountData.flags |= NFS_MOUNT_TCP;
    if (nfsMountDataVersion >= 3)
        mountData.flags |= NFS_MOUNT_NONLM;
    // A timeo=0 option ends up here as well and gets the default of its protocol.
    if (mountData.timeo == 0)
        mountData.timeo = settings.tcp ? 70 : 7;
    mountData.version = nfsMountDataVersion;
    if (mountDataPointer)
        *mountDataPointer = reinterpret_cast<char *>(&mountData);

    // A remount keeps its file handle and socket, so the server is not asked: the record holds the
    // new options, and its fd is still -1.
    if (flags && (*flags & NFS_REMOUNT_FLAG))
        return 0;

    // A background mount from this host has already come through its foreground round without
    // success, so this one does not wait for the server again. With retry at 0 there is nothing to
    // carry on with, and it fails.
    if (settings.bg && !runningInBackground && host == backgroundHost)
        return settings.retry > 0 ? nfsMountInBackground : nfsMountFailed;

    // mounthost changes only whom the MOUNT question goes to. openNfsSocket gets the address from
    // the spec, so the file traffic goes there.
    sockaddr_in mountServer = server;
    if (!settings.mounthost.empty()) {
        logLine("mounthost = %s", settings.mounthost.c_str());
        const char *mountHost = settings.mounthost.c_str();
        // A name that starts with a digit is taken as a dotted address and not looked up.
        bool found = (mountHost[0] >= '0' && mountHost[0] <= '9')
                         ? parseDotted(mountHost, &mountServer.sin_addr)
                         : lookupAddress(mountHost, &mountServer.sin_addr) == 0;
        if (!found) {
            std::fprintf(stderr, "mount: can't get address for %s\n", mountHost);
            nfsMountError = NFS_ERROR_RESOLVE;
            return nfsMountFailed;
        }
    }

    const timeval totalTimeout = {20, 0};
    // In 64 bits: retry comes from the option text, any size.
    int64_t retry = settings.retry > 0 ? settings.retry : 0;
    // retry counts minutes: 5 puts the deadline 300 seconds ahead. It is tested at the end of a
    // round, so one round runs even with 0.
    int64_t deadline = static_cast<int64_t>(time(nullptr)) + retry * 60;
    unsigned backgroundSleep = 1;
    time_t previousAttempt = 0;
    CLIENT *client = nullptr;
    int result = nfsMountFailed;

    for (;;) {
        time_t now = time(nullptr);
        // While the directory is missing the mount could not succeed, so a background mount leaves
        // the server alone in this round.
        if (!(settings.bg && mountPointMissing(node))) {
            // Keeps a server that refuses at once from being asked in a tight loop.
            if (previousAttempt && now - previousAttempt < 30)
                sleepSeconds(30);
            client = mountClient(&mountServer, settings);
            bool firstAttempt = previousAttempt == 0;
            if (client) {
                client->cl_auth = authunix_create_default();
                char *path = const_cast<char *>(directory);
                fhstatus status;
                std::memset(&status, 0, sizeof status);
                // xdr_dirpath expects the address of the string pointer, hence &path and not path.
                clnt_stat rc = clnt_call(client, MOUNTPROC_MNT,
                                         reinterpret_cast<xdrproc_t>(xdr_dirpath),
                                         reinterpret_cast<caddr_t>(&path),
                                         reinterpret_cast<xdrproc_t>(xdr_fhstatus),
                                         reinterpret_cast<caddr_t>(&status), totalTimeout);
                if (rc == RPC_SUCCESS) {
                    // The call went through, but the server can still say no: status 13 is kept in
                    // nfsMountError and reads as permission denied. Such an answer is final, for a
                    // background mount too.
                    if (status.fhs_status != 0) {
                        logLine("mount: %s:%s failed, reason given by server: %s", host.c_str(),
                                directory, nfsStatusText(status.fhs_status));
                        nfsMountError = static_cast<int>(status.fhs_status);
                    } else {
                        result = openNfsSocket(host.c_str(), server, status, settings);
                    }
                    releaseClient(&client);
                    return result;
                }
                if (!connectionRefused(client, rc)) {
                    // Copied before the client is released, as clnt_sperror() reads the error out
                    // of it.
                    std::string why = withoutLineEnd(clnt_sperror(client, "mount"));
                    std::fprintf(stderr, "%s\n", why.c_str());
                    releaseClient(&client);
                    return failLocally(why);
                }
                if (!runningInBackground && firstAttempt)
                    clnt_perror(client, "mount");
                releaseClient(&client);
            } else if (!runningInBackground && firstAttempt) {
                clnt_pcreateerror("mount");
            }
            previousAttempt = now;
        }

        if (settings.bg && runningInBackground && mountPointMissing(node)) {
            // The pause doubles from round to round up to a limit: 1, 2, 4, 8, 16 and then 30
            // seconds.
            sleepSeconds(backgroundSleep);
            backgroundSleep = backgroundSleep * 2 > 30 ? 30 : backgroundSleep * 2;
        }
        // A foreground mount has this one attempt; retry does not lengthen it.
        if (!settings.bg) {
            nfsMountError = NFS_ERROR_CONNECT;
            return nfsMountFailed;
        }
        // The first call of a background mount ends after one round. It notes the host for the
        // shortcut above, and with retry at 0 its result stays the failure.
        if (!runningInBackground) {
            backgroundHost = host;
            if (settings.retry > 0)
                result = nfsMountInBackground;
            break;
        }
        if (static_cast<int64_t>(time(nullptr)) >= deadline)
            break;
    }
    releaseClient(&client);
    return result;
}
