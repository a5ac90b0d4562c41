// IMA ADPCM coder with the standard index-adjustment and step-size tables.
#include "adpcm.h"

namespace {

// Each sample is predicted to equal the last reconstructed one, and the difference is coded as a
// sign bit and three magnitude bits measured against an adaptive step. Both directions clamp the
// caller's state, work on local copies and store them back at the end, so a later call can carry
// on from it. The encoder reconstructs what the decoder will get, so the two agree as long as they
// start from equal states.
const int indexAdjust[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

const int stepSizes[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

int clampSample(int v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }
int clampIndex(int i) { return i < 0 ? 0 : i > 88 ? 88 : i; }

// Guards against a state that did not come from this coder.
void sanitize(AdpcmState *state) {
    state->predicted = clampSample(state->predicted);
    // The loops use the index as a subscript before they clamp it again, so a value outside 0 to
    // 88 would read past stepSizes.
    state->index = clampIndex(state->index);
}

}  // namespace

void adpcmEncode(const int16_t *samples, uint8_t *packet, int count, AdpcmState *state) {
    sanitize(state);
    int predicted = state->predicted;
    int index = state->index;
    for (int i = 0; i < count; i++) {
        int step = stepSizes[index];
        int diff = samples[i] - predicted;
        int code = 0;
        if (diff < 0) {
            code = 8;
            diff = -diff;
        }
        // Successive approximation of diff / step in three bits, tracking
        // exactly what the decoder will reconstruct.
        int reconstructed = step >> 3;
        // With step 7 and diff 100 the tests against 7, 3 and 1 all pass: the code is 7 and the
        // reconstructed difference 0 + 7 + 3 + 1 = 11.
        if (diff >= step) {
            code |= 4;
            diff -= step;
            reconstructed += step;
        }
        step >>= 1;
        if (diff >= step) {
            code |= 2;
            diff -= step;
            reconstructed += step;
        }
        step >>= 1;
        if (diff >= step) {
            code |= 1;
            reconstructed += step;
        }
        predicted = clampSample((code & 8) ? predicted - reconstructed : predicted + reconstructed);
        index = clampIndex(index + indexAdjust[code]);
        // The even sample assigns the whole byte and so clears what the buffer held; only then can
        // the odd one OR in the low nibble.
        if (i % 2 == 0)
            packet[i / 2] = uint8_t(code << 4);
        else
            packet[i / 2] = uint8_t(packet[i / 2] | code);
    }
    state->predicted = predicted;
    state->index = index;
}

void adpcmDecode(const uint8_t *packet, int16_t *samples, int count, AdpcmState *state) {
    sanitize(state);
    int predicted = state->predicted;
    int index = state->index;
    int step = stepSizes[index];
    for (int i = 0; i < count; i++) {
        int code = (i % 2 == 0) ? packet[i / 2] >> 4 : packet[i / 2] & 0x0f;
        // The index moves first; the difference still uses the previous step.
        index = clampIndex(index + indexAdjust[code]);
        // Code 15 at step 16 gives 2 + 16 + 8 + 4 = 30, subtracted because bit 8 is the sign.
        int diff = step >> 3;
        if (code & 4)
            diff += step;
        if (code & 2)
            diff += step >> 1;
        if (code & 1)
            diff += step >> 2;
        predicted = clampSample((code & 8) ? predicted - diff : predicted + diff);
        samples[i] = int16_t(predicted);
        step = stepSizes[index];
    }
    state->predicted = predicted;
    state->index = index;
}
