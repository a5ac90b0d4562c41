// Fuzz target: the WAV header reader of the stand-in sound device.
#include <cstddef>
#include <cstdint>

#include "oss/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    oss::WavData d;
    if (oss::parseWavHeader(data, size, size, &d) == oss::WavResult::Ok) {
        if (d.offset + d.length > size)
            __builtin_trap();
    }
    return 0;
}
