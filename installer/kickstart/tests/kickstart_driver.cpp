// Reads one kickstart file with the installer's reader and prints what it
// kept, or runs its post-installation script, so that tests can check both
// (the reader runs once per process).
//
//   kickstart-driver FILE            the commands, packages and script
//   kickstart-driver --run-post FILE the script run in /mnt; prints rc=N
//   kickstart-driver --screen OUT FILE  as the first form, its windows on the
//                                    text screen and what it kept written to OUT
//
// Without --screen, windows go to standard error: there is no screen.
#include "core/log.h"
#include "core/windows.h"
#include "kickstart/kickstart.h"

#include <cstdio>
#include <cstring>

static void printCommands() {
    static const KickstartCommandCode codes[] = {
        KS_CMD_NFS,     KS_CMD_INSTALL,  KS_CMD_UPGRADE,   KS_CMD_ROOTPW, KS_CMD_LILO,
        KS_CMD_KEYBOARD, KS_CMD_PART,    KS_CMD_CLEARPART, KS_CMD_MOUSE,  KS_CMD_TIMEZONE,
        KS_CMD_ZEROMBR, KS_CMD_XCONFIG,  KS_CMD_CDROM,     KS_CMD_DEVICE, KS_CMD_LANG,
        KS_CMD_NETWORK, KS_CMD_AUTH,     KS_CMD_URL,       KS_CMD_HARDDRIVE, KS_CMD_PCMCIA,
        KS_CMD_REBOOT,  KS_CMD_NOPROBE,  KS_CMD_SKIPX};
    for (KickstartCommandCode code : codes) {
        int argc;
        char **argv = nullptr;
        // Every command of this code, walked as the components walk them.
        while (kickstartFindCommand(code, argv, &argc, &argv) == 0) {
            std::printf("command %d:", code);
            for (int i = 0; i < argc; i++)
                std::printf(" [%s]", argv[i]);
            std::printf("\n");
        }
    }
}

int main(int argc, char **argv) {
    bool runPost = argc == 3 && std::strcmp(argv[1], "--run-post") == 0;
    bool onScreen = argc == 4 && std::strcmp(argv[1], "--screen") == 0;
    if (argc != 2 && !runPost && !onScreen)
        return 2;
    const char *path = argv[argc - 1];
    // Only the script run (inside a private root) logs, to its /dev/tty3.
    if (runPost)
        logOpen(0);
    if (onScreen && openScreen())
        return 1;
    int rc = kickstartRead(path);
    closeScreen();
    // The screen went to standard output; the listing goes where asked.
    if (onScreen && !std::freopen(argv[2], "w", stdout))
        return 1;
    std::printf("read=%d\n", rc);
    if (runPost) {
        std::printf("rc=%d\n", kickstartRunPost());
        return 0;
    }
    printCommands();
    KickstartPackage *packages;
    int count;
    kickstartPackageList(&packages, &count);
    for (int i = 0; i < count; i++)
        std::printf("package%s [%s]\n", packages[i].isGroup ? " group" : "", packages[i].name);
    std::printf("has lang: %d\n", kickstartHasCommand(KS_CMD_LANG));
    return 0;
}
