// RIFF/WAVE header reader for the stand-in device's recorded input.
#include "oss/wav.h"

#include <cstring>

namespace oss {

namespace {

uint32_t le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

constexpr uint16_t formatPcm = 1;
constexpr uint16_t formatExtensible = 0xFFFE;

}  // namespace

WavResult parseWavHeader(const uint8_t *head, size_t size, uint64_t fileSize, WavData *out) {
    if (size < 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return WavResult::NotWav;

    bool haveFormat = false;
    WavData d;
    size_t pos = 12;
    while (pos + 8 <= size) {
        const uint8_t *chunk = head + pos;
        uint64_t length = le32(chunk + 4);
        size_t body = pos + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16 || body + 16 > size)
                return WavResult::Bad;
            uint16_t tag = le16(head + body);
            d.channels = le16(head + body + 2);
            d.rate = le32(head + body + 4);
            d.bits = le16(head + body + 14);
            if (tag == formatExtensible) {
                // The sub-format GUID begins with the plain format tag.
                if (length < 40 || body + 26 > size)
                    return WavResult::Bad;
                tag = le16(head + body + 24);
            }
            if (tag != formatPcm || d.bits != 16 || d.channels == 0 || d.rate == 0)
                return WavResult::Bad;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat || body > fileSize)
                return WavResult::Bad;
            d.offset = body;
            // Streamed files leave the length at its maximum: take the rest.
            uint64_t rest = fileSize - body;
            d.length = length < rest ? length : rest;
            d.length &= ~uint64_t(1);
            *out = d;
            return WavResult::Ok;
        }
        uint64_t next = uint64_t(body) + length + (length & 1);
        if (next > size)
            break;
        pos = size_t(next);
    }
    return WavResult::Bad;
}

}  // namespace oss
