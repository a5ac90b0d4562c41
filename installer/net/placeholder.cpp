// Network configuration is not part of this build yet, but for the question
// whether the kernel knows an interface.
#include "core/runstate.h"
#include "core/log.h"
#include "disks/mount.h"
#include "net/dns.h"
#include "net/netconfig.h"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

bool interfaceExists(const char *name) {
    if (testing || std::strlen(name) >= IFNAMSIZ)
        return false;
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    struct ifreq request;
    std::memset(&request, 0, sizeof request);
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    bool known = ioctl(s, SIOCGIFFLAGS, &request) == 0;
    close(s);
    return known;
}

int bringUpNetwork(InterfaceConfig *, NetworkConfig *, ModuleList *, int) {
    logLine("cannot bring up the network: network configuration is not in this build");
    return 1;
}

int writeInterfaceFile(const char *, InterfaceConfig *) { return 0; }

int writeNetworkFile(const char *, NetworkConfig *, const char *, int) { return 0; }

// The NFS mount client is not part of this build yet.
int nfsmount(const char *spec, const char *, int *, char **, char **, int) {
    logLine("cannot mount %s: the NFS mount client is not in this build", spec);
    return 32;
}

const char *nfsErrorText() { return "the NFS mount client is not in this build"; }

// The resolver lookups are not part of this build yet.
int lookupAddress(const char *, in_addr *) { return -1; }
char *reverseLookup(const char *) { return nullptr; }
