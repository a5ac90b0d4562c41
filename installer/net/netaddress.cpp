// Small address helpers the network component's files share.
#include "net/netaddress.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>

bool parseDotted(const char *text, in_addr *address) {
    // inet_pton returns 0 for malformed text, so only 1 counts as success.
    return text && inet_pton(AF_INET, text, address) == 1;
}

std::string dottedText(in_addr address) {
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

in_addr classNetmask(in_addr address) {
    unsigned first = ntohl(address.s_addr) >> 24;
    uint32_t mask = first < 128 ? 0xff000000u : first >= 192 ? 0xffffff00u : 0xffff0000u;
    in_addr netmask;
    netmask.s_addr = htonl(mask);
    return netmask;
}

void setSocketAddress(sockaddr *field, in_addr address) {
    sockaddr_in in;
    // Clearing the structure also leaves the port at 0.
    std::memset(&in, 0, sizeof in);
    in.sin_family = AF_INET;
    in.sin_addr = address;
    std::memcpy(field, &in, sizeof in);
}

void nameInterfaceRequest(ifreq *request, const char *device) {
    std::memset(request, 0, sizeof *request);
    // Copying one byte less than the field holds keeps the final zero from memset, so a longer
    // name is cut short but still terminated.
    std::strncpy(request->ifr_name, device, IFNAMSIZ - 1);
}
