// Fuzz target: arbitrary bytes as a device's configuration descriptors,
// parsed, dumped and freed by the USB core on the simulated kernel.
#include "core_harness.h"

#include "sim/kernel.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 4096)
        return 0;
    sim::Machine m;
    harness_parse(data + 1, int(size - 1), data[0] % 10);
    if (!sim::leftovers().empty()) {
        for (auto &l : sim::leftovers())
            std::fprintf(stderr, "leak: %s\n", l.c_str());
        std::abort();
    }
    return 0;
}
