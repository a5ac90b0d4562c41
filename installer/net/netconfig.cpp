// Bringing the network up: the card, the address (static dialog, kickstart
// "network" command, BOOTP or DHCP), the interface and routes, the host and
// domain names and further name servers; and the same settings for the
// installed system.
#include "net/netconfig.h"

#include "core/log.h"
#include "core/runstate.h"
#include "core/windows.h"
#include "hardware/drivertable.h"
#include "i18n/translate.h"
#include "kickstart/kickstart.h"
#include "net/bootp.h"
#include "net/dns.h"
#include "net/netaddress.h"

#include <newt.h>
#include <popt.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The address fields a BOOTP or DHCP exchange must have filled before obtainIpConfig calls the
// settings complete, and the ones askBootProtocol drops when the protocol changes. The device and
// protocol flags are left out, so a change of protocol does not lose the card.
const int interfaceAddressFlags = HAS_IP | HAS_NETMASK | HAS_BROADCAST | HAS_NETWORK;
// One limit for both kinds of exchange; requestAddress hands it to runDhcp and runBootp alike.
const int bootTimeLimit = 30;

// The newt calls here take char * for their texts, so the constness of the translation is cast
// away; the text must not be written through this pointer.
char *menuText(const char *text) { return const_cast<char *>(translateText(text)); }

// Reads an entry's address; false for an empty or bad one.
bool entryAddress(const std::string &text, in_addr *address) {
    // The empty test comes first, so an empty entry never reaches parseDotted; when this gives
    // false, callers must not use *address.
    return !text.empty() && parseDotted(text.c_str(), address);
}

// Both words are cleared together: a flag left in configured would still mark a dropped value as
// one for the file writers.
void clearFlags(int *valid, int *configured, int flags) {
    *valid &= ~flags;
    *configured &= ~flags;
}

// The kickstart "network" command's options into the records; the state of
// obtainIpConfig's loop that follows (2 for a dialog or a boot request, 3
// when the address is complete).
int applyKickstartNetwork(InterfaceConfig *interface, NetworkConfig *network) {
    // Set to nothing beforehand, so that if the command yields no arguments the parsing is skipped
    // and the defaults further down apply.
    int argc = 0;
    char **argv = nullptr;
    kickstartFindCommand(KS_CMD_NETWORK, nullptr, &argc, &argv);
    logLine("got %d args", argc);
    // Each call starts the interface record over, HAS_DEVICE included; that is why obtainIpConfig
    // runs findCard after this function and not before it.
    interface->valid = 0;
    interface->bootProto = BOOTPROTO_NONE;
    network->numNameservers = 0;

    if (argc > 0) {
        // The fourth member is null, so popt stores nothing itself; the fifth is the letter
        // poptGetNextOpt returns, which the loop below tells the options apart by.
        struct poptOption options[] = {
            {"bootproto", '\0', POPT_ARG_STRING, nullptr, 'b', nullptr, nullptr},
            {"gateway", '\0', POPT_ARG_STRING, nullptr, 'g', nullptr, nullptr},
            {"ip", '\0', POPT_ARG_STRING, nullptr, 'i', nullptr, nullptr},
            {"nameserver", '\0', POPT_ARG_STRING, nullptr, 'n', nullptr, nullptr},
            {"netmask", '\0', POPT_ARG_STRING, nullptr, 'm', nullptr, nullptr},
            POPT_TABLEEND};
        poptContext context =
            poptGetContext(nullptr, argc, const_cast<const char **>(argv), options, 0);
        int rc;
        // Positive results are option letters, -1 is the normal end and anything lower is a parse
        // error, which is reported after the loop. Options read before the error keep their
        // effect.
        while ((rc = poptGetNextOpt(context)) > 0) {
            char *arg = poptGetOptArg(context);
            const char *value = arg ? arg : "";
            logLine("rc is %c arg is %s", rc, value);
            if (rc == 'b') {
                // Case does not matter, and any word other than bootp or dhcp, an empty one
                // included, selects static.
                if (strcasecmp(value, "bootp") == 0)
                    interface->bootProto = BOOTPROTO_BOOTP;
                else if (strcasecmp(value, "dhcp") == 0)
                    interface->bootProto = BOOTPROTO_DHCP;
                else
                    interface->bootProto = BOOTPROTO_STATIC;
                interface->valid |= HAS_BOOTPROTO;
            } else {
                in_addr address;
                // A bad address is reported and skipped without setting its flag, so parsing goes
                // on and the field counts as not given.
                if (!parseDotted(value, &address)) {
                    messageWindow(translateText("kickstart"), translateText("Ok"),
                                  translateText("bad ip number in network command: %s"), value);
                } else if (rc == 'i') {
                    interface->ip = address;
                    interface->valid |= HAS_IP;
                } else if (rc == 'm') {
                    interface->netmask = address;
                    interface->valid |= HAS_NETMASK;
                } else if (rc == 'g') {
                    network->gateway = address;
                    // Only gateway, address, netmask and name server reach this chain, so the last
                    // branch is the name server. The option may be repeated; a fourth valid server
                    // is dropped because the record holds three.
                    network->valid |= HAS_GATEWAY;
                } else if (network->numNameservers < 3) {
                    network->nameservers[network->numNameservers++] = address;
                    network->valid |= HAS_NAMESERVERS;
                }
            }
            // popt hands over an allocated copy of the argument, which the caller must free; value
            // points into it and is not used past here.
            std::free(arg);
        }
        if (rc < -1)
            messageWindow(translateText("kickstart"), translateText("Ok"),
                          translateText("bad argument to kickstart network command %s: %s"),
                          poptBadOption(context, POPT_BADOPTION_NOALIAS), poptStrerror(rc));
        // Freed only after the error window, since poptBadOption reads the bad option out of the
        // context.
        poptFreeContext(context);
    }

    if (!(interface->valid & HAS_BOOTPROTO)) {
        interface->bootProto = (interface->valid & HAS_IP) ? BOOTPROTO_STATIC : BOOTPROTO_BOOTP;
        interface->valid |= HAS_BOOTPROTO;
    }
    // Whatever the command gave, and the protocol chosen by default, counts as set explicitly.
    // Fields that deriveNetworkFields fills after this are not added to configured here.
    interface->configured = interface->valid;
    network->configured = network->valid;

    if (interface->bootProto != BOOTPROTO_STATIC)
        return 2;
    // With an address at hand the netmask, broadcast and network can be derived, so no dialog is
    // needed and state 3 is returned. Without one, state 2 with the static protocol leads to
    // askStaticIp.
    if (interface->valid & HAS_IP) {
        deriveNetworkFields(interface);
        return 3;
    }
    errorWindow("kickstart network command is missing ip address");
    return 2;
}

// The card, recorded in the interface; 0 or the driver loader's result.
int findCard(InterfaceConfig *interface, ModuleList *modules) {
    std::string device;
    int rc = probeNetworkCard(modules, &device);
    if (rc)
        return rc;
    // strncpy leaves no terminator when the name fills the space, so one is written by hand:
    // device holds 12 bytes, at most 11 of them name.
    std::strncpy(interface->device, device.c_str(), sizeof interface->device - 1);
    interface->device[sizeof interface->device - 1] = '\0';
    // obtainIpConfig looks at this flag to skip the card search when the user comes back.
    interface->valid |= HAS_DEVICE;
    return 0;
}

// The "Boot Protocol" menu; 0, or -1 for Back.
int askBootProtocol(InterfaceConfig *interface, NetworkConfig *network) {
    const char *items[] = {translateText("Static IP address"), translateText("BOOTP"),
                           translateText("DHCP"), nullptr};
    // Decides both the preselected line and whether the old settings may be kept; a record without
    // a usable protocol starts at the static line.
    bool known = (interface->valid & HAS_BOOTPROTO) && interface->bootProto != BOOTPROTO_NONE;
    // The menu lines follow the order of BootProtocol from BOOTPROTO_STATIC on, one lower: DHCP is
    // 3 and sits at index 2, and choice + 1 turns it back. A new line must keep this order.
    int choice = known ? interface->bootProto - 1 : 0;
    int button = newtWinMenu(
        menuText("Boot Protocol"),
        menuText("How should the IP information be set? If your system administrator gave you "
                 "an IP address, choose static IP."),
        50, 5, 5, 3, const_cast<char **>(items), &choice, menuText("Ok"), menuText("Back"),
        static_cast<char *>(nullptr));
    if (button == 2)
        return -1;
    BootProtocol chosen = static_cast<BootProtocol>(choice + 1);
    // Confirming the same protocol keeps the values, so the next dialog comes up prefilled.
    // Another protocol makes the old address, gateway, names and servers invalid, since they
    // belonged to the other way of getting them. Only flags are cleared; the texts stay allocated
    // in the record.
    if (!known || chosen != interface->bootProto) {
        interface->bootProto = chosen;
        clearFlags(&interface->valid, &interface->configured, interfaceAddressFlags);
        interface->valid |= HAS_BOOTPROTO;
        interface->configured |= HAS_BOOTPROTO;
        network->valid = 0;
        network->configured = 0;
    }
    return 0;
}

// A BOOTP or DHCP exchange under its status window; null or the error text.
const char *requestAddress(InterfaceConfig *interface, NetworkConfig *network) {
    bool dhcp = interface->bootProto == BOOTPROTO_DHCP;
    showStatusWindow(40, 3, translateText(dhcp ? "DHCP" : "BOOTP"), "%s",
                     translateText(dhcp ? "Sending DHCP request..." : "Sending BOOTP request..."));
    const char *error = dhcp ? runDhcp(bootTimeLimit, interface, network, 0)
                             : runBootp(bootTimeLimit, interface, network);
    // Taken down before returning on either outcome, so the caller's error window does not open
    // over it.
    removeStatusWindow();
    return error;
}

// What guessIpDefaults and askStaticIp's form share.
struct StaticIpEntries {
    newtComponent ip, netmask, gateway, nameserver;
};

// Proposes what follows from the address and netmask as the cursor leaves
// their entries: the class netmask, the network's last host as gateway and
// its first as name server.
void guessIpDefaults(newtComponent left, void *data) {
    // The data pointer is the StaticIpEntries local to askStaticIp, which must outlive the form
    // that calls back here.
    auto *entries = static_cast<StaticIpEntries *>(data);
    in_addr ip, netmask;
    bool haveIp = entryAddress(newtEntryGetValue(entries->ip), &ip);
    const char *maskText = newtEntryGetValue(entries->netmask);
    if (left == entries->ip) {
        if (haveIp && !*maskText)
            newtEntrySet(entries->netmask, dottedText(classNetmask(ip)).c_str(), 1);
        return;
    }
    if (left != entries->netmask || !haveIp || !entryAddress(maskText, &netmask))
        return;
    // Host byte order is needed here, because the minus and plus one below must act on the last
    // octet.
    uint32_t address = ntohl(ip.s_addr), mask = ntohl(netmask.s_addr);
    in_addr guess;
    if (!*newtEntryGetValue(entries->gateway)) {
        guess.s_addr = htonl((address | ~mask) - 1);
        newtEntrySet(entries->gateway, dottedText(guess).c_str(), 1);
    }
    if (!*newtEntryGetValue(entries->nameserver)) {
        guess.s_addr = htonl((address & mask) + 1);
        newtEntrySet(entries->nameserver, dottedText(guess).c_str(), 1);
    }
}

// What fillHostFromDomain and askHostAndNameservers' form share.
struct NameEntries {
    newtComponent domain, host;
};

// An empty host-name entry gets "." and the domain as the cursor leaves the
// domain entry, so that only the short name is left to type.
void fillHostFromDomain(newtComponent, void *data) {
    auto *entries = static_cast<NameEntries *>(data);
    const char *domain = newtEntryGetValue(entries->domain);
    // A host name already present is left alone, and an empty domain proposes nothing. For
    // mylab.myco.com the entry becomes .mylab.myco.com.
    if (*domain && !*newtEntryGetValue(entries->host))
        newtEntrySet(entries->host, (std::string(".") + domain).c_str(), 1);
}

// Gives an empty text for a field whose flag is clear, so that stale bytes in the record never
// show up as a prefilled address.
std::string validAddressText(int valid, int flag, in_addr address) {
    return (valid & flag) ? dottedText(address) : std::string();
}

// Every entry scrolls: a name longer than its field is kept whole.
newtComponent addLabelledEntry(newtGrid grid, int row, const char *label, const std::string &value,
                               int width, int flags = 0) {
    // The position of -1, -1 is a placeholder; the grid places the label and the entry when it is
    // laid out.
    newtComponent entry =
        newtEntry(-1, -1, value.c_str(), width, nullptr, flags | NEWT_FLAG_SCROLL);
    newtGridSetField(grid, 0, row, NEWT_GRID_COMPONENT, newtLabel(-1, -1, translateText(label)), 0,
                     0, 0, 0, NEWT_ANCHOR_LEFT, 0);
    newtGridSetField(grid, 1, row, NEWT_GRID_COMPONENT, entry, 1, 0, 0, 0, 0, 0);
    return entry;
}

// Stores an entry's address in `field` when it is good and new; `flag` goes
// into both flag words then. Gives whether the entry held a good address.
bool storeEntryAddress(const std::string &text, in_addr *field, int *valid, int *configured,
                       int flag) {
    in_addr address;
    // A cleared or bad entry makes the field invalid but leaves the old address in it, so readers
    // must test the flag and not the value.
    if (!entryAddress(text, &address)) {
        *valid &= ~flag;
        return false;
    }
    // An address left as it was shown does not become configured: a value a server supplied keeps
    // that status unless the user really changes it.
    if (!(*valid & flag) || address.s_addr != field->s_addr) {
        *field = address;
        *valid |= flag;
        *configured |= flag;
    }
    return true;
}

}  // namespace

// The copy is made before the old text is freed, so text may point into the very string being
// replaced. The field must hold null or a malloc'ed text.
void replaceConfigText(char **field, const char *text) {
    char *copy = text ? strdup(text) : nullptr;
    std::free(*field);
    *field = copy;
}

// The structure assignment overwrites the bootFile pointer, so the old one is saved first and
// freed last. Copying a record onto itself returns early, as the text would otherwise be
// duplicated and freed for nothing.
void copyInterfaceConfig(InterfaceConfig *to, const InterfaceConfig *from) {
    if (to == from)
        return;
    char *old = to->bootFile;
    *to = *from;
    to->bootFile = from->bootFile ? strdup(from->bootFile) : nullptr;
    std::free(old);
}

// The same order as copyInterfaceConfig, for the two texts this record owns. Between the
// assignment and the strdup calls both records share pointers, so nothing may be freed there.
void copyNetworkConfig(NetworkConfig *to, const NetworkConfig *from) {
    if (to == from)
        return;
    char *oldHost = to->hostname, *oldDomain = to->domain;
    *to = *from;
    to->hostname = from->hostname ? strdup(from->hostname) : nullptr;
    to->domain = from->domain ? strdup(from->domain) : nullptr;
    std::free(oldHost);
    std::free(oldDomain);
}

int bringUpNetwork(InterfaceConfig *interface, NetworkConfig *network, ModuleList *modules,
                   int direction) {
    // One pair of records serves as both the running and the edited settings, so names that
    // lookupHostAndDomain finds land directly in the record being completed. The final 0 means the
    // interface really is configured.
    return configureNetworkSteps(interface, network, interface, network, modules, direction, 0);
}

// Walks two steps, the address and then the names, where Back from the second returns to the first
// and Back from the first returns -1 to the caller. The current records serve the reverse lookup
// over the running network; the answers go into interface and network.
int configureNetworkSteps(InterfaceConfig *currentInterface, NetworkConfig *currentNetwork,
                          InterfaceConfig *interface, NetworkConfig *network, ModuleList *modules,
                          int direction, int configureOnly) {
    // Coming back from a later part of the installer starts at the names, the last step the user
    // saw.
    int step = direction > 0 ? 0 : 1;
    while (step < 2) {
        if (step == 0) {
            int rc = obtainIpConfig(interface, network, modules, configureOnly, direction);
            if (rc)
                return rc;
            step = 1;
            // From here the walk goes forward again. With a negative direction left over, a
            // skipped name step would answer -1 and send the user straight back to the address.
            direction = 1;
        } else {
            int rc = askHostAndNameservers(currentNetwork, currentInterface, network, interface,
                                           configureOnly, direction);
            if (rc == -1) {
                step = 0;
                direction = -1;
            } else if (rc == 1) {
                return 1;
            } else {
                step = 2;
            }
        }
    }

    // Reached only when both steps are done, with configureOnly set or not.
    writeResolvConf("/etc", network);
    InterfaceConfig loopback;
    // Zeroing matters for valid, the flags and bootFile, which are not filled in below.
    std::memset(&loopback, 0, sizeof loopback);
    std::strcpy(loopback.device, "lo");
    loopback.ip.s_addr = htonl(0x7f000001);
    loopback.netmask.s_addr = htonl(0xff000000);
    loopback.broadcast.s_addr = htonl(0x7fffffff);
    loopback.network.s_addr = htonl(0x7f000000);
    configureInterface(&loopback);
    return 0;
}

// A small state machine: 0 finds the card, 1 asks for the protocol, 2 gets the address by dialog
// or request, 3 is complete. Back in the static dialog goes to 1, and Back in the protocol menu
// leaves with -1.
int obtainIpConfig(InterfaceConfig *interface, NetworkConfig *network, ModuleList *modules,
                   int configureOnly, int direction) {
    int state = 0;
    // Coming back, the known card is kept and the user lands on the last dialog shown: the address
    // form for static, otherwise the protocol menu.
    if (direction <= 0 && (interface->valid & HAS_DEVICE)) {
        state = 1;
        if ((interface->valid & HAS_BOOTPROTO) && interface->bootProto == BOOTPROTO_STATIC)
            state = 2;
    }

    // Kickstart overrides the starting state chosen above, and the card is looked for at once
    // because states 2 and 3 would pass over state 0.
    if (kickstartKind != KS_NONE) {
        state = applyKickstartNetwork(interface, network);
        int rc = findCard(interface, modules);
        if (rc)
            return rc;
    }

    for (;;) {
        while (state != 3) {
            if (state == 0) {
                int rc = findCard(interface, modules);
                if (rc)
                    return rc;
                state = 1;
            } else if (state == 1) {
                if (askBootProtocol(interface, network))
                    return -1;
                state = 2;
            } else if (interface->bootProto == BOOTPROTO_STATIC) {
                state = askStaticIp(interface, network) == 0 ? 3 : 1;
            } else if (configureOnly) {
                // When settings are only being recorded, BOOTP or DHCP is complete with the
                // protocol alone; no request goes out.
                state = 3;
            } else if (const char *error = requestAddress(interface, network)) {
                messageWindow(translateText("Error"), translateText("Ok"), "%s", error);
                // A failed exchange returns to the protocol menu, where the user can retry the
                // same protocol or pick another.
                state = 1;
            } else if ((interface->valid & interfaceAddressFlags) == interfaceAddressFlags) {
                // All four flags are required. A reply with an address but no netmask, for
                // example, fails this test; the state stays 2 and the next pass opens the static
                // dialog.
                state = 3;
            } else {
                // What the server left out is asked for, the rest prefilled.
                interface->bootProto = BOOTPROTO_STATIC;
            }
        }

        // The route comes second because the kernel accepts a gateway only when it can reach it
        // through a configured interface. With configureOnly neither call is made.
        if (configureOnly || (configureInterface(interface) == 0 && addDefaultRoute(network) == 0))
            return 0;
        // The kernel refused the settings (a gateway outside the network, a
        // netmask with a hole; its window said which call): they are asked for
        // again where they came from, the static dialog or, after a server's
        // lease, the protocol menu. Giving up here would end the source step
        // with nothing to hand over.
        state = interface->bootProto == BOOTPROTO_STATIC ? 2 : 1;
    }
}

// Shows the form until it has a valid address and netmask, then derives the broadcast and network
// from them. A retry builds a new form from the records, so the good entries come up again and the
// bad ones are empty. Gives 0, or -1 for Back with the records unchanged.
int askStaticIp(InterfaceConfig *interface, NetworkConfig *network) {
    for (;;) {
        newtComponent text = newtTextboxReflowed(
            -1, -1,
            menuText("Please enter the IP configuration for this machine. Each item should be "
                     "entered as an IP address in dotted-decimal notation (for example, "
                     "1.2.3.4)."),
            50, 5, 10, 0);
        newtGrid grid = newtCreateGrid(2, 4);
        StaticIpEntries entries;
        entries.ip = addLabelledEntry(grid, 0, "IP address:",
                                      validAddressText(interface->valid, HAS_IP, interface->ip),
                                      16);
        entries.netmask = addLabelledEntry(
            grid, 1, "Netmask:", validAddressText(interface->valid, HAS_NETMASK, interface->netmask),
            16);
        entries.gateway = addLabelledEntry(
            grid, 2, "Default gateway (IP):",
            validAddressText(network->valid, HAS_GATEWAY, network->gateway), 16);
        entries.nameserver = addLabelledEntry(
            grid, 3, "Primary nameserver:",
            validAddressText(network->valid, HAS_NAMESERVERS, network->nameservers[0]), 16);
        newtComponentAddCallback(entries.ip, guessIpDefaults, &entries);
        newtComponentAddCallback(entries.netmask, guessIpDefaults, &entries);

        newtComponent ok, back;
        newtGrid buttons = newtButtonBar(menuText("Ok"), &ok, menuText("Back"), &back, NULL);
        std::string ip, netmask, gateway, nameserver;
        newtComponent answer = runGridWindow(
            newtGridBasicWindow(text, grid, buttons), translateText("Configure TCP/IP"), [&] {
                // newtEntryGetValue returns a pointer into the entry's own buffer, so the texts
                // are copied into strings here for use after the window.
                ip = newtEntryGetValue(entries.ip);
                netmask = newtEntryGetValue(entries.netmask);
                gateway = newtEntryGetValue(entries.gateway);
                nameserver = newtEntryGetValue(entries.nameserver);
            });
        if (answer == back)
            return -1;

        // storeEntryAddress overwrites the field, so the old address must be saved first to tell
        // whether it changed.
        in_addr previousIp = interface->ip;
        bool hadIp = interface->valid & HAS_IP;
        if (storeEntryAddress(ip, &interface->ip, &interface->valid, &interface->configured,
                              HAS_IP) &&
            (!hadIp || previousIp.s_addr != interface->ip.s_addr))
            // A new address has new names: they are looked up again.
            clearFlags(&network->valid, &network->configured, HAS_HOSTNAME | HAS_DOMAIN);
        storeEntryAddress(netmask, &interface->netmask, &interface->valid, &interface->configured,
                          HAS_NETMASK);

        // The gateway and name server are stored only once this test passes, so they are not kept
        // from a refused form.
        if ((interface->valid & (HAS_IP | HAS_NETMASK)) != (HAS_IP | HAS_NETMASK)) {
            messageWindow(translateText("Missing Information"), translateText("Retry"), "%s",
                          translateText("You must enter both a valid IP address and a netmask."));
            continue;
        }

        storeEntryAddress(gateway, &network->gateway, &network->valid, &network->configured,
                          HAS_GATEWAY);
        in_addr server;
        // The first server is optional. A good one replaces slot 0 and keeps any further servers
        // counted; an empty or bad one drops the whole list, which also disables the other server
        // entries in askHostAndNameservers.
        if (entryAddress(nameserver, &server)) {
            network->nameservers[0] = server;
            network->valid |= HAS_NAMESERVERS;
            network->configured |= HAS_NAMESERVERS;
            if (network->numNameservers == 0)
                network->numNameservers = 1;
        } else {
            network->valid &= ~HAS_NAMESERVERS;
            network->numNameservers = 0;
        }

        uint32_t address = ntohl(interface->ip.s_addr), mask = ntohl(interface->netmask.s_addr);
        interface->broadcast.s_addr = htonl(address | ~mask);
        // A mask of all ones leaves no room for neighbours, so the gateway is taken as the other
        // end of the link and stored in network.
        if (mask == 0xffffffffu) {
            logLine("configuring point to point device");
            interface->network = network->gateway;
            interface->isPointToPoint = 1;
        } else {
            interface->network.s_addr = htonl(address & mask);
            interface->isPointToPoint = 0;
        }
        // These two are valid but not configured, because they were computed and not entered.
        interface->valid |= HAS_BROADCAST | HAS_NETWORK;
        if (interface->configured)
            interface->bootProto = BOOTPROTO_STATIC;
        return 0;
    }
}

// Gets the missing names by a reverse lookup of the interface's address. Gives 0 when both names
// were already valid or the lookup answered, 1 when it could not be tried or failed. A 0 does not
// promise a domain, as the answer may have no dot. Test mode passes over the check for a live
// interface and a name server.
int lookupHostAndDomain(InterfaceConfig *interface, NetworkConfig *network) {
    if (!testing && (!interface->isUp || !(network->valid & HAS_NAMESERVERS)))
        return 1;
    if ((network->valid & (HAS_HOSTNAME | HAS_DOMAIN)) == (HAS_HOSTNAME | HAS_DOMAIN))
        return 0;
    // The servers are written out first, since reverseLookup is handed only the address.
    writeResolvConf("/etc", network);
    showStatusWindow(40, 3, translateText("Hostname"), "%s",
                     translateText("Determining host name and domain..."));
    char *name = reverseLookup(dottedText(interface->ip).c_str());
    removeStatusWindow();
    if (!name) {
        logLine("reverse name lookup failed");
        return 1;
    }
    logLine("reverse name lookup worked");
    // A name set explicitly wins over the one found. A found name gets only the valid flag, which
    // lets askHostAndNameservers tell the two apart.
    if (!(network->configured & HAS_HOSTNAME)) {
        replaceConfigText(&network->hostname, name);
        network->valid |= HAS_HOSTNAME;
    }
    // The host name keeps the full answer and the domain is what follows the first dot:
    // mybox.mylab.myco.com gives the domain mylab.myco.com.
    const char *dot = std::strchr(name, '.');
    if (!(network->configured & HAS_DOMAIN) && dot) {
        replaceConfigText(&network->domain, dot + 1);
        network->valid |= HAS_DOMAIN;
    }
    std::free(name);
    return 0;
}

// Completes the host and domain names and the second and third name servers, by lookup where
// possible and by dialog otherwise. Gives 0 when done, -1 for Back and 1 when no protocol is
// recorded, which means the address step has not run.
int askHostAndNameservers(NetworkConfig *currentNetwork, InterfaceConfig *currentInterface,
                          NetworkConfig *network, InterfaceConfig *interface, int staticOnly,
                          int direction) {
    if (!(interface->valid & HAS_BOOTPROTO)) {
        logLine("Ack! HAS_BOOTPROTO isn't set!");
        return 1;
    }
    // A step that shows nothing must pass the user on in the direction of travel; a 0 while going
    // back would bounce them forward again.
    int skip = direction < 0 ? -1 : 0;
    if (staticOnly && interface->bootProto != BOOTPROTO_STATIC)
        return skip;

    const int nameFlags = HAS_HOSTNAME | HAS_DOMAIN;
    bool bothValid = (network->valid & nameFlags) == nameFlags;
    bool anyConfigured = network->configured & nameFlags;
    // Names that are valid but not configured were not entered by the user, so they are taken as
    // they are.
    if (bothValid && !anyConfigured)
        return skip;
    if (!anyConfigured && lookupHostAndDomain(currentInterface, currentNetwork) == 0 &&
        expertMode) {
        logLine("reverse name lookup worked; skipping hostname config");
        return skip;
    }
    // Read again because the lookup writes into currentNetwork, which is the same record as
    // network when called from bringUpNetwork.
    bothValid = (network->valid & nameFlags) == nameFlags;
    if (!bothValid) {
        // Only a kickstart run gets this notice, as there the form interrupts an installation that
        // was meant to run without questions.
        if (kickstartKind != KS_NONE)
            messageWindow(translateText("Hostname Lookup"), translateText("Ok"), "%s",
                          translateText("I cannot automatically determine the hostname. Press "
                                        "<Enter> to enter hostname information."));
    } else if (!anyConfigured && !expertMode) {
        return skip;
    }

    newtComponent text = newtTextboxReflowed(
        -1, -1,
        menuText("Please enter your domain name and host name. Also enter the IP addresses of "
                 "any additional nameservers. Your host name should be a fully-qualified host "
                 "name, such as mybox.mylab.myco.com. If you don't have any additional "
                 "nameservers, leave the nameserver entries blank."),
        50, 5, 10, 0);
    // Further servers make sense only after a first one, so without it their entries are disabled
    // and their values are ignored below.
    bool haveServer = network->valid & HAS_NAMESERVERS;
    int serverFlags = haveServer ? 0 : NEWT_FLAG_DISABLED;
    newtGrid grid = newtCreateGrid(2, 4);
    NameEntries entries;
    entries.domain = addLabelledEntry(
        grid, 0, "Domain name:",
        (network->valid & HAS_DOMAIN) && network->domain ? network->domain : "", 20);
    entries.host = addLabelledEntry(
        grid, 1, "Host name:",
        (network->valid & HAS_HOSTNAME) && network->hostname ? network->hostname : "", 20);
    newtComponent second = addLabelledEntry(
        grid, 2, "Secondary nameserver (IP):",
        haveServer && network->numNameservers > 1 ? dottedText(network->nameservers[1]) : "", 20,
        serverFlags);
    newtComponent third = addLabelledEntry(
        grid, 3, "Tertiary nameserver (IP):",
        haveServer && network->numNameservers > 2 ? dottedText(network->nameservers[2]) : "", 20,
        serverFlags);
    newtComponentAddCallback(entries.domain, fillHostFromDomain, &entries);

    newtComponent ok, back;
    newtGrid buttons = newtButtonBar(menuText("Ok"), &ok, menuText("Back"), &back, NULL);
    std::string domain, host, secondServer, thirdServer;
    newtComponent answer = runGridWindow(newtGridBasicWindow(text, grid, buttons),
                                         translateText("Configure Network"), [&] {
                                             domain = newtEntryGetValue(entries.domain);
                                             host = newtEntryGetValue(entries.host);
                                             secondServer = newtEntryGetValue(second);
                                             thirdServer = newtEntryGetValue(third);
                                         });
    if (answer == back)
        return -1;

    // Emptying an entry does not remove a name that was valid; the old one stays. With no earlier
    // name even an empty text is stored and flagged, so the question counts as answered. wasValid
    // also guards the comparison against a null field.
    auto replaceName = [&](char **field, const std::string &entry, int flag) {
        bool wasValid = (network->valid & flag) && *field;
        if (!wasValid || (!entry.empty() && entry != *field)) {
            replaceConfigText(field, entry.c_str());
            network->valid |= flag;
            network->configured |= flag;
        }
    };
    replaceName(&network->hostname, host, HAS_HOSTNAME);
    replaceName(&network->domain, domain, HAS_DOMAIN);
    if (haveServer) {
        in_addr server;
        if (entryAddress(secondServer, &server)) {
            network->nameservers[1] = server;
            network->numNameservers = 2;
        }
        if (entryAddress(thirdServer, &server)) {
            network->nameservers[2] = server;
            network->numNameservers = 3;
        }
    }
    return 0;
}

// Prefers an interface the kernel already has; otherwise it loads a driver and derives the name
// from the type of the first network module in the list.
int probeNetworkCard(ModuleList *modules, std::string *device) {
    if (const char *name = firstAvailableInterface()) {
        logLine("%s is available -- using it for networking", name);
        *device = name;
        return 0;
    }
    bool kickstart = kickstartKind != KS_NONE;
    // Kickstart first tries without a menu; if that fails, the user is told and the loader runs
    // again with its menu allowed.
    int rc = loadDeviceDriver(DRIVER_NET, modules, kickstart ? DRIVER_NO_MENU : 0);
    if (rc && kickstart) {
        messageWindow(translateText("Ethernet Probe"), translateText("Ok"), "%s",
                      translateText("The Ethernet probe failed to find a card on your system. "
                                    "Press <Enter> to manually configure one."));
        rc = loadDeviceDriver(DRIVER_NET, modules, 0);
    }
    if (rc)
        return rc;
    // Modules of other types share this list and are skipped. The name follows from the subtype
    // alone: tr0 for token ring, a plip name for PLIP and eth0 for anything else.
    for (LoadedModule *module = *modules; module; module = module->next) {
        if (module->type != DRIVER_NET)
            continue;
        if (module->subtype == NET_TOKENRING) {
            *device = "tr0";
        } else if (module->subtype == NET_PLIP) {
            // Loaded without its check (kickstart), no interface was chosen.
            const char *plip = plipDeviceName();
            *device = plip ? plip : "plip0";
        } else {
            *device = "eth0";
        }
        return 0;
    }
    // The loader reported success but the list holds no network module, so there is no name to
    // give and the caller sees a failure.
    logLine("ack! loadDriveDriver() worked but didn't load a DRIVE_NET!!");
    return 1;
}

// Chooses between keeping, entering anew and having no network, depending on whether the
// installer's own network is up for keeping. Gives 0 with *choice set, or -1 for Back, when
// *choice is left alone.
int askLanNetworking(InterfaceConfig *interface, int *choice) {
    if (kickstartKind != KS_NONE) {
        *choice = LAN_KEEP;
        return 0;
    }
    // A usable protocol means there are settings to keep. This menu has only an Ok button, so its
    // result is ignored and the selected line alone decides; it starts on keeping.
    if ((interface->valid & HAS_BOOTPROTO) && interface->bootProto != BOOTPROTO_NONE) {
        const char *items[] = {translateText("Keep the current IP configuration"),
                               translateText("Reconfigure network now"),
                               translateText("Don't set up networking"), nullptr};
        int item = 0;
        newtWinMenu(menuText("Network Configuration"),
                    menuText("LAN networking has already been configured. Do you want to:"), 40,
                    5, 5, 3, const_cast<char **>(items), &item, menuText("Ok"),
                    static_cast<char *>(nullptr));
        *choice = item == 1 ? LAN_RECONFIGURE : item == 2 ? LAN_NONE : LAN_KEEP;
        return 0;
    }
    // There is nothing to keep here, so the question is a plain yes or no. The buttons count from
    // 1: 2 is No, 3 is Back, and anything else means configure.
    int button = newtWinTernary(
        menuText("Network Configuration"), menuText("Yes"), menuText("No"), menuText("Back"),
        menuText("Do you want to configure LAN (not dialup) networking for your installed "
                 "system?"));
    if (button == 3)
        return -1;
    *choice = button == 2 ? LAN_NONE : LAN_RECONFIGURE;
    return 0;
}

int configureInstalledNetwork(InterfaceConfig *currentInterface, NetworkConfig *currentNetwork,
                              InterfaceConfig *interface, NetworkConfig *network,
                              ModuleList *modules, int direction) {
    // The last answer, so that coming back starts where the user left.
    static int lastChoice = -1;

    if (kickstartKind != KS_NONE) {
        // Settings already in use for this installation are copied; otherwise a network command is
        // applied without touching the interface. With neither, the records are left as they were.
        if ((currentInterface->valid & HAS_BOOTPROTO) &&
            currentInterface->bootProto != BOOTPROTO_NONE) {
            copyInterfaceConfig(interface, currentInterface);
            copyNetworkConfig(network, currentNetwork);
        } else if (kickstartHasCommand(KS_CMD_NETWORK)) {
            return configureNetworkSteps(currentInterface, currentNetwork, interface, network,
                                         modules, direction, 1);
        }
        return 0;
    }

    // Keeping or declining shows no further dialogs, so coming back lands on the question;
    // declining is recognised by the empty valid word. After a reconfiguration it lands on the
    // last dialog instead.
    bool atQuestion = direction > 0 || lastChoice == LAN_KEEP || !interface->valid;
    int choice = LAN_RECONFIGURE;
    // Coming back into the action walks its dialogs backwards.
    int stepDirection = atQuestion ? 1 : direction;
    for (;;) {
        if (atQuestion) {
            if (askLanNetworking(currentInterface, &choice))
                return -1;
            lastChoice = choice;
            stepDirection = 1;
        }
        // Back out of the dialogs arrives here again through continue, and must then show the
        // question whatever the starting point was.
        atQuestion = true;
        if (choice == LAN_RECONFIGURE) {
            // The final 1 is configureOnly: the answers are recorded, while configureInterface and
            // addDefaultRoute are not called for them.
            int rc = configureNetworkSteps(currentInterface, currentNetwork, interface, network,
                                           modules, stepDirection, 1);
            if (rc == 1)
                return 1;
            if (rc == -1)
                continue;
        } else if (choice == LAN_KEEP) {
            // Deep copies, so later edits to the installed system's settings do not reach the
            // running ones.
            copyInterfaceConfig(interface, currentInterface);
            copyNetworkConfig(network, currentNetwork);
        } else {
            // Clearing valid marks the network as switched off; the old values and texts remain in
            // the records but no longer count.
            interface->valid = 0;
            network->valid = 0;
        }
        return 0;
    }
}
