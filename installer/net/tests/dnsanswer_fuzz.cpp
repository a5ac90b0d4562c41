// Fuzz target: the resolver's answer walk over whatever a name server sends.
#include "net/dns.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 512)
        size = 512;
    for (int type : {1, 12}) {
        char *name = nullptr;
        in_addr address;
        parseResolverAnswer(data, static_cast<int>(size), type, &name, &address);
        std::free(name);
    }
    return 0;
}
