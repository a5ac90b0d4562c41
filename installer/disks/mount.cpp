// Every filesystem the installer mounts goes through mountDevice: the node
// for a bare device name is made under /tmp and removed again.
#include "disks/mount.h"

#include "core/runstate.h"
#include "core/log.h"
#include "core/windows.h"
#include "hardware/devices.h"
#include "i18n/translate.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

// The kernel's "new mount" magic in the upper half of the flags.
static const unsigned long mountMagic = 0xC0ED0000UL;

int makeDirectory(const char *path) {
    if (!*path || std::strspn(path, "/") == std::strlen(path) || access(path, F_OK) == 0)
        return 0;
    int rc = mkdir(path, 0755);
    logLine("creating directory %s rc = %d", path, rc);
    if (rc == 0 || errno == EEXIST)
        return 0;
    logLine("    error: %s", std::strerror(errno));
    return 1;
}

int makeDirectoryPath(const char *path) {
    if (testing)
        return 0;
    std::string whole(path);
    for (size_t at = whole.find('/', 1); at != std::string::npos; at = whole.find('/', at + 1))
        if (makeDirectory(whole.substr(0, at).c_str()))
            return 1;
    return makeDirectory(path);
}

static void reportFailure(int quiet, const char *format, const char *text) {
    if (quiet)
        std::fprintf(stderr, (std::string(format) + "\n").c_str(), text);
    else
        errorWindow(format, text);
}

int mountDevice(const char *device, const char *mountPoint, const char *type, int readOnly,
                int quiet) {
    logLine("mounting %s on %s as type %s", device, mountPoint, type);
    if (testing) {
        messageWindow(translateText("Test mount"), translateText("Ok"),
                      translateText("I would mount /dev/%s on %s using a(n) %s filesystem."),
                      device, mountPoint, type);
        return 0;
    }
    if (std::strcmp(type, "smb") == 0)
        return 0;

    makeDirectoryPath(mountPoint);

    unsigned long flags = mountMagic | (readOnly ? MS_RDONLY : 0);
    const void *data = nullptr;
    char *nfsData = nullptr;
    std::string node;
    bool waitShown = false;
    if (std::strcmp(type, "nfs") == 0) {
        // A silent server keeps the portmapper's waits (TCP, then UDP) going
        // for about two minutes: the screen says what it waits for.
        if (screenIsOpen()) {
            std::string host(device, std::strcspn(device, ":"));
            showStatusWindow(60, 4, translateText("NFS"),
                             translateText("Waiting for the NFS server %s to answer..."),
                             host.c_str());
            waitShown = true;
        }
        logLine("calling nfsmount(%s, %s, &flags, &extra_opts, &mount_opt)", device, mountPoint);
        int nfsFlags = 0;
        int rc = nfsmount(device, mountPoint, &nfsFlags, nullptr, &nfsData, 0);
        if (rc && waitShown)
            removeStatusWindow();
        if (rc) {
            logLine("\tnfsmount returned non-zero");
            reportFailure(quiet, "nfs mount failed: %s", nfsErrorText());
            return 1;
        }
        data = nfsData;
    } else {
        if (device[0] != '/') {
            node = std::string("/tmp/") + device;
            if (makeDeviceNode(device, node.c_str()))
                return 1;
        } else {
            node = device;
        }
        if (std::strcmp(type, "vfat") == 0)
            data = "check=relaxed";
    }

    const char *source = node.empty() ? device : node.c_str();
    logLine("calling mount(%s, %s, %s, %ld, %p)", source, mountPoint, type,
            static_cast<long>(flags), data);
    int mounted = mount(source, mountPoint, type, flags, data);
    int error = errno;
    if (waitShown)
        removeStatusWindow();
    if (nfsData)
        nfsMountFinished();
    if (mounted != 0) {
        if (!node.empty() && node != device)
            removeDeviceNode(node.c_str());
        reportFailure(quiet, "mount failed: %s", std::strerror(error));
        // The caller may say why too.
        errno = error;
        return 1;
    }
    // Only a node made here is ours to remove: a path the caller gave stays.
    if (!node.empty() && node != device)
        removeDeviceNode(node.c_str());
    return 0;
}
