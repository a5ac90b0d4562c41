// The kernel side of the network: which interfaces exist, their addresses
// and flags, and the routing table, all through the socket ioctls.
#include "net/netconfig.h"

#include "core/log.h"
#include "core/runstate.h"
#include "core/windows.h"
#include "net/netaddress.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// A datagram socket for the ioctls; -1 after its window.
int ioctlSocket() {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        showSystemError("socket: %s");
    return s;
}

// Shows the failed call's window and closes the socket; gives 1.
int failIoctl(int s, const char *text) {
    int error = errno;
    close(s);
    errno = error;
    showSystemError(text);
    return 1;
}

}  // namespace

bool interfaceExists(const char *name) {
    if (testing || std::strlen(name) >= IFNAMSIZ)
        return false;
    // Without a socket nothing can be asked: the interface counts as there.
    int s = ioctlSocket();
    if (s < 0)
        return true;
    ifreq request;
    nameInterfaceRequest(&request, name);
    bool known = ioctl(s, SIOCGIFFLAGS, &request) == 0;
    close(s);
    return known;
}

const char *firstAvailableInterface() {
    static const char *const candidates[] = {"eth0", "tr0", "plip0", "plip1", "plip2", "fddi0"};
    for (const char *name : candidates)
        if (interfaceExists(name))
            return name;
    return nullptr;
}

int configureInterface(InterfaceConfig *interface) {
    // Only a host netmask makes a point-to-point link: a flag left from an
    // earlier static attempt must not ride along with a DHCP lease.
    interface->isPointToPoint = interface->netmask.s_addr == htonl(0xffffffffu);
    logLine("configuring %s ip: %s nm: %s nw: %s bc: %s", interface->device,
            dottedText(interface->ip).c_str(), dottedText(interface->netmask).c_str(),
            dottedText(interface->network).c_str(), dottedText(interface->broadcast).c_str());
    if (testing)
        return 0;

    int s = ioctlSocket();
    if (s < 0)
        return 1;
    ifreq request;
    nameInterfaceRequest(&request, interface->device);
    if (ioctl(s, SIOCGIFFLAGS, &request) < 0)
        return failIoctl(s, "SIOCGIFFLAGS: %s");
    request.ifr_flags &= ~(IFF_UP | IFF_RUNNING);
    if (ioctl(s, SIOCSIFFLAGS, &request) < 0)
        return failIoctl(s, "SIOCSIFFLAGS: %s");

    nameInterfaceRequest(&request, interface->device);
    setSocketAddress(&request.ifr_addr, interface->ip);
    if (ioctl(s, SIOCSIFADDR, &request) < 0)
        return failIoctl(s, "SIOCSIFADDR: %s");
    setSocketAddress(&request.ifr_broadaddr, interface->broadcast);
    if (ioctl(s, SIOCSIFBRDADDR, &request) < 0)
        return failIoctl(s, "SIOCSIFBRDADDR: %s");
    setSocketAddress(&request.ifr_netmask, interface->netmask);
    if (ioctl(s, SIOCSIFNETMASK, &request) < 0)
        return failIoctl(s, "SIOCSIFNETMASK: %s");

    if (interface->isPointToPoint)
        request.ifr_flags = IFF_UP | IFF_POINTOPOINT | IFF_RUNNING | IFF_NOARP;
    else
        request.ifr_flags = IFF_UP | IFF_BROADCAST | IFF_RUNNING;
    if (ioctl(s, SIOCSIFFLAGS, &request) < 0)
        return failIoctl(s, "SIOCSIFFLAGS: %s");

    rtentry route;
    std::memset(&route, 0, sizeof route);
    setSocketAddress(&route.rt_dst, interface->network);
    setSocketAddress(&route.rt_genmask, interface->netmask);
    route.rt_flags = RTF_UP;
    route.rt_dev = interface->device;
    // Kernels since 2.2 add the route to the interface's own network as it
    // comes up; finding it there is what this step wants.
    if (ioctl(s, SIOCADDRT, &route) < 0 && errno != EEXIST)
        return failIoctl(s, "SIOCADDRT: %s");

    close(s);
    interface->isUp = 1;
    return 0;
}

int addDefaultRoute(NetworkConfig *network) {
    if (testing || !(network->valid & HAS_GATEWAY))
        return 0;
    int s = ioctlSocket();
    if (s < 0)
        return 1;
    rtentry route;
    std::memset(&route, 0, sizeof route);
    in_addr any;
    any.s_addr = INADDR_ANY;
    setSocketAddress(&route.rt_dst, any);
    setSocketAddress(&route.rt_genmask, any);
    setSocketAddress(&route.rt_gateway, network->gateway);
    route.rt_flags = RTF_UP | RTF_GATEWAY;
    if (ioctl(s, SIOCADDRT, &route) < 0)
        return failIoctl(s, "SIOCADDRT: %s");
    close(s);
    return 0;
}

void deriveNetworkFields(InterfaceConfig *interface) {
    if (!(interface->valid & HAS_NETMASK))
        interface->netmask = classNetmask(interface->ip);
    uint32_t address = ntohl(interface->ip.s_addr);
    uint32_t mask = ntohl(interface->netmask.s_addr);
    if (!(interface->valid & HAS_BROADCAST))
        interface->broadcast.s_addr = htonl(address | ~mask);
    if (!(interface->valid & HAS_NETWORK))
        interface->network.s_addr = htonl(address & mask);
    interface->valid |= HAS_NETMASK | HAS_BROADCAST | HAS_NETWORK;
}
