// The text files that carry the network settings: the network and interface
// files for the second stage (configured fields only), the resolver and
// hosts files (valid fields), and the readers of the first two.
#include "net/netconfig.h"

#include "core/log.h"
#include "core/replacefile.h"
#include "core/runstate.h"
#include "core/windows.h"
#include "net/netaddress.h"

#include <netinet/in.h>
#include <resolv.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A settings file written whole or not at all (a full disk leaves the file
// that was there, or none); `good` covers the final flush.
class TextFile {
public:
    // stream_ stays null when the file could not be opened. The writers test that through operator
    // bool before their first fprintf.
    explicit TextFile(const std::string &path)
        : stream_(file_.open(path) ? file_.stream() : nullptr) {}
    FILE *get() const { return stream_; }
    explicit operator bool() const { return stream_ != nullptr; }
    // Puts the file in place; false, with errno, when anything written was
    // lost.
    bool finish() { return file_.commit(); }

private:
    // Has to stay declared before stream_: members are initialised in the order of their
    // declaration, and the initialiser of stream_ calls file_.open().
    ReplacementFile file_;
    FILE *stream_;
};

// Callers pass a key with its "=", so that "NETWORK=" does not match "NETWORKING=yes". They then
// step over it by its length, as in line + 7 for "IPADDR=".
bool startsWith(const char *text, const char *prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Reads `path` line by line (at most 248 characters a line), trimmed, without
// empty and "#" lines. Gives 0, -1 for a missing file (nothing called), or 1
// after the "cannot open file" window.
template <typename Handler> int readSettings(const std::string &path, Handler handle) {
    FILE *file = std::fopen(path.c_str(), "r");
    if (!file) {
        // A missing file is an ordinary case for both readers, so it gets a result of its own and
        // no window.
        if (errno == ENOENT)
            return -1;
        showSystemError("cannot open file: %s");
        return 1;
    }
    char line[250];
    // One call takes up to 249 characters, the line end included. The rest of a longer line comes
    // with the next round and is handled as a line of its own.
    while (std::fgets(line, sizeof line, file)) {
        char *start = line;
        // isspace() is undefined for negative values, which a plain char above 127 can be; hence
        // the casts here and below.
        while (*start && std::isspace(static_cast<unsigned char>(*start)))
            start++;
        char *end = start + std::strlen(start);
        while (end > start && std::isspace(static_cast<unsigned char>(end[-1])))
            *--end = '\0';
        // The handler gets a pointer into the line buffer, which the next fgets overwrites: what
        // it wants to keep it has to copy.
        if (*start && *start != '#')
            handle(start);
    }
    std::fclose(file);
    return 0;
}

// The C library holds its resolver settings in memory. Without this call, lookups of the running
// process could go on with the old servers.
void rereadResolverConfiguration() { res_init(); }

}  // namespace

int writeNetworkFile(const char *directory, NetworkConfig *network, const char *gatewayDevice,
                     int writeNameservers) {
    if (testing)
        return 0;
    TextFile file(std::string(directory) + "/network");
    if (!file) {
        showSystemError("cannot create network config file: %s");
        return 1;
    }
    FILE *f = file.get();
    std::fputs("NETWORKING=yes\n", f);
    std::fputs("FORWARD_IPV4=false\n", f);
    if ((network->configured & HAS_HOSTNAME) && network->hostname)
        std::fprintf(f, "HOSTNAME=%s\n", network->hostname);
    else
        std::fputs("HOSTNAME=localhost.localdomain\n", f);
    if ((network->configured & HAS_DOMAIN) && network->domain)
        std::fprintf(f, "DOMAINNAME=%s\n", network->domain);
    // A null gatewayDevice leaves out both lines, even with a configured gateway.
    if (gatewayDevice && (network->configured & HAS_GATEWAY)) {
        std::fprintf(f, "GATEWAY=%s\n", dottedText(network->gateway).c_str());
        std::fprintf(f, "GATEWAYDEV=%s\n", gatewayDevice);
    }
    // Writes NS0 to NS2 at most; the digit is the slot readNetworkFile puts the address back into.
    if (writeNameservers && (network->configured & HAS_NAMESERVERS))
        for (int i = 0; i < network->numNameservers && i < 3; i++)
            std::fprintf(f, "NS%d=%s\n", i, dottedText(network->nameservers[i]).c_str());
    if (!file.finish()) {
        showSystemError("cannot create network config file: %s");
        return 1;
    }
    return 0;
}

int writeInterfaceFile(const char *directory, InterfaceConfig *interface) {
    if (testing)
        return 0;
    std::string path = std::string(directory) + "/ifcfg-" + interface->device;
    logLine("writing network information to %s", path.c_str());
    TextFile file(path);
    if (!file) {
        showSystemError("cannot create network device config file: %s");
        return 1;
    }
    FILE *f = file.get();
    std::fprintf(f, "DEVICE=%s\n", interface->device);
    // A static interface gets no BOOTPROTO line; readInterfaceFile starts from BOOTPROTO_STATIC
    // and so reads the absence correctly.
    if (interface->bootProto == BOOTPROTO_BOOTP)
        std::fputs("BOOTPROTO=bootp\n", f);
    else if (interface->bootProto == BOOTPROTO_DHCP)
        std::fputs("BOOTPROTO=dhcp\n", f);
    // HAS_IP alone decides about all four lines, so the netmask, network and broadcast must be
    // filled in by now, as deriveNetworkFields does from the address.
    if (interface->configured & HAS_IP) {
        std::fprintf(f, "IPADDR=%s\n", dottedText(interface->ip).c_str());
        std::fprintf(f, "NETMASK=%s\n", dottedText(interface->netmask).c_str());
        std::fprintf(f, "NETWORK=%s\n", dottedText(interface->network).c_str());
        std::fprintf(f, "BROADCAST=%s\n", dottedText(interface->broadcast).c_str());
    }
    std::fputs("ONBOOT=yes\n", f);
    if (!file.finish()) {
        showSystemError("cannot create network device config file: %s");
        return 1;
    }
    return 0;
}

int writeResolvConf(const char *directory, NetworkConfig *network) {
    if (testing)
        return 0;
    std::string path = std::string(directory) + "/resolv.conf";
    bool domain = (network->valid & HAS_DOMAIN) && network->domain;
    bool servers = network->valid & HAS_NAMESERVERS;
    // With nothing to write, a file from an earlier attempt is removed, since its servers would
    // otherwise stay in force. A failing unlink, as for a file that is not there, is ignored.
    if (!domain && !servers) {
        unlink(path.c_str());
        logLine("neither domain name nor dns server are configured");
        return 0;
    }
    TextFile file(path);
    if (!file) {
        errorWindow("Cannot create %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    if (domain)
        std::fprintf(file.get(), "search %s\n", network->domain);
    if (servers)
        for (int i = 0; i < network->numNameservers && i < 3; i++)
            std::fprintf(file.get(), "nameserver %s\n",
                         dottedText(network->nameservers[i]).c_str());
    if (!file.finish()) {
        errorWindow("Cannot create %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    rereadResolverConfiguration();
    return 0;
}

int writeHostsFile(const char *directory, NetworkConfig *network, InterfaceConfig *interface,
                   int force) {
    if (testing)
        return 0;
    std::string path = std::string(directory) + "/hosts";
    bool exists = access(path.c_str(), F_OK) == 0;
    // An existing file may hold entries of the user's, so it is replaced only with force. The host
    // name is not set on this path either.
    if (exists && !force) {
        logLine("%s already exists -- won't crunch it", path.c_str());
        return 0;
    }
    if (!exists)
        logLine("%s doesn not exist -- creating", path.c_str());
    logLine("writing host information to %s", path.c_str());
    TextFile file(path);
    if (!file) {
        showSystemError("cannot create /etc/hosts: %s");
        return 1;
    }
    FILE *f = file.get();
    std::fputs("127.0.0.1\t\tlocalhost localhost.localdomain\n", f);
    // Without both a configured name and domain the file gets just the localhost line, and the
    // kernel's host name stays as it is.
    bool named = (network->configured & HAS_HOSTNAME) && (network->configured & HAS_DOMAIN) &&
                 network->hostname && network->domain;
    if (named) {
        std::string host = network->hostname;
        std::string suffix = std::string(".") + network->domain;
        std::string address = dottedText(interface->ip);
        // A host name that ends in the domain also gets its short form: "pc.example.org" with
        // "example.org" has 14 characters against a suffix of 12, which leaves "pc" as the alias.
        // The size test comes first because the subtraction would wrap around for a shorter name.
        if (host.size() > suffix.size() &&
            host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0)
            std::fprintf(f, "%s\t\t%s %s\n", address.c_str(), host.c_str(),
                         host.substr(0, host.size() - suffix.size()).c_str());
        else
            std::fprintf(f, "%s\t\t%s\n", address.c_str(), host.c_str());
    }
    if (!file.finish()) {
        showSystemError("cannot create /etc/hosts: %s");
        return 1;
    }
    // Done after the file is in place, so a failed write leaves the running system's name alone.
    if (named)
        sethostname(network->hostname, std::strlen(network->hostname));
    rereadResolverConfiguration();
    return 0;
}

int readInterfaceFile(const char *directory, const char *device, InterfaceConfig *interface) {
    if (testing)
        return 0;
    // The protocol is known even without a BOOTPROTO line, so its bit is set from the start.
    int found = HAS_BOOTPROTO;
    BootProtocol protocol = BOOTPROTO_STATIC;
    // The handler fills a copy: a file that cannot be opened leaves the caller's record as it was,
    // and fields the file does not mention keep their old values.
    InterfaceConfig read = *interface;
    // Sets the bit only for text that parses, so a broken address line counts as absent.
    auto address = [&](const char *value, in_addr *field, int flag) {
        if (parseDotted(value, field))
            found |= flag;
    };
    int rc = readSettings(std::string(directory) + "/ifcfg-" + device, [&](char *line) {
        if (startsWith(line, "IPADDR=")) {
            address(line + 7, &read.ip, HAS_IP);
        } else if (startsWith(line, "DEVICE=")) {
            // The record holds 11 characters; a longer name is cut there.
            std::strncpy(read.device, line + 7, sizeof read.device - 1);
            read.device[sizeof read.device - 1] = '\0';
        } else if (startsWith(line, "BOOTPROTO=bootp")) {
            protocol = BOOTPROTO_BOOTP;
        } else if (std::strcmp(line, "BOOTPROTO=dhcp") == 0) {
            protocol = BOOTPROTO_DHCP;
        } else if (startsWith(line, "NETMASK=")) {
            address(line + 8, &read.netmask, HAS_NETMASK);
        } else if (startsWith(line, "NETWORK=")) {
            address(line + 8, &read.network, HAS_NETWORK);
            if (std::strcmp(line + 8, "255.255.255.255") == 0)
                read.isPointToPoint = 1;
        } else if (startsWith(line, "BROADCAST=")) {
            address(line + 10, &read.broadcast, HAS_BROADCAST);
        }
    });
    // No file is no error: the result is 0, and valid at 0 tells the caller that nothing was read.
    if (rc < 0) {
        interface->valid = 0;
        return 0;
    }
    if (rc)
        return 1;
    *interface = read;
    interface->bootProto = protocol;
    // valid is replaced by what this file held, while configured keeps its earlier bits and gains
    // the new ones.
    interface->valid = found;
    interface->configured |= found;
    interface->isUp = 1;
    return 0;
}

int readNetworkFile(const char *directory, NetworkConfig *network) {
    if (testing)
        return 0;
    NetworkConfig read;
    // Both texts must start as null, because replaceConfigText works on the pointers it finds.
    std::memset(&read, 0, sizeof read);
    int found = 0;
    int rc = readSettings(std::string(directory) + "/network", [&](char *line) {
        if (startsWith(line, "HOSTNAME=")) {
            // This is the name writeNetworkFile puts in when none is configured, so it does not
            // set HAS_HOSTNAME.
            if (std::strcmp(line + 9, "localhost.localdomain") != 0) {
                replaceConfigText(&read.hostname, line + 9);
                found |= HAS_HOSTNAME;
            }
        } else if (startsWith(line, "DOMAINNAME=")) {
            replaceConfigText(&read.domain, line + 11);
            found |= HAS_DOMAIN;
        } else if (startsWith(line, "GATEWAY=")) {
            if (parseDotted(line + 8, &read.gateway))
                found |= HAS_GATEWAY;
        } else if (startsWith(line, "NS") && line[2] >= '0' && line[2] <= '2' && line[3] == '=') {
            if (parseDotted(line + 4, &read.nameservers[line[2] - '0'])) {
                // Repeated lines are counted, but never past the three slots.
                if (read.numNameservers < 3)
                    read.numNameservers++;
                found |= HAS_NAMESERVERS;
            }
        }
    });
    // Nothing reaches the caller's record here. The texts in the local record are given up, and a
    // missing file ends as 0, an unreadable one as 1.
    if (rc) {
        replaceConfigText(&read.hostname, nullptr);
        replaceConfigText(&read.domain, nullptr);
        return rc < 0 ? 0 : 1;
    }
    // The old texts go first, since the assignment below overwrites their pointers. After it the
    // texts read here belong to the caller's record.
    replaceConfigText(&network->hostname, nullptr);
    replaceConfigText(&network->domain, nullptr);
    *network = read;
    network->valid = found;
    network->configured = found;
    return 0;
}
