// The run's network records, bringing the network up (card, address by
// dialog, kickstart, BOOTP or DHCP, routes, names) and the files that hand
// the settings to the second stage.
#pragma once

#include "hardware/modules.h"

#include <netinet/in.h>

#include <string>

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

// What askLanNetworking hands back.
enum LanChoice {
    LAN_KEEP = 0,
    LAN_RECONFIGURE = 1,
    LAN_NONE = 2,
};

// The steps; each gives 0 done, 1 failed (no card) or -1 Back. Settings the
// kernel refuses are shown and asked for again, never given up on.
int bringUpNetwork(InterfaceConfig *interface, NetworkConfig *network, ModuleList *modules,
                   int direction);
int configureNetworkSteps(InterfaceConfig *currentInterface, NetworkConfig *currentNetwork,
                          InterfaceConfig *interface, NetworkConfig *network, ModuleList *modules,
                          int direction, int configureOnly);
int obtainIpConfig(InterfaceConfig *interface, NetworkConfig *network, ModuleList *modules,
                   int configureOnly, int direction);
int askStaticIp(InterfaceConfig *interface, NetworkConfig *network);
int askHostAndNameservers(NetworkConfig *currentNetwork, InterfaceConfig *currentInterface,
                          NetworkConfig *network, InterfaceConfig *interface, int staticOnly,
                          int direction);
int lookupHostAndDomain(InterfaceConfig *interface, NetworkConfig *network);

// The card: 0 with the interface name in *device, else the driver loader's result.
int probeNetworkCard(ModuleList *modules, std::string *device);
// The first of "eth0", "tr0", "plip0", "plip1", "plip2", "fddi0" the kernel knows, or null.
const char *firstAvailableInterface();
// True when the kernel knows the interface (never asked in test mode).
bool interfaceExists(const char *name);

// The kernel's interface and routing table; 0 or 1 after an "Error" window.
int configureInterface(InterfaceConfig *interface);
int addDefaultRoute(NetworkConfig *network);
// Fills netmask (by address class), broadcast and network where not valid.
void deriveNetworkFields(InterfaceConfig *interface);

// The files, each in `directory`; 0 or 1.
int writeNetworkFile(const char *directory, NetworkConfig *network, const char *gatewayDevice,
                     int writeNameservers);
int writeInterfaceFile(const char *directory, InterfaceConfig *interface);
int writeResolvConf(const char *directory, NetworkConfig *network);
int writeHostsFile(const char *directory, NetworkConfig *network, InterfaceConfig *interface,
                   int force);
int readInterfaceFile(const char *directory, const char *device, InterfaceConfig *interface);
int readNetworkFile(const char *directory, NetworkConfig *network);

// The network of the installed system: kept, entered anew without touching
// the interfaces, or switched off.
int configureInstalledNetwork(InterfaceConfig *currentInterface, NetworkConfig *currentNetwork,
                              InterfaceConfig *interface, NetworkConfig *network,
                              ModuleList *modules, int direction);
int askLanNetworking(InterfaceConfig *interface, int *choice);

// Whole-record copies; the heap texts are copied too, so that each record
// frees only its own.
void copyInterfaceConfig(InterfaceConfig *to, const InterfaceConfig *from);
void copyNetworkConfig(NetworkConfig *to, const NetworkConfig *from);
// Replaces a record's heap text with a copy of `text` (null clears it).
void replaceConfigText(char **field, const char *text);
