// Looks one name or address up through the system resolver and words the
// answer as a single colon-separated line.
#include "resolve.h"

#include <arpa/inet.h>
#include <netinet/in.h>

const char *resolverErrorText(int code) {
    switch (code) {
    case HOST_NOT_FOUND:
        return "Host not found";
    case TRY_AGAIN:
        return "DNS temporaneous fault,try again";
    case NO_RECOVERY:
        return "Unrecoverable name server error";
    case NO_DATA:
        return "Valid name but host has no IP address";
    default:
        return "DNS Query failed , unable to resolve host";
    }
}

std::string errorLine(const char *argument, const char *text) {
    return std::string("ERR:") + argument + ":" + text + "\n";
}

std::string hostLine(const char *argument, const hostent &host) {
    char address[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, host.h_addr_list[0], address, sizeof address);
    const char *first = "none";
    const char *second = "none";
    if (host.h_aliases && host.h_aliases[0]) {
        first = host.h_aliases[0];
        if (host.h_aliases[1])
            second = host.h_aliases[1];
    }
    return std::string("DNS:") + argument + ":" + (host.h_name ? host.h_name : "") + ":" + address + ":" + first +
           ":" + second + "\n";
}

std::string lookupLine(const char *argument) {
    in_addr address;
    const hostent *host;
    if (inet_pton(AF_INET, argument, &address) == 1)
        host = gethostbyaddr(&address, sizeof address, AF_INET);
    else
        host = gethostbyname(argument);
    if (!host)
        return errorLine(argument, resolverErrorText(h_errno));
    // An answer without an IPv4 address is no answer for this line.
    if (host->h_addrtype != AF_INET || host->h_length != 4 || !host->h_addr_list || !host->h_addr_list[0])
        return errorLine(argument, resolverErrorText(NO_DATA));
    return hostLine(argument, *host);
}
