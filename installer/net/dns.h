// Host-name lookups through the resolver.
#pragma once

#include <netinet/in.h>

int lookupAddress(const char *name, in_addr *address);
// A new heap text with the host name of a dotted address, or null.
char *reverseLookup(const char *dottedAddress);
