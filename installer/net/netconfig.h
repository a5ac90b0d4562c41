// The run's network records and the files that hand them to the second stage.
#pragma once

#include "hardware/modules.h"

#include <netinet/in.h>

enum {
    HAS_IP = 0x01,
    HAS_NETMASK = 0x02,
    HAS_BROADCAST = 0x04,
    HAS_NETWORK = 0x08,
    HAS_BOOTPROTO = 0x10,
    HAS_DEVICE = 0x20,
    HAS_NEXTSERVER = 0x40,
    HAS_BOOTFILE = 0x80,
};

enum {
    HAS_GATEWAY = 0x01,
    HAS_HOSTNAME = 0x02,
    HAS_DOMAIN = 0x04,
    HAS_NAMESERVERS = 0x08,
};

enum BootProtocol {
    BOOTPROTO_NONE = 0,
    BOOTPROTO_STATIC = 1,
    BOOTPROTO_BOOTP = 2,
    BOOTPROTO_DHCP = 3,
};

struct InterfaceConfig {
    char device[12];
    int isPointToPoint;
    int isUp;
    int valid;       // fields that hold a value now
    int configured;  // fields set explicitly; the file writers write only these
    in_addr ip, netmask, broadcast, network, nextServer;
    char *bootFile;
    BootProtocol bootProto;
};

struct NetworkConfig {
    int valid;
    int configured;
    char *hostname;
    char *domain;
    in_addr gateway;
    in_addr nameservers[3];
    int numNameservers;
};

// True when the kernel knows the interface (never asked in test mode).
bool interfaceExists(const char *name);

int bringUpNetwork(InterfaceConfig *interface, NetworkConfig *network, ModuleList *modules,
                   int direction);
int writeInterfaceFile(const char *directory, InterfaceConfig *interface);
int writeNetworkFile(const char *directory, NetworkConfig *network, const char *gatewayDevice,
                     int writeNameservers);
