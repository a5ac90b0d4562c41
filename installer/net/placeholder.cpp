// Network configuration is not part of this build yet.
#include "core/log.h"
#include "net/netconfig.h"

int bringUpNetwork(InterfaceConfig *, NetworkConfig *, ModuleList *, int) {
    logLine("cannot bring up the network: network configuration is not in this build");
    return 1;
}

int writeInterfaceFile(const char *, InterfaceConfig *) { return 0; }

int writeNetworkFile(const char *, NetworkConfig *, const char *, int) { return 0; }
