// Host-name lookups through the resolver (the name servers of
// "/etc/resolv.conf").
#pragma once

#include <netinet/in.h>

// 0 and the address (network byte order), or -1.
int lookupAddress(const char *name, in_addr *address);
// A new heap text with the host name of a dotted address, or null.
char *reverseLookup(const char *dottedAddress);
// One query of `type` (1 A, 12 PTR) for `name`: 0 with the first answer of
// that type in *resultName (a heap text) or *resultAddress, else -1.
int resolverQuery(const char *name, int type, char **resultName, in_addr *resultAddress);

// The walk over a reply of `length` bytes that resolverQuery makes; apart
// so that crafted replies can be fed to it.
int parseResolverAnswer(const unsigned char *answer, int length, int type, char **resultName,
                        in_addr *resultAddress);
