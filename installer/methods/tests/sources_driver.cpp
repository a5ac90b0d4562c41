// Calls the installer's RAM-disk loaders, floppy loaders and FTP/HTTP source
// from the command line, so that tests can run them for real inside a
// private root and drive their windows through tmux.
//
//   sources-driver [--test] [--out FILE] [--ks FILE] [--timeout SECONDS]
//                  [--define NAME=VALUE]... [--interrupt MICROSECONDS] COMMAND ...
//
// --interrupt: a timer signal whose handler restarts no call arrives that
// often while the command runs (as a screen resize would).
//
//   sources-driver ramdisk IMAGE SIZE TEXT RAMDISK [LENGTH]
//                                                    loadRamdiskImage (TEXT "-": none;
//                                                    LENGTH: the stream's stated length)
//   sources-driver stage2 IMAGE [held]               mountStageTwoRamdisk, size 0 (held:
//                                                    after loadSupplementalDisks, a file
//                                                    of the supplemental disk open)
//   sources-driver tree [held]                       linkInstallTools on the tree mounted
//                                                    on /tmp/qvimage (held: as above), the
//                                                    links then reported; then
//                                                    releaseImageDirectory
//   sources-driver pcmcia [again|again-held]         loadPcmciaDisk (again: twice; held:
//                                                    a file of the first load's RAM disk
//                                                    open during the second)
//   sources-driver supplemental                      loadSupplementalDisks (again after 0)
//   sources-driver ensure                            ensureStageTwoPresent
//   sources-driver release [held]                    loadSupplementalDisks, then
//                                                    releaseSupplementalDisks (held: a file
//                                                    of the supplemental disk open meanwhile)
//   sources-driver server ftp|http [LOGIN PASSWORD PROXY PORT]   askUrlServer
//   sources-driver account ftp|http                  askUrlAccount
//   sources-driver source ftp|http                   sourceUrl on the method row
//   sources-driver download URL FILE LOCAL SIZE      downloadToFile below URL
//
// The result (rc=N, the links into /tmp and the mounts below it) goes to
// FILE, or standard output; the screen is open for every command but "ramdisk" with TEXT "-"
// and "stage2" without "held". With --ks the kickstart file is read first and the network
// counts as configured, so that the source starts from the kickstart "url"
// command. The log goes to "debug.log" in test mode, else /dev/tty3: real
// mode belongs in a private root.
#include "core/log.h"
#include "core/runflags.h"
#include "core/runstate.h"
#include "core/windows.h"
#include "kickstart/kickstart.h"
#include "methods/methods.h"
#include "methods/ramdisk.h"
#include "methods/urlsource.h"
#include "net/macros.h"
#include "net/urls.h"
#include "url_options.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int protocolOf(const char *name) {
    return std::strcmp(name, "http") == 0 ? URL_PROTOCOL_HTTP : URL_PROTOCOL_FTP;
}

std::string describe(const UrlSetup &s) {
    std::string text = "server=" + s.server + " directory=" + s.directory + " login=" + s.login +
                       " password=" + s.password + " proxy=" + s.proxyHost +
                       " proxyport=" + s.proxyPort + " url=" + s.url;
    for (const char *macro : {"_ftpproxy", "_ftpport", "_httpproxy", "_httpport"})
        text += std::string(" ") + macro + "=" + expandMacros((std::string("%{") + macro + "}").c_str());
    return text;
}

// The links into /tmp that the loaders make: " NAME->TARGET" each.
std::string linksText() {
    std::string text;
    for (const char *name : {"/lib", "/etc", "/usr/bin", "/usr/etc", "/sbin", "/modules",
                             "/sbin/cardmgr", "/sbin/sh", "/etc/pcmcia"}) {
        char target[256];
        ssize_t n = readlink(name, target, sizeof target - 1);
        if (n > 5 && std::strncmp(target, "/tmp/", 5) == 0)
            text += std::string(" ") + name + "->" + std::string(target, n);
    }
    return text;
}

// The links into /tmp, and what is mounted below /tmp: once the root's tool
// directories point into a RAM disk, no program of this machine starts any
// more, so the driver reports them itself.
std::string rootText() {
    std::string text = "\nlinks:" + linksText();
    text += "\nmounts:";
    // The sandbox's own binds of the build and source trees are no loader's.
    const char *bound = std::getenv("QN_SANDBOX_TREES");
    std::string trees = std::string(":") + (bound ? bound : "") + ":";
    if (FILE *mounts = std::fopen("/proc/mounts", "r")) {
        char device[256], point[256];
        while (std::fscanf(mounts, "%255s %255s %*[^\n]", device, point) == 2)
            if (std::strncmp(point, "/tmp/", 5) == 0 &&
                trees.find(std::string(":") + point + ":") == std::string::npos)
                text += std::string(" ") + point;
        std::fclose(mounts);
    }
    return text;
}

std::string environmentText() {
    std::string text;
    for (const char *name :
         {"HOST", "PREFIX", "URLPREFIX", "LOGIN", "PASSWORD", "PROXY", "PROXYPORT"}) {
        const char *value = std::getenv(name);
        text += std::string("\n") + name + "=" + (value ? value : "(unset)");
    }
    return text;
}

}  // namespace

int main(int argc, char **argv) {
    const char *outPath = nullptr, *kickstart = nullptr;
    long interruptEvery = 0;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        std::string option = argv[i];
        if (option == "--test") {
            setInstallerTestMode(1);
        } else if (option == "--out" && i + 1 < argc) {
            outPath = argv[++i];
        } else if (option == "--ks" && i + 1 < argc) {
            kickstart = argv[++i];
        } else if (option == "--interrupt" && i + 1 < argc) {
            interruptEvery = std::atol(argv[++i]);
        } else if (i + 1 < argc && urltest::applyUrlOption(option, argv[i + 1])) {
            i++;
        } else {
            return 2;
        }
    }
    if (i >= argc)
        return 2;
    std::string command = argv[i];
    char **args = argv + i + 1;
    int count = argc - i - 1;
    bool isRamdisk = command == "ramdisk" && (count == 4 || count == 5);
    bool quiet = (command == "stage2" && count == 1) ||
                 (isRamdisk && std::strcmp(args[2], "-") == 0);
    // The supplemental disks loaded and kept in use by a file of theirs.
    bool held = count >= 1 && std::strcmp(args[count - 1], "held") == 0 &&
                (command == "stage2" || command == "tree");
    logOpen(installerTestMode());
    if (kickstart) {
        kickstartKind = KS_FILE;
        kickstartFile = kickstart;
        if (kickstartRead(kickstart))
            kickstartKind = KS_NONE;
    }
    if (!quiet)
        openScreen();

    if (interruptEvery > 0) {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, nullptr);
        itimerval every{{0, interruptEvery}, {0, interruptEvery}};
        setitimer(ITIMER_REAL, &every, nullptr);
    }

    std::string result;
    int heldFile = -1;
    if (held) {
        int loaded = loadSupplementalDisks();
        heldFile = open("/tmp/supp/usr/bin/secundor", O_RDONLY | O_CLOEXEC);
        result = "supplemental=" + std::to_string(loaded) + " ";
    }
    if (isRamdisk) {
        int fd = open(args[0], O_RDONLY | O_CLOEXEC);
        const char *text = std::strcmp(args[2], "-") ? args[2] : nullptr;
        ImageSource source;
        source.length = count == 5 ? std::atol(args[4]) : -1;
        result = "rc=" +
                 std::to_string(loadRamdiskImage(fd, std::atol(args[1]), text, args[3], source));
    } else if (command == "stage2" && count == (held ? 2 : 1)) {
        int fd = open(args[0], O_RDONLY | O_CLOEXEC);
        result += "rc=" + std::to_string(mountStageTwoRamdisk(fd, 0)) +
                  " ready=" + std::to_string(secondStageReady);
    } else if (command == "tree" && count == (held ? 1 : 0)) {
        linkInstallTools();
        result += "ready=" + std::to_string(secondStageReady) + "\nlinked:" + linksText();
        releaseImageDirectory();
    } else if (command == "pcmcia" && count <= 1) {
        result = "rc=" + std::to_string(loadPcmciaDisk());
        if (count == 1) {
            int held = std::strcmp(args[0], "again-held") == 0
                           ? open("/tmp/pcmcia/etc/pcmcia/config", O_RDONLY | O_CLOEXEC)
                           : -1;
            result += " again=" + std::to_string(loadPcmciaDisk());
            if (held >= 0)
                close(held);
        }
    } else if (command == "supplemental" && count == 0) {
        int first = loadSupplementalDisks();
        int second = first == 0 ? loadSupplementalDisks() : first;
        result = "rc=" + std::to_string(first) + " again=" + std::to_string(second) +
                 " ready=" + std::to_string(secondStageReady);
    } else if (command == "release" && count <= 1) {
        int loaded = loadSupplementalDisks();
        int held = count == 1 ? open("/tmp/supp/usr/bin/secundor", O_RDONLY | O_CLOEXEC) : -1;
        result = "rc=" + std::to_string(loaded) +
                 " released=" + std::to_string(releaseSupplementalDisks()) +
                 " ready=" + std::to_string(secondStageReady);
        if (held >= 0)
            close(held);
    } else if (command == "ensure" && count == 0) {
        result = "rc=" + std::to_string(ensureStageTwoPresent()) +
                 " ready=" + std::to_string(secondStageReady);
    } else if (command == "server" && (count == 1 || count == 5)) {
        UrlSetup setup;
        setup.server = "mirror.example";
        setup.directory = "pub/quenrith";
        if (count == 5) {
            setup.login = args[1];
            setup.password = args[2];
            setup.proxyHost = args[3];
            setup.proxyPort = args[4];
        }
        char more = '?';
        int rc = askUrlServer(&setup, protocolOf(args[0]), &more);
        result = "rc=" + std::to_string(rc) + " more=" + more + " " + describe(setup);
    } else if (command == "account" && count == 1) {
        UrlSetup setup;
        setup.server = "mirror.example";
        setup.directory = "pub/quenrith";
        setup.proxyHost = "old-proxy";
        setup.proxyPort = "1";
        int rc = askUrlAccount(&setup, protocolOf(args[0]));
        result = "rc=" + std::to_string(rc) + " " + describe(setup);
    } else if (command == "source" && count == 1) {
        InstallMethod *row = &installMethods[protocolOf(args[0]) == URL_PROTOCOL_HTTP ? 4 : 3];
        NetworkConfig network{};
        InterfaceConfig interface{};
        // The network is up already, as after the network step.
        network.valid = HAS_GATEWAY;
        interface.valid = HAS_IP;
        ModuleList modules = nullptr;
        int rc = row->handler(row, &network, &interface, 0, &modules);
        result = "rc=" + std::to_string(rc) + " ready=" + std::to_string(secondStageReady) +
                 environmentText();
        if (row->state[5])
            result += "\nsaved " + describe(*static_cast<UrlSetup *>(row->state[5]));
    } else if (command == "download" && count == 4) {
        UrlSetup setup;
        setup.url = args[0];
        result = "rc=" + std::to_string(downloadToFile(&setup, args[1], args[2], std::atol(args[3])));
    } else {
        closeScreen();
        return 2;
    }
    if (heldFile >= 0)
        close(heldFile);
    closeScreen();
    logClose();
    result += rootText();
    FILE *out = outPath ? std::fopen(outPath, "w") : stdout;
    if (!out)
        return 2;
    std::fprintf(out, "%s\n", result.c_str());
    return std::fclose(out) == 0 ? 0 : 2;
}
