// RIFF/WAVE header reader for the stand-in device's recorded input.
#include "oss/wav.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace oss {

namespace {

uint32_t le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

constexpr uint16_t formatPcm = 1;
constexpr uint16_t formatExtensible = 0xFFFE;

// Walks the chunks from the first to the data chunk, wherever it starts:
// tags, lists and pictures may come before it, of any size. `readAt`
// (offset, buffer, count) answers whether it could read all `count` bytes;
// chunks are looked for in the first `available` bytes of a file of
// `fileSize`.
template <typename ReadAt>
WavResult walkChunks(ReadAt readAt, uint64_t available, uint64_t fileSize, WavData *out) {
    uint8_t riff[12];
    if (!readAt(0, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return WavResult::NotWav;

    bool haveFormat = false;
    WavData d;
    uint64_t pos = 12;
    while (pos + 8 <= available) {
        uint8_t chunk[8];
        if (!readAt(pos, chunk, sizeof chunk))
            return WavResult::Bad;
        uint64_t length = le32(chunk + 4);
        uint64_t body = pos + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // The extensible form's sub-format GUID begins with the plain format tag.
            uint8_t format[26];
            size_t wanted = length >= 40 ? 26 : 16;
            if (length < 16 || !readAt(body, format, wanted))
                return WavResult::Bad;
            uint16_t tag = le16(format);
            d.channels = le16(format + 2);
            d.rate = le32(format + 4);
            d.bits = le16(format + 14);
            if (tag == formatExtensible) {
                if (length < 40)
                    return WavResult::Bad;
                tag = le16(format + 24);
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
        pos = body + length + (length & 1);
    }
    return WavResult::Bad;
}

// Reads a file through one block at a time: the chunk headers are small,
// and a file of many small chunks must not cost a system call for each.
class BlockReader {
public:
    explicit BlockReader(int fd) : fd_(fd), block_(65536) {}

    bool operator()(uint64_t offset, uint8_t *out, size_t count) {
        if (offset < start_ || offset + count > start_ + held_) {
            start_ = offset;
            held_ = 0;
            while (held_ < block_.size()) {
                ssize_t got = pread(fd_, block_.data() + held_, block_.size() - held_, off_t(offset + held_));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    break;
                held_ += size_t(got);
            }
            if (count > held_)
                return false;
        }
        std::memcpy(out, block_.data() + (offset - start_), count);
        return true;
    }

private:
    int fd_;
    std::vector<uint8_t> block_;
    uint64_t start_ = 0;
    size_t held_ = 0;
};

}  // namespace

WavResult parseWavHeader(const uint8_t *head, size_t size, uint64_t fileSize, WavData *out) {
    auto readAt = [&](uint64_t offset, uint8_t *buffer, size_t count) {
        if (offset > size || count > size - offset)
            return false;
        std::memcpy(buffer, head + offset, count);
        return true;
    };
    return walkChunks(readAt, size, fileSize, out);
}

WavResult parseWavFile(int fd, uint64_t fileSize, WavData *out) {
    return walkChunks(BlockReader(fd), fileSize, fileSize, out);
}

}  // namespace oss
