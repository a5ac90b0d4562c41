// Calls the installer's network functions from the command line, so that
// tests can run them for real (inside a private root, against real servers)
// and drive their dialogs through tmux.
//
//   net-driver [--test] [--expert] [--kickstart FILE] [--probe-root DIR]
//              [--out FILE] [--files DIR] [--no-free-descriptors] [--signals]
//              COMMAND [ARG]...
//
//   lookup NAME | reverse ADDRESS        the resolver lookups
//   bringup [SETTING]...                 bringUpNetwork forward (screen)
//   installed [SETTING]...               configureInstalledNetwork (screen)
//   askstatic [SETTING]... | askhost [SETTING]...  the two dialogs alone
//   write DIR [SETTING]...               the four writers into DIR
//   configure [SETTING]...               configureInterface and addDefaultRoute
//   dhcp LIMIT [keep] | bootp LIMIT      runDhcp / runBootp on eth0, then configure
//   exists NAME                          interfaceExists (screen)
//   nfsmount SPEC [OPTIONS [NODE [FLAGS [BACKGROUND [TIMES]]]]]
//   mount SPEC NODE                      mountDevice of an NFS directory, quiet;
//                                        then the sockets still open
//   lease SECONDS [orphan]               a renewal child with a lease that runs out
//
// A SETTING presets the records before the call: if.device=eth0, if.ip=,
// if.netmask=, if.broadcast=, if.network=, if.next=, if.bootfile=,
// if.proto=0-3, if.valid=, if.configured=, if.up=1, net.host=, net.domain=,
// net.gateway=, net.ns=A[,B[,C]], net.valid=, net.configured=.
// The records and the result go to standard output, or with --out FILE to
// that file (the screen owns standard output while a window is up). With
// --files DIR the interface, network and resolver files are written into
// DIR afterwards, as the hand-over writes them. With --no-free-descriptors
// every descriptor is taken before the command runs, so that it cannot
// make a socket. With --signals a signal whose handler does not restart
// calls (as the screen's resize handler) arrives every millisecond while
// the command runs.
#include "core/log.h"
#include "core/paths.h"
#include "core/runstate.h"
#include "core/windows.h"
#include "disks/mount.h"
#include "kickstart/kickstart.h"
#include "net/bootp.h"
#include "net/dns.h"
#include "net/netaddress.h"
#include "net/netconfig.h"
#include "net/nfsmount.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Sixteen bytes hold the longest result, "0x" with eight digits and the closing zero. A negative
// value prints as its two's complement bits.
std::string hex(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// Two lines of text that net_lab_test.cpp compares character for character, so a change of field
// order, spacing or number base here means a change of the expected strings there. Flag words are
// printed in hex, everything countable in decimal.
std::string describe(const InterfaceConfig &i, const NetworkConfig &n) {
    std::string ns;
    // The list stops at three addresses whatever the count says. The count itself is printed
    // unchanged at the end of the text, so a record that claims more than three still shows it.
    for (int k = 0; k < n.numNameservers && k < 3; k++)
        ns += (k ? "," : "") + dottedText(n.nameservers[k]);
    // The text pointers may be null, from which no std::string can be made, so each is replaced by
    // "" first. A missing boot file therefore reads "bootfile= ptp=0".
    return "interface device=" + std::string(i.device) + " valid=" + hex(i.valid) +
           " configured=" + hex(i.configured) + " proto=" + std::to_string(i.bootProto) +
           " ip=" + dottedText(i.ip) + " netmask=" + dottedText(i.netmask) +
           " broadcast=" + dottedText(i.broadcast) + " network=" + dottedText(i.network) +
           " next=" + dottedText(i.nextServer) + " bootfile=" + (i.bootFile ? i.bootFile : "") +
           " ptp=" + std::to_string(i.isPointToPoint) + " up=" + std::to_string(i.isUp) +
           "\nnetwork valid=" + hex(n.valid) + " configured=" + hex(n.configured) +
           " host=" + (n.hostname ? n.hostname : "") + " domain=" + (n.domain ? n.domain : "") +
           " gateway=" + dottedText(n.gateway) + " ns=" + ns +
           " count=" + std::to_string(n.numNameservers) + "\n";
}

// Changes just the one field that is named. An address does not switch on its bit in the flag
// words: a test that wants a gateway to count gives net.gateway= and net.valid= both.
void applySetting(const std::string &setting, InterfaceConfig *i, NetworkConfig *n) {
    // Only the first equals sign divides, so a value may contain others. Without one, find gives
    // npos, the whole text becomes the key and the value is empty.
    size_t equals = setting.find('=');
    std::string key = setting.substr(0, equals);
    std::string value = equals == std::string::npos ? "" : setting.substr(equals + 1);
    // Worked out for every setting but used only by the numeric ones. Base 0 takes "0x30" as hex,
    // "48" as decimal and a leading 0 as octal; text that is no number gives 0.
    int number = static_cast<int>(std::strtol(value.c_str(), nullptr, 0));
    if (key == "if.device") {
        // Copies at most one byte less than the field holds. The last byte stays the zero that
        // main's memset put there, which is what ends a name that fills the field.
        std::strncpy(i->device, value.c_str(), sizeof i->device - 1);
    } else if (key == "if.ip") {
        parseDotted(value.c_str(), &i->ip);
    } else if (key == "if.netmask") {
        parseDotted(value.c_str(), &i->netmask);
    } else if (key == "if.broadcast") {
        parseDotted(value.c_str(), &i->broadcast);
    } else if (key == "if.network") {
        parseDotted(value.c_str(), &i->network);
    } else if (key == "if.next") {
        parseDotted(value.c_str(), &i->nextServer);
    } else if (key == "if.bootfile") {
        replaceConfigText(&i->bootFile, value.c_str());
    } else if (key == "if.proto") {
        i->bootProto = static_cast<BootProtocol>(number);
    } else if (key == "if.valid") {
        i->valid = number;
    } else if (key == "if.configured") {
        i->configured = number;
    } else if (key == "if.up") {
        i->isUp = number;
    } else if (key == "net.host") {
        replaceConfigText(&n->hostname, value.c_str());
    } else if (key == "net.domain") {
        replaceConfigText(&n->domain, value.c_str());
    } else if (key == "net.gateway") {
        parseDotted(value.c_str(), &n->gateway);
    } else if (key == "net.ns") {
        // Counting starts again, so a second net.ns= replaces the first list rather than adding to
        // it.
        n->numNameservers = 0;
        size_t start = 0;
        while (start <= value.size() && n->numNameservers < 3) {
            size_t comma = value.find(',', start);
            std::string one = value.substr(start, comma - start);
            parseDotted(one.c_str(), &n->nameservers[n->numNameservers++]);
            start = comma == std::string::npos ? value.size() + 1 : comma + 1;
        }
    } else if (key == "net.valid") {
        n->valid = number;
    } else if (key == "net.configured") {
        n->configured = number;
    } else {
        // A mistyped setting ends the program with the same status as a bad command, so that a
        // test cannot pass with a preset that was never applied.
        std::fprintf(stderr, "net-driver: unknown setting %s\n", setting.c_str());
        std::exit(2);
    }
}

// Prints the mount data as one line that a test can compare. The descriptor's number differs from
// run to run, so only whether there is one is told.
std::string describeMountData(const NfsMountData &d) {
    std::string root;
    // The file handle is binary and padded, so every byte of the field is printed, with a dot for
    // each one outside printable ASCII. The 21 characters of "QUENRITH:/export/dist" are thus
    // followed by 11 dots in the expected 32.
    for (unsigned char c : d.root)
        root += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '.';
    return "version=" + std::to_string(d.version) + " flags=" + hex(d.flags) +
           " rsize=" + std::to_string(d.rsize) + " wsize=" + std::to_string(d.wsize) +
           " timeo=" + std::to_string(d.timeo) + " retrans=" + std::to_string(d.retrans) +
           " ac=" + std::to_string(d.acregmin) + "," + std::to_string(d.acregmax) + "," +
           std::to_string(d.acdirmin) + "," + std::to_string(d.acdirmax) +
           " addr=" + dottedText(d.addr.sin_addr) + ":" + std::to_string(ntohs(d.addr.sin_port)) +
           " hostname=" + d.hostname + " namlen=" + std::to_string(d.namlen) +
           " fd=" + (d.fd >= 0 ? "open" : "none") + " root=" + root + "\n";
}

// Setting a text to null through replaceConfigText is how these records give it up. The structures
// themselves are locals of main and are not freed.
void freeRecords(InterfaceConfig *interface, NetworkConfig *network) {
    replaceConfigText(&interface->bootFile, nullptr);
    replaceConfigText(&network->hostname, nullptr);
    replaceConfigText(&network->domain, nullptr);
}

// How many of this process's descriptors are sockets.
int openSockets() {
    // Each entry of /proc/self/fd is a link whose text begins with "socket:" for a socket. The
    // descriptor that opendir itself uses is listed too, but it links to a directory and is not
    // counted. For "." and ".." readlink fails, which passes them over.
    int count = 0;
    if (DIR *fds = opendir("/proc/self/fd")) {
        while (dirent *entry = readdir(fds)) {
            // Zeroed, and readlink is given one byte less, because readlink does not end its text
            // with a zero itself.
            char target[64] = "";
            std::string link = std::string("/proc/self/fd/") + entry->d_name;
            if (readlink(link.c_str(), target, sizeof target - 1) > 0 &&
                std::strncmp(target, "socket:", 7) == 0)
                count++;
        }
        closedir(fds);
    }
    return count;
}

// Written by a signal handler and read by the normal flow, which is what volatile sig_atomic_t is
// for.
volatile sig_atomic_t signalled;
void noteSignal(int) { signalled = 1; }

// A renewal child with a last acknowledgement whose lease runs out after
// `seconds`: it must end by signalling its parent, unless it has been
// orphaned, when the process that inherits it must hear nothing.
std::string leaseRunsOut(int seconds, bool orphan) {
    // The acknowledgement is built by hand and holds nothing but a lease time: option 51, four
    // bytes in network byte order. No server takes part.
    BootPacket ack;
    std::memset(&ack, 0, sizeof ack);
    initBootOptions(&ack);
    uint32_t lease = htonl(static_cast<uint32_t>(seconds));
    addBootOption(&ack, 51, 4, &lease);
    // Set before any fork, since the default action of SIGFPE would end this process if the signal
    // came first.
    signal(SIGFPE, noteSignal);
    if (!orphan) {
        // Must be stored before the fork, because the child gets its own copy of the variable at
        // that moment. The child has no socket, hence the -1, and is expected to end inside
        // keepLeaseRenewed.
        bootp::leaseParent = getpid();
        pid_t child = fork();
        if (child == 0)
            keepLeaseRenewed(-1, &ack, "eth0");
        int status;
        // The signal normally arrives while this call waits. Handlers set with glibc's signal()
        // restart such calls, so the wait still ends with the child's status.
        waitpid(child, &status, 0);
        return std::string("child ended ") + (WIFEXITED(status) ? "exit " : "signal ") +
               std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status)) +
               (signalled ? ", parent signalled\n" : ", parent not signalled\n");
    }
    // This process adopts the orphaned renewal child.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // The process in the middle plays the installer. It names itself as the lease's parent, starts
    // the renewal child and leaves at once, so that the child outlives the parent it was told
    // about. Being a subreaper must be arranged before this, or the orphan would go to another
    // process.
    pid_t installer = fork();
    if (installer == 0) {
        bootp::leaseParent = getpid();
        if (fork() == 0)
            keepLeaseRenewed(-1, &ack, "eth0");
        // Leaves without running exit handlers or flushing stdio buffers copied from the process
        // above.
        _exit(0);
    }
    int status;
    // Waits for the middle process by its id, so the orphan cannot be taken for it. Once it is
    // gone the orphan has been handed over, and the plain wait that follows collects it, or gives
    // -1 when there is none.
    waitpid(installer, &status, 0);
    pid_t orphaned = wait(&status);
    return std::string(orphaned > 0 ? "orphan ended" : "no orphan") +
           (signalled ? ", adopter signalled\n" : ", adopter not signalled\n");
}

// With sa_flags left at zero there is no SA_RESTART, so a blocked call comes back with EINTR. The
// handler does nothing but must exist: an ignored signal would interrupt no call.
void signalsOften() {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    // Zero seconds and 1000 microseconds, for both the repeat and the first signal.
    itimerval every{{0, 1000}, {0, 1000}};
    setitimer(ITIMER_REAL, &every, nullptr);
}

}  // namespace

// The status tells only whether the driver could do its work: 2 for bad usage, 1 when the output
// file cannot be opened, otherwise 0. A network function that fails still gives 0, and its failure
// is in the result text.
int main(int argc, char **argv) {
    const char *outPath = nullptr;
    const char *kickstartPath = nullptr;
    const char *filesDirectory = nullptr;
    bool takeDescriptors = false;
    int i = 1;
    // Options end at the first argument without a dash, which is the command. An option that needs
    // a value but stands last matches no branch and is refused like an unknown one.
    for (; i < argc && argv[i][0] == '-'; i++) {
        std::string option = argv[i];
        if (option == "--test")
            testing = 1;
        else if (option == "--expert")
            expertMode = 1;
        else if (option == "--out" && i + 1 < argc)
            outPath = argv[++i];
        else if (option == "--kickstart" && i + 1 < argc)
            kickstartPath = argv[++i];
        else if (option == "--probe-root" && i + 1 < argc)
            probeRoot = argv[++i];
        else if (option == "--files" && i + 1 < argc)
            filesDirectory = argv[++i];
        else if (option == "--no-free-descriptors")
            takeDescriptors = true;
        else if (option == "--signals")
            signalsOften();
        else
            return 2;
    }
    if (i >= argc)
        return 2;
    std::string command = argv[i];
    char **args = argv + i + 1;
    int count = argc - i - 1;

    logOpen(testing);
    bool screen = command == "bringup" || command == "installed" || command == "askstatic" ||
                  command == "askhost" || command == "exists";
    if (screen)
        openScreen();
    if (kickstartPath) {
        // The kind is set before the file is read and taken back when reading fails, so the
        // command then runs as it would without a kickstart file.
        kickstartKind = KS_FILE;
        kickstartFile = kickstartPath;
        if (kickstartRead(kickstartPath))
            kickstartKind = KS_NONE;
    }

    InterfaceConfig interface;
    NetworkConfig network;
    // Everything below relies on this: null texts for describe and replaceConfigText, a device
    // name that ends in zero, and no flag set.
    std::memset(&interface, 0, sizeof interface);
    std::memset(&network, 0, sizeof network);
    ModuleList modules = nullptr;
    // Settings start after the command's own arguments: at 0 for most commands, at 1 for write,
    // whose first argument is the directory.
    auto applySettings = [&](int from) {
        for (int k = from; k < count; k++)
            applySetting(args[k], &interface, &network);
    };

    // Gathered here and printed only at the very end, when the screen has been closed and can no
    // longer mix with it.
    std::string result;
    if (command == "lookup" && count == 1) {
        in_addr address;
        result = lookupAddress(args[0], &address) == 0 ? "address " + dottedText(address) + "\n"
                                                      : "failed\n";
    } else if (command == "reverse" && count == 1) {
        char *name = reverseLookup(args[0]);
        result = name ? "name " + std::string(name) + "\n" : "failed\n";
        std::free(name);
    } else if (command == "bringup" || command == "installed") {
        applySettings(0);
        int rc;
        if (command == "bringup") {
            rc = bringUpNetwork(&interface, &network, &modules, 1);
            result = "rc=" + std::to_string(rc) + "\n" + describe(interface, network);
        } else {
            // The presets describe the running installer's network, and the answer goes into a
            // second pair of records. Only that pair is printed, and it is freed here because
            // main's cleanup knows just the first.
            InterfaceConfig target;
            NetworkConfig targetNetwork;
            std::memset(&target, 0, sizeof target);
            std::memset(&targetNetwork, 0, sizeof targetNetwork);
            rc = configureInstalledNetwork(&interface, &network, &target, &targetNetwork,
                                           &modules, 1);
            result = "rc=" + std::to_string(rc) + "\n" + describe(target, targetNetwork);
            freeRecords(&target, &targetNetwork);
        }
    } else if (command == "askstatic") {
        applySettings(0);
        int rc = askStaticIp(&interface, &network);
        result = "rc=" + std::to_string(rc) + "\n" + describe(interface, network);
    } else if (command == "askhost") {
        applySettings(0);
        // The same two records serve as both pairs of arguments, so the dialog's answers land in
        // the records that held its presets.
        int rc = askHostAndNameservers(&network, &interface, &network, &interface, 0, 1);
        result = "rc=" + std::to_string(rc) + "\n" + describe(interface, network);
    } else if (command == "write" && count >= 1) {
        applySettings(1);
        // The shift binds tighter than the or, so each writer has its own bit: 1 interface, 2
        // network, 4 resolver, 8 hosts. If only writeResolvConf returned 1, the result would be
        // rc=4.
        int rc = writeInterfaceFile(args[0], &interface) |
                 writeNetworkFile(args[0], &network, interface.device, 1) << 1 |
                 writeResolvConf(args[0], &network) << 2 |
                 writeHostsFile(args[0], &network, &interface, 1) << 3;
        char host[256] = "";
        gethostname(host, sizeof host - 1);
        result = "rc=" + std::to_string(rc) + " hostname=" + host + "\n";
    } else if (command == "configure") {
        applySettings(0);
        // Bit 0 is the interface and bit 1 the route. Both functions are called whatever the other
        // returns, unlike the dhcp and bootp commands, where a failed interface ends the attempt.
        int rc = configureInterface(&interface) | addDefaultRoute(&network) << 1;
        result = "rc=" + std::to_string(rc) + "\n" + describe(interface, network);
    } else if ((command == "dhcp" || command == "bootp") && count >= 1) {
        std::strcpy(interface.device, "eth0");
        interface.bootProto = command == "dhcp" ? BOOTPROTO_DHCP : BOOTPROTO_BOOTP;
        // Only the protocol and the device are marked as configured, which is the configured=0x30
        // in the expected results. Everything the server supplies is added to valid alone.
        interface.valid = interface.configured = HAS_BOOTPROTO | HAS_DEVICE;
        int limit = std::atoi(args[0]);
        const char *error = command == "dhcp"
                                ? runDhcp(limit, &interface, &network,
                                          count > 1 && std::strcmp(args[1], "keep") == 0)
                                : runBootp(limit, &interface, &network);
        // A null error means that a reply was taken. The interface is then configured before the
        // route, which needs it, and a failure of either gives the same short text.
        if (error)
            result = std::string("error ") + error + "\n";
        else if (configureInterface(&interface) || addDefaultRoute(&network))
            result = "configuration failed\n";
        else
            result = "ok\n" + describe(interface, network);
    } else if (command == "exists" && count == 1) {
        std::vector<int> taken;
        if (takeDescriptors) {
            // A limit of 64 keeps the filling loop short. Descriptors that are already open, such
            // as the log's, keep working; only new ones are refused.
            rlimit limit = {64, 64};
            setrlimit(RLIMIT_NOFILE, &limit);
            for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;)
                taken.push_back(fd);
        }
        result = interfaceExists(args[0]) ? "exists\n" : "missing\n";
        // Given back before the cleanup, since --out still has to open its file under the same
        // limit.
        for (int fd : taken)
            close(fd);
    } else if (command == "nfsmount" && count >= 1) {
        // TIMES calls in one process: a background mount is remembered.
        int times = count > 5 ? std::atoi(args[5]) : 1;
        // Options, flags and data start afresh in each call, so whatever the second call knows of
        // the first comes from nfsmount's own memory.
        for (int call = 0; call < times; call++) {
            char *extra = count > 1 && *args[1] ? xstrdup(args[1]) : nullptr;
            // nfsmount may put another string in place of the options, as when it appends the
            // server's address. The old pointer is kept so that both strings are freed, and a
            // single one just once.
            char *before = extra;
            int flags = count > 3 ? static_cast<int>(std::strtol(args[3], nullptr, 0)) : 0;
            char *data = nullptr;
            int rc = nfsmount(args[0], count > 2 ? args[2] : "/mnt", &flags, &extra, &data,
                              count > 4 ? std::atoi(args[4]) : 0);
            result += "rc=" + std::to_string(rc) + " error=" + nfsErrorText() +
                      " extra=" + (extra ? extra : "") + "\n";
            // Only a single call has its data described; with more calls the result is one line
            // for each.
            if (data && times == 1)
                result += describeMountData(*reinterpret_cast<NfsMountData *>(data));
            if (extra != before)
                std::free(extra);
            std::free(before);
            nfsMountFinished();
        }
    } else if (command == "mount" && count == 2) {
        result = "rc=" + std::to_string(mountDevice(args[0], args[1], "nfs", 1, 1)) +
                 " sockets=" + std::to_string(openSockets()) + "\n";
    } else if (command == "lease" && count >= 1) {
        result = leaseRunsOut(std::atoi(args[0]), count > 1 && std::strcmp(args[1], "orphan") == 0);
    } else {
        std::fprintf(stderr, "net-driver: bad command\n");
        return 2;
    }

    // Done after every command that gets this far, even one whose result is a failure, and before
    // the records are freed. The directory may exist already, so mkdir's result is not looked at.
    if (filesDirectory) {
        mkdir(filesDirectory, 0755);
        writeInterfaceFile(filesDirectory, &interface);
        writeNetworkFile(filesDirectory, &network, interface.device, 1);
        writeResolvConf(filesDirectory, &network);
    }
    if (screen)
        closeScreen();
    logClose();
    freeRecords(&interface, &network);
    freeModuleList(&modules);
    FILE *out = outPath ? std::fopen(outPath, "w") : stdout;
    if (!out)
        return 1;
    std::fputs(result.c_str(), out);
    if (out != stdout)
        std::fclose(out);
    return 0;
}
