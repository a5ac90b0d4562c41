// Start-up and step loop of the first stage: one program in three roles,
// five steps with Back, a restart after the language step and the hand-over
// to the second stage.
#include "core/install.h"

#include "core/log.h"
#include "core/replacefile.h"
#include "core/runner.h"
#include "core/runstate.h"
#include "core/windows.h"
#include "disks/mount.h"
#include "hardware/devices.h"
#include "hardware/idetune.h"
#include "hardware/modules.h"
#include "i18n/archive.h"
#include "i18n/keymaps.h"
#include "i18n/translate.h"
#include "kickstart/kickstart.h"
#include "methods/methods.h"
#include "methods/pcmcia.h"
#include "methods/ramdisk.h"
#include "modloader/modloader.h"
#include "net/netconfig.h"
#include "standard_descriptors.h"

#include <newt.h>
#include <popt.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char *const installerVersion = "1.0";
const char *const helpLine =
    "  <Tab>/<Alt-Tab> between elements  | <Space> selects | <F12> next screen ";

bool endsWith(const char *text, const char *suffix) {
    size_t n = std::strlen(text), m = std::strlen(suffix);
    return n >= m && std::strcmp(text + n - m, suffix) == 0;
}

struct RunOptions {
    int force = 0;
    int forceSupplemental = 0;
    int local = 0;
    int network = 0;
    bool serialConsole = false;
};

}  // namespace

void suspendToShell(void *) {
    if (testing) {
        closeScreen();
        std::exit(1);
    }
    if (access("/bin/sh", X_OK) != 0)
        return;
    newtSuspend();
    pid_t child = fork();
    if (child == 0) {
        std::printf("%s", translateText("\n\nType <exit> to return to the install program.\n\n"));
        std::fflush(stdout);
        execl("/bin/sh", "-/bin/sh", static_cast<char *>(nullptr));
        std::perror("error execing /bin/sh");
        sleepSeconds(5);
        _exit(1);
    }
    if (child > 0) {
        int status;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    newtResume();
}

void showWelcome() {
    if (testing || kickstartKind != KS_NONE)
        return;
    messageWindow("Linux Quenrith", translateText("Ok"), "%s",
                  translateText(
                      "Welcome to Linux Quenrith!\n\n"
                      "If you have purchased the Official Linux Quenrith from Velmarch, be sure "
                      "to read the installation section of the Official Quenrith Installation "
                      "Guide before you go on.\n\n"
                      "If you bought Linux Quenrith from Velmarch, please register your purchase "
                      "at http://www.velmarch.com/register."));
}

// Opens the screen with its suspend key, root text and help line; the
// translation sets load in between at start-up so those texts are translated.
// Gives 1 when there is no terminal to open it on: every window would then
// return at once, and the steps would ask again forever.
static int startScreen(bool loadSets) {
    if (openScreen()) {
        logLine("cannot open the text screen");
        return 1;
    }
    // The screen is drawn on standard output: into a file, a pipe whose
    // reader may be gone or a closed descriptor nobody would see it, while
    // the installer waited for keys on its terminal.
    if (!isatty(STDOUT_FILENO)) {
        closeScreen();
        logLine("cannot open the text screen: standard output is no terminal");
        return 1;
    }
    newtSetSuspendCallback(suspendToShell, nullptr);
    if (loadSets)
        loadTranslations(1);
    newtDrawRootText(0, 0, translateText("Welcome to Linux Quenrith"));
    newtPushHelpLine(translateText(helpLine));
    return 0;
}

int mountBootFloppy() {
    if (testing)
        return 0;
    logLine("mounting ext2 fs on floppy");
    if (mountDevice("fd0", "/tmp/bootdisk", "ext2", 1, 0))
        return 1;
    logLine("floppy filesystem mounted on /tmp/bootdisk");
    return 0;
}

int unpackPcmciaArchive() {
    int fd = open("/tmp/image/pcmcia.cgz", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        logLine("gzdOpen failed to read pcmcia.cgz: %s", std::strerror(errno));
        return 1;
    }
    std::string member, reason;
    int rc = extractArchiveAll(fd, ".", &member, &reason);
    close(fd);
    if (rc) {
        logLine("cpio expansion failed on file %s, error %d\n", member.c_str(), rc);
        logLine("    %s", reason.c_str());
        return 1;
    }
    return 0;
}

int copyFloppyKickstart(int in, const char *to) {
    // Only the installer reads the copy; nobody else needs to. It is made
    // beside the old one and takes its name only when whole: the restarted
    // installer never reads a cut file.
    ReplacementFile out;
    if (in < 0 || !out.open(to, 0600)) {
        errorWindow("Error opening files for kickstart copy: %s\n", std::strerror(errno));
        return 1;
    }
    if (!out.copyFrom(in) || !out.commit()) {
        errorWindow("Error copying kickstart file from floppy.");
        return 1;
    }
    return 0;
}

static void readFloppyKickstart(bool restarted, ModuleList *modules) {
    if (restarted) {
        kickstartFile = "/tmp/ks.cfg";
        if (kickstartRead(kickstartFile.c_str()))
            kickstartKind = KS_NONE;
        return;
    }
    loadFilesystemModule("vfat", "vfat", modules);
    if (makeDeviceNode("fd0", "/tmp/fd0")) {
        kickstartKind = KS_NONE;
        return;
    }
    if (mountDevice("/tmp/fd0", "/tmp/ks", "vfat", 1, 0)) {
        errorWindow("I could not mount the boot floppy.");
        kickstartKind = KS_NONE;
    } else {
        if (access("/tmp/ks/ks.cfg", R_OK) != 0) {
            errorWindow("Cannot find ks.cfg on boot floppy.");
            kickstartKind = KS_NONE;
        } else {
            int in = open("/tmp/ks/ks.cfg", O_RDONLY | O_CLOEXEC);
            int rc = copyFloppyKickstart(in, "/tmp/ks.cfg");
            if (in >= 0)
                close(in);
            if (rc) {
                kickstartKind = KS_NONE;
            } else {
                kickstartFile = "/tmp/ks.cfg";
                if (kickstartRead(kickstartFile.c_str()))
                    kickstartKind = KS_NONE;
            }
        }
        if (!testing)
            umount("/tmp/ks");
    }
    removeDeviceNode("/tmp/fd0");
}

int fetchNetworkKickstart(InterfaceConfig *interface, NetworkConfig *network,
                          ModuleList *modules) {
    if (kickstartKind == KS_BOOTP) {
        if (bringUpNetwork(interface, network, modules, 1)) {
            kickstartKind = KS_NONE;
        } else if (!(interface->valid & HAS_NEXTSERVER)) {
            messageWindow(translateText("Kickstart Error"), translateText("Ok"), "%s",
                          translateText("No kickstart configuration file server can be found."));
            kickstartKind = KS_NONE;
            return 0;
        } else {
            std::string bootFile;
            if ((interface->valid & HAS_BOOTFILE) && interface->bootFile) {
                bootFile = interface->bootFile;
            } else {
                logLine("bootp: no bootfile received");
                bootFile = "/kickstart/";
            }
            std::string location = std::string(inet_ntoa(interface->nextServer)) + ":" + bootFile;
            std::string fileName;
            if (location.back() == '/') {
                location.pop_back();
                fileName = std::string(inet_ntoa(interface->ip)) + "-kickstart";
            } else {
                size_t slash = location.rfind('/');
                if (slash == std::string::npos) {
                    // "server:file" names a file in the server's root.
                    size_t colon = location.find(':');
                    fileName = location.substr(colon + 1);
                    location = location.substr(0, colon + 1) + "/";
                } else {
                    fileName = location.substr(slash + 1);
                    location.erase(slash);
                }
            }
            logLine("ks server: %s file: %s", location.c_str(), fileName.c_str());

            loadFilesystemModule("nfs", "nfs", modules);
            if (mountDevice(location.c_str(), "/tmp/ks", "nfs", 1, 0)) {
                errorWindow("I could not mount the kickstart path %s.\n", location.c_str());
                kickstartKind = KS_NONE;
                return 0;
            }
            kickstartFile = "/tmp/ks/" + fileName;
            if (kickstartRead(kickstartFile.c_str()))
                kickstartKind = KS_NONE;
        }
    }
    if (kickstartKind != KS_NONE)
        selectLanguage();
    return 0;
}

// Step 0's restart: the same program again, as "install-continue", so that the
// chosen language is in its environment from the start.
static void restartInstaller(std::vector<char *> &args) {
    closeScreen();
    args[0] = const_cast<char *>("install-continue");
    // In test mode the program runs from wherever it was built.
    const char *self = testing ? "/proc/self/exe" : "/sbin/install";
    execv(self, args.data());
    int error = errno;
    logLine("cannot restart the installer as %s: %s", self, std::strerror(error));
    if (startScreen(false))
        std::exit(1);
    errorWindow("I could not restart the installer (%s): %s", self, std::strerror(error));
}

// Hands over to the second stage; returns only when its exec failed, with
// the reason in `why` (the log, closed only by a good exec, still open).
static void handOver(InstallMethod *method, const RunOptions &options,
                     const std::string &pcmciaType, InterfaceConfig *interface,
                     NetworkConfig *network, ModuleList *modules, std::string *why) {
    logLine("method selection completed");
    if (interface->valid) {
        writeInterfaceFile("/tmp", interface);
        writeNetworkFile("/tmp", network, interface->device, 1);
    }
    if (*modules)
        writeModuleConfig("/tmp", modules, 0);
    logLine("state saved to /tmp");
    closeScreen();

    if (testing) {
        logClose();
        std::exit(0);
    }

    std::vector<const char *> args = {secondStageProgram, "--method", method->shortName};
    if (expertMode)
        args.push_back("--expert");
    if (!pcmciaType.empty()) {
        args.push_back("--pcmcia");
        args.push_back(pcmciaType.c_str());
    }
    if (kickstartKind != KS_NONE) {
        args.push_back("--ks");
        args.push_back(kickstartFile.c_str());
    }
    args.push_back(nullptr);
    execv(secondStageProgram, const_cast<char *const *>(args.data()));

    // The log is closed by a successful exec only: what came before the
    // failure stays in it.
    int error = errno;
    logLine("error in exec of second stage loader :-(");
    logLine("\terror:%s", std::strerror(error));
    *why = std::strerror(error);
}

namespace {

void ignoreSignal(int) {}

}  // namespace

// A server that hung up must not end the installer: a write to it fails
// with EPIPE instead. Caught rather than ignored, so that every program it
// starts gets the default action back.
void catchBrokenPipes() {
    struct sigaction action {};
    action.sa_handler = ignoreSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, nullptr);
}

int installMain(int argc, char **argv) {
    // The log, a disk or a RAM disk opened later never takes a closed one's
    // number, so a write meant for standard output or error fails instead of
    // landing in one of them.
    int closedDescriptors = qn::holdStandardDescriptors();
    if (closedDescriptors < 0)
        return 1;
    if (endsWith(argv[0], "insmod") || endsWith(argv[0], "modprobe"))
        return insmodFrontEnd(argc, argv);
    if (endsWith(argv[0], "rmmod"))
        return rmmodMain(argc, argv);
    bool restarted = std::strcmp(argv[0], "install-continue") == 0;
    catchBrokenPipes();

    // The restart hands the same options on.
    std::vector<char *> originalArgs(argv, argv + argc);
    originalArgs.push_back(nullptr);

    RunOptions options;
    // The texts are taken as popt returns them, so that an option given
    // twice keeps its later value and frees the earlier one.
    enum { OPTION_KICKSTART = 1, OPTION_PROBE_ROOT };
    std::string kickstartValue;
    bool haveKickstart = false;
    struct poptOption optionTable[] = {
        {"expert", '\0', POPT_ARG_NONE, &expertMode, 0, nullptr, nullptr},
        {"force", '\0', POPT_ARG_NONE, &options.force, 0, nullptr, nullptr},
        {"forcesupp", '\0', POPT_ARG_NONE, &options.forceSupplemental, 0, nullptr, nullptr},
        {"kickstart", '\0', POPT_ARG_STRING, nullptr, OPTION_KICKSTART, nullptr, nullptr},
        {"ks", '\0', POPT_ARG_STRING, nullptr, OPTION_KICKSTART, nullptr, nullptr},
        {"test", '\0', POPT_ARG_NONE, &testing, 0, nullptr, nullptr},
        {"local", '\0', POPT_ARG_NONE, &options.local, 0, nullptr, nullptr},
        {"network", '\0', POPT_ARG_NONE, &options.network, 0, nullptr, nullptr},
        {"probe-root", '\0', POPT_ARG_STRING, nullptr, OPTION_PROBE_ROOT, nullptr, nullptr},
        POPT_TABLEEND};
    poptContext context = poptGetContext(nullptr, argc, const_cast<const char **>(argv),
                                         optionTable, 0);
    int rc;
    while ((rc = poptGetNextOpt(context)) > 0) {
        char *value = poptGetOptArg(context);
        if (rc == OPTION_KICKSTART) {
            kickstartValue = value ? value : "";
            haveKickstart = true;
        } else if (rc == OPTION_PROBE_ROOT && value) {
            probeRoot = value;
        }
        std::free(value);
    }
    if (rc < -1) {
        std::fprintf(stderr, "bad option %s: %s\n",
                     poptBadOption(context, POPT_BADOPTION_NOALIAS), poptStrerror(rc));
        poptFreeContext(context);
        std::exit(1);
    }
    if (const char *extra = poptGetArg(context)) {
        std::fprintf(stderr, "unexpected argument: %s\n", extra);
        poptFreeContext(context);
        std::exit(1);
    }
    poptFreeContext(context);

    if (haveKickstart) {
        if (testing) {
            kickstartKind = KS_FILE;
            kickstartFile = kickstartValue;
        } else if (kickstartValue == "floppy") {
            kickstartKind = KS_FLOPPY;
        } else if (kickstartValue == "bootp") {
            kickstartKind = KS_BOOTP;
        } else {
            std::fprintf(stderr, "unknown kickstart option %s\n", kickstartValue.c_str());
            std::exit(1);
        }
    }

    if (!testing && !options.force && getpid() > 50) {
        std::fputs("you're running me on a live system! that's ", stderr);
        std::fputs("incredibly stupid.\n", stderr);
    }

    logOpen(testing);

    struct stat input;
    if ((closedDescriptors & 1) || fstat(0, &input) != 0) {
        // A closed standard input is one that cannot be examined, whatever
        // now stands in its place.
        logLine("error stat'ing stdin: %s",
                std::strerror((closedDescriptors & 1) ? EBADF : errno));
        return 1;
    }
    if (!S_ISCHR(input.st_mode)) {
        logLine("stdin isn't a character device!!! ack!");
        return 1;
    }
    unsigned inputMajor = major(input.st_rdev), inputMinor = minor(input.st_rdev);
    options.serialConsole = (inputMajor == 4 || inputMajor == 5) && inputMinor >= 64;

    logLine("Welcome to Quenrith, first stage install, version %s built %s %s", installerVersion,
            __DATE__, __TIME__);

    InterfaceConfig interface{};
    NetworkConfig network{};
    ModuleList modules = nullptr;
    InstallMethod *method = nullptr;
    std::string pcmciaType;
    std::string keymap;

    tuneIdeDrives();
    if (startScreen(true))
        return 1;
    readModuleDeps(probePath("/modules/modules.dep").c_str());

    switch (kickstartKind) {
    case KS_FLOPPY:
        readFloppyKickstart(restarted, &modules);
        break;
    case KS_FILE:
        if (kickstartRead(kickstartFile.c_str()))
            kickstartKind = KS_NONE;
        break;
    case KS_BOOTP:
    case KS_NONE:
        break;
    }

    int installStep = restarted ? 1 : 0;
    int stepDirection = 1;
    // Set once a hand-over failed: the source step then asks, as after a
    // kickstart source that failed, instead of taking the same one again.
    bool askForSource = false;
    for (;;) {
        while (installStep <= 4) {
            int result = 0;
            switch (installStep) {
            case 0:
                if (kickstartKind == KS_NONE) {
                    showWelcome();
                    selectLanguage();
                }
                restartInstaller(originalArgs);
                continue;  // the restart failed: step 0 again
            case 1:
                loadTranslations(1);
                if (options.serialConsole || kickstartKind != KS_NONE)
                    result = 0;
                else
                    result = selectKeyboard(&keymap);
                break;
            case 2:
                result = setupPcmcia(&pcmciaType, stepDirection);
                break;
            case 3:
                installStep += stepDirection;
                fetchNetworkKickstart(&interface, &network, &modules);
                continue;
            case 4: {
                if (!options.local && !options.network)
                    options.local = options.network = 1;
                KickstartKind kind = kickstartKind;
                if (askForSource)
                    kickstartKind = KS_NONE;
                result = chooseInstallSource(options.forceSupplemental, options.local,
                                             options.network, &method, &network, &interface,
                                             &modules);
                if (askForSource)
                    kickstartKind = kind;
                if (result != -1 && !method) {
                    logLine("no installation method was chosen");
                    kickstartKind = KS_NONE;
                    continue;
                }
                break;
            }
            }
            stepDirection = result == -1 ? -1 : 1;
            installStep += stepDirection;
        }

        std::string why;
        handOver(method, options, pcmciaType, &interface, &network, &modules, &why);
        // The exec failed: whatever the checks before it let through (a second
        // stage whose loader is missing, say), the user chooses again instead of
        // facing a blank screen for ever.
        if (startScreen(false))
            return 1;
        giveBackSource(method, why);
        installStep = 4;
        askForSource = true;
    }
}
