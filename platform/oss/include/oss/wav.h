// Finds the sample data of a RIFF/WAVE file, for the stand-in device's input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace oss {

struct WavData {
    uint64_t offset = 0;   // where the samples start in the file
    uint64_t length = 0;   // bytes of sample data
    unsigned channels = 0;
    unsigned rate = 0;
    unsigned bits = 0;
};

enum class WavResult { NotWav, Ok, Bad };

// Reads the header from the first `size` bytes of a file whose full length
// is `fileSize`. NotWav: no RIFF/WAVE signature (treat the file as raw).
// Bad: a WAV file that is not 16-bit integer PCM or whose chunks are broken.
WavResult parseWavHeader(const uint8_t *head, size_t size, uint64_t fileSize, WavData *out);

// The same for the open file `fd` of `fileSize` bytes, read where its
// chunks lie, however far into the file the sample data starts.
WavResult parseWavFile(int fd, uint64_t fileSize, WavData *out);

}  // namespace oss
