// The messages between a process using the simulated 2.2 kernel and the
// kernel's server (simkernel22): one request and one reply per connection on
// the Unix socket "<state dir>/socket". Every field is a little-endian 32-bit
// word or a counted byte string, so a 64-bit loader and a 32-bit kernel
// understand each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace modcalls {
namespace wire {

enum Op : uint32_t {
    OP_UNAME = 1,
    OP_CREATE = 2,
    OP_INIT_NEW = 3,
    OP_INIT_OLD = 4,
    OP_DELETE = 5,
    OP_GET_KSYMS = 6,
    OP_QUERY = 7,
    OP_CONTROL = 8,  // the simulated machine's control requests (simkernelctl)
};

// Images are at most this large; anything longer is a broken peer.
const uint32_t MESSAGE_LIMIT = 96u << 20;

// One little-endian 32-bit word appended to `out`, or read at `p`: the
// messages' encoding, and the i386 kernel's own.
void putWord(std::string *out, uint32_t value);
uint32_t getWord(const void *p);

class Writer {
public:
    void word(uint32_t value);
    void bytes(const void *data, size_t length);
    void text(const std::string &value) { bytes(value.data(), value.size()); }
    // A string that may be absent (a null name).
    void optionalText(const char *value);
    const std::string &data() const { return data_; }

private:
    std::string data_;
};

// Reads fields in order; any field beyond the end makes ok() false and
// yields zero or empty values from then on.
class Reader {
public:
    explicit Reader(const std::string &data) : data_(data) {}
    uint32_t word();
    std::string bytes();
    // Gives false for an absent string.
    bool optionalText(std::string *value);
    bool ok() const { return ok_; }
    bool atEnd() const { return at_ == data_.size(); }

private:
    const std::string &data_;
    size_t at_ = 0;
    bool ok_ = true;
};

// One framed message (length word, then the bytes); false on any error,
// with errno set.
bool sendMessage(int fd, const std::string &message);
bool receiveMessage(int fd, std::string *message);

}  // namespace wire
}  // namespace modcalls
