// IMA ADPCM (the Intel/DVI coder): 16-bit samples to 4-bit codes and back,
// two codes a byte, the first sample in the high nibble.
#pragma once

#include <cstdint>

struct AdpcmState {
    int predicted = 0;  // the last reconstructed sample
    int index = 0;      // position in the step-size table
};

void adpcmEncode(const int16_t *samples, uint8_t *packet, int count, AdpcmState *state);
void adpcmDecode(const uint8_t *packet, int16_t *samples, int count, AdpcmState *state);
