// The kickstart file: commands kept as split argument vectors, the package
// list and the post-installation script.
#pragma once

enum KickstartCommandCode {
    KS_CMD_NONE = 0,
    KS_CMD_NFS = 1,
    KS_CMD_INSTALL = 2,
    KS_CMD_UPGRADE = 3,
    KS_CMD_ROOTPW = 4,
    KS_CMD_LILO = 5,
    KS_CMD_KEYBOARD = 6,
    KS_CMD_PART = 7,
    KS_CMD_CLEARPART = 8,
    KS_CMD_MOUSE = 9,
    KS_CMD_TIMEZONE = 10,
    KS_CMD_ZEROMBR = 11,
    KS_CMD_XCONFIG = 12,
    KS_CMD_CDROM = 13,
    KS_CMD_DEVICE = 14,
    KS_CMD_LANG = 15,
    KS_CMD_NETWORK = 16,
    KS_CMD_AUTH = 17,
    KS_CMD_URL = 19,
    KS_CMD_HARDDRIVE = 20,
    KS_CMD_PCMCIA = 21,
    KS_CMD_REBOOT = 22,
    KS_CMD_NOPROBE = 23,
    KS_CMD_SKIPX = 24,
};

struct KickstartCommand {
    KickstartCommandCode code;
    int argc;
    char **argv;  // argv[0] is the command word
};

struct KickstartPackage {
    char *name;
    int isGroup;  // the line began with "@"
};

int kickstartRead(const char *path);
int kickstartHasCommand(KickstartCommandCode code);
int kickstartFindCommand(KickstartCommandCode code, char **previous, int *argc, char ***argv);
void kickstartPackageList(KickstartPackage **packages, int *count);
int kickstartRunPost();
