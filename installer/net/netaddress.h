// Small address helpers the network component's files share.
#pragma once

#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

// A dotted-decimal IPv4 text (nothing else counts as one).
bool parseDotted(const char *text, in_addr *address);
std::string dottedText(in_addr address);
// The netmask of the address's class: 255.0.0.0 below 128, 255.255.255.0
// from 192 on, else 255.255.0.0.
in_addr classNetmask(in_addr address);

// An Internet socket address with `address` and no port, in a sockaddr field
// of an interface or route request.
void setSocketAddress(sockaddr *field, in_addr address);
// A cleared interface request for `device`.
void nameInterfaceRequest(ifreq *request, const char *device);
