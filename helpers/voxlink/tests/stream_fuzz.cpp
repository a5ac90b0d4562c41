// Fuzz target: a peer's byte stream through packet assembly, the received
// queue's bound and the ADPCM decoder.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "adpcm.h"
#include "voice_packet.h"

// Cuts the input into chunks, feeds them to a small ReceivedQueue, then pops and decodes what was
// kept, trapping if a counter or the step index leaves its range.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ReceivedQueue queue(8);
    // The first byte picks a chunk of 1 to 97 bytes; a chunk of 0 would keep the loop from
    // advancing.
    size_t chunk = size > 0 ? data[0] % 97 + 1 : 1;
    for (size_t pos = 1; pos < size;) {
        size_t take = std::min({chunk, size - pos, queue.fillRoom()});
        std::memcpy(queue.fillPointer(), data + pos, take);
        queue.commit(take);
        pos += take;
    }
    if (queue.unplayed() > 8 || queue.messages() > queue.unplayed())
        __builtin_trap();
    VoicePacket packet;
    bool ends;
    while (queue.pop(&packet, &ends)) {
        int16_t samples[voicePacketSamples];
        AdpcmState state;
        adpcmDecode(packet.data(), samples, voicePacketSamples, &state);
        if (state.index < 0 || state.index > 88)
            __builtin_trap();
    }
    return 0;
}
