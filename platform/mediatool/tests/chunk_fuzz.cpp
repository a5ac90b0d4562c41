// Chunk lookup over arbitrary segment bytes: whatever a slave wrote, a chunk
// that is found lies wholly inside the area, with room for its fields.
#include "mediatool.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // An exact-size copy: a read past it is the sanitizer's to catch.
    std::vector<char> area(data, data + size);
    char *base = area.empty() ? nullptr : area.data();
    static const struct {
        const char *name;
        size_t least;
    } chunks[] = {{"IHDR", MD_IHDR_SIZE}, {"KEYS", MD_KEYS_SIZE}, {"STAT", MD_STAT_SIZE},
                  {"FNAM", MD_FNAM_SIZE}, {"XTRA", 0},           {"KEY", 0}};
    unsigned sum = 0;
    for (const auto &c : chunks) {
        char *found = FindChunkDataIn(base, size, c.name);
        if (!found)
            continue;
        if (strlen(c.name) != 4 || found < base + 16 || size_t(found - base) + c.least > size)
            abort();
        for (size_t i = 0; i < c.least; i++)
            sum += static_cast<unsigned char>(found[i]);
        // The data size in the header, as found, fits too.
        uint32_t length;
        memcpy(&length, found - 12, 4);
        if (size_t(found - base) + length > size)
            abort();
    }
    return sum == 0xffffffffu;
}
