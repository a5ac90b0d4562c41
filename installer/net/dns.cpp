// Forward and reverse lookups through the resolver library's query call.
// No window and no log: callers report a failed lookup in their own words.
#include "net/dns.h"

#include "core/runstate.h"

#include <arpa/nameser.h>
#include <netinet/in.h>
#include <resolv.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const int answerSize = 512;
const int typeA = 1;
const int typePtr = 12;
const int classIn = 1;

unsigned readShort(const unsigned char *at) { return (at[0] << 8) | at[1]; }

}  // namespace

int parseResolverAnswer(const unsigned char *answer, int length, int type, char **resultName,
                        in_addr *resultAddress) {
    if (length < HFIXEDSZ)
        return -1;
    if ((answer[3] & 0x0f) != 0)
        return -1;
    unsigned count = readShort(answer + 6);
    if (count == 0)
        return -1;

    const unsigned char *end = answer + length;
    const unsigned char *at = answer + HFIXEDSZ;
    int skip = dn_skipname(at, end);
    if (skip < 0 || end - at < skip + QFIXEDSZ)
        return -1;
    at += skip + QFIXEDSZ;

    // Every step is checked against what the server sent, so a record that
    // claims more than is there ends the walk instead of reading past it.
    for (unsigned n = 0; n < count && at < end; n++) {
        skip = dn_skipname(at, end);
        if (skip < 0 || end - at < skip + RRFIXEDSZ)
            return -1;
        at += skip;
        unsigned recordType = readShort(at);
        unsigned dataLength = readShort(at + 8);
        if (recordType == typePtr) {
            char name[1025];
            int used = dn_expand(answer, end, at + RRFIXEDSZ, name, sizeof name);
            if (used < 0)
                return -1;
            if (type == typePtr && resultName) {
                *resultName = strdup(name);
                return *resultName ? 0 : -1;
            }
            at += RRFIXEDSZ + used;
        } else {
            if (end - (at + RRFIXEDSZ) < static_cast<long>(dataLength))
                return -1;
            // An address is exactly four bytes; anything else is not one.
            if (recordType == typeA && type == typeA && resultAddress && dataLength == 4) {
                std::memcpy(&resultAddress->s_addr, at + RRFIXEDSZ, 4);
                return 0;
            }
            at += RRFIXEDSZ + dataLength;
        }
    }
    return -1;
}

int resolverQuery(const char *name, int type, char **resultName, in_addr *resultAddress) {
    // Test mode leaves the machine's network alone: no name server is asked,
    // so a run's result never depends on what the machine's resolver knows.
    if (testing)
        return -1;
    if (!(_res.options & RES_INIT))
        res_init();
    _res.retry = 2;
    unsigned char answer[answerSize];
    // The resolver's own waits go on after a signal (the screen's resize):
    // the C library waits again for the time left of each try.
    int length = res_search(name, classIn, type, answer, sizeof answer);
    if (length <= 0)
        return -1;
    // A reply larger than the buffer comes back with its full length.
    if (length > answerSize)
        length = answerSize;
    return parseResolverAnswer(answer, length, type, resultName, resultAddress);
}

char *reverseLookup(const char *dottedAddress) {
    std::string parts[4];
    int part = 0;
    for (const char *c = dottedAddress; *c; c++) {
        if (*c == '.') {
            if (++part > 3)
                return nullptr;
        } else if (parts[part].size() == 3) {
            return nullptr;
        } else {
            parts[part] += *c;
        }
    }
    if (part != 3)
        return nullptr;
    std::string query = parts[3] + "." + parts[2] + "." + parts[1] + "." + parts[0] +
                        ".in-addr.arpa";
    char *name = nullptr;
    if (resolverQuery(query.c_str(), typePtr, &name, nullptr))
        return nullptr;
    return name;
}

int lookupAddress(const char *name, in_addr *address) {
    return resolverQuery(name, typeA, nullptr, address);
}
