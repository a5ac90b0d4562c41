// The PCMCIA step: when the machine has a PC Card controller, its type goes
// to the second stage, and on request the support floppy is loaded, the
// PCMCIA modules are loaded and the card manager is started, so that a PC
// Card network or SCSI adapter can reach the installation source.
#include "methods/pcmcia.h"

#include "core/log.h"
#include "core/runstate.h"
#include "core/windows.h"
#include "hardware/modules.h"
#include "hardware/pcmciaprobe.h"
#include "i18n/translate.h"
#include "kickstart/kickstart.h"
#include "methods/ramdisk.h"

#include <newt.h>

#include <fcntl.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

const char *const cardManagerDefault = "/sbin/cardmgr";
const char *const cardManagerModules = "/tmp/pcmcia/lib/modules/preferred";
const unsigned cardSettleSeconds = 5;

// The card manager lives on the PCMCIA floppy; QN_CARDMGR may name
// another one.
const char *cardManagerPath() {
    const char *path = std::getenv("QN_CARDMGR");
    return path && *path ? path : cardManagerDefault;
}

enum KickstartAnswer { KICKSTART_OFF, KICKSTART_ON, KICKSTART_BAD };

// The first word of the "pcmcia" command that is not an option ("--" ends
// the options); null when there is none.
const char *firstPlainWord(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--") == 0)
            return i + 1 < argc ? argv[i + 1] : nullptr;
        if (argv[i][0] != '-' || argv[i][1] == '\0')
            return argv[i];
    }
    return nullptr;
}

KickstartAnswer kickstartAnswer(const char *word) {
    if (!word)
        return KICKSTART_BAD;
    if (strcasecmp(word, "no") == 0 || strcasecmp(word, "off") == 0 || std::strcmp(word, "0") == 0)
        return KICKSTART_OFF;
    if (strcasecmp(word, "yes") == 0 || strcasecmp(word, "on") == 0 || std::strcmp(word, "1") == 0)
        return KICKSTART_ON;
    return KICKSTART_BAD;
}

// "Yes" 1, "No" 0, "Back" -1.
int askForSupport() {
    if (!screenIsOpen())
        return 0;
    int button = newtWinTernary(
        const_cast<char *>(translateText("PCMCIA Support")),
        const_cast<char *>(translateText("Yes")), const_cast<char *>(translateText("No")),
        const_cast<char *>(translateText("Back")), const_cast<char *>("%s"),
        translateText("Do you need to use PCMCIA devices during the install? Answer no to this "
                      "question if only need PCMCIA support after the install. You do not need "
                      "install-time PCMCIA support if you are installing Linux Quenrith on a "
                      "laptop with a built-in CDROM drive."));
    return button == 3 ? -1 : button == 2 ? 0 : 1;
}

// The support floppy into its RAM disk; asks first unless a kickstart file
// runs the installation, and again after every failure. 0, or -1 for Back.
int loadSupportDisk() {
    for (;;) {
        if (kickstartKind == KS_NONE &&
            choiceWindow(translateText("PCMCIA Support Disk"), translateText("Ok"),
                         translateText("Back"), "%s",
                         translateText("PCMCIA support requires a PCMCIA support disk. Please "
                                       "remove the boot disk currently in your drive and replace "
                                       "it with the Quenrith PCMCIA support disk.")) == 2)
            return -1;
        if (loadPcmciaDisk() == 0)
            return 0;
        kickstartKind = KS_NONE;
    }
}

// Standard input from /dev/null, the messages to the fifth console like
// every other child's, so the installer's screen stays clean.
void quietDescriptors() {
    int in = open("/dev/null", O_RDONLY);
    int out = open("/dev/tty5", O_WRONLY | O_NOCTTY);
    if (out < 0)
        out = open("/tmp/exec.log", O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (in >= 0 && in != 0) {
        dup2(in, 0);
        close(in);
    }
    if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
        if (out > 2)
            close(out);
    }
}

// The card manager, detached: a child starts it and ends at once, so that
// init adopts it and it outlives the installer.
void startCardManager() {
    const char *path = cardManagerPath();
    if (testing) {
        logLine("test mode: not starting %s -m %s", path, cardManagerModules);
        return;
    }
    pid_t child = fork();
    if (child == 0) {
        if (fork() == 0) {
            quietDescriptors();
            execl(path, path, "-m", cardManagerModules, static_cast<char *>(nullptr));
            _exit(255);
        }
        _exit(0);
    }
    if (child < 0) {
        logLine("cannot start %s: %s", path, std::strerror(errno));
        return;
    }
    int status;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    struct timespec left = {static_cast<time_t>(cardSettleSeconds), 0};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// The step's modules go into a list of its own, which never reaches
// conf.modules; the list goes when the step ends, the modules stay loaded.
void startServices(const char *controllerType) {
    showStatusWindow(40, 3, "PCMCIA", "%s", translateText("Starting PCMCIA services..."));
    ModuleList modules = nullptr;
    loadNamedModule("pcmcia_core", DRIVER_PCMCIA, NET_NONE, &modules);
    loadNamedModule(controllerType, DRIVER_PCMCIA, NET_NONE, &modules);
    loadNamedModule("ds", DRIVER_PCMCIA, NET_NONE, &modules);
    freeModuleList(&modules);
    startCardManager();
    removeStatusWindow();
}

}  // namespace

int setupPcmcia(std::string *controllerType, int direction) {
    const char *answer = probePcmciaController();
    if (!answer)
        return direction < 0 ? -1 : 0;
    logLine("pcmcia probe returned: %s", answer);
    const char *type = std::strstr(answer, "TCIC") ? "tcic" : "i82365";
    logLine("pcmcia pcic type: %s", type);
    *controllerType = type;

    int argc;
    char **argv;
    if (kickstartKind != KS_NONE &&
        kickstartFindCommand(KS_CMD_PCMCIA, nullptr, &argc, &argv) == 0) {
        const char *word = firstPlainWord(argc, argv);
        KickstartAnswer said = kickstartAnswer(word);
        if (said == KICKSTART_OFF)
            return 0;
        if (said == KICKSTART_BAD) {
            messageWindow("PCMCIA Kickstart", translateText("Ok"),
                          "bad argument to kickstart pcmcia command: %s.\nMust be 'on', '1', or "
                          "'yes' to enable, or 'off', '0', or 'no' to disable.",
                          word ? word : "");
            kickstartKind = KS_NONE;
        }
    } else if (kickstartKind == KS_NONE) {
        int wanted = askForSupport();
        if (wanted <= 0)
            return wanted;
    }

    if (loadSupportDisk())
        return -1;
    startServices(type);
    return 0;
}
