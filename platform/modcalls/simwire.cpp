// Framing and field encoding of the simulated kernel's messages.
#include "simwire.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace modcalls {
namespace wire {

// Shifting fixes the byte order whatever the host's own is: 0x01020304 is appended as 04 03 02 01.
void putWord(std::string *out, uint32_t value) {
    char b[4] = {static_cast<char>(value), static_cast<char>(value >> 8),
                 static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
    out->append(b, 4);
}

uint32_t getWord(const void *p) {
    // Unsigned bytes keep values from 0x80 up from turning negative, and the cast of the last one
    // keeps its shift by 24 from overflowing an int.
    const unsigned char *b = static_cast<const unsigned char *>(p);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

void Writer::word(uint32_t value) { putWord(&data_, value); }

void Writer::bytes(const void *data, size_t length) {
    word(static_cast<uint32_t>(length));
    data_.append(static_cast<const char *>(data), length);
}

void Writer::optionalText(const char *value) {
    // The presence word keeps null apart from empty: null is a single 0, "" is a 1 followed by a
    // length of 0.
    word(value ? 1 : 0);
    if (value)
        text(value);
}

uint32_t Reader::word() {
    // at_ never passes the end, so the subtraction cannot wrap.
    if (!ok_ || data_.size() - at_ < 4) {
        ok_ = false;
        return 0;
    }
    uint32_t value = getWord(data_.data() + at_);
    at_ += 4;
    return value;
}

std::string Reader::bytes() {
    uint32_t length = word();
    // The length comes from the peer; comparing it with what remains avoids a sum that could
    // overflow.
    if (!ok_ || data_.size() - at_ < length) {
        ok_ = false;
        return std::string();
    }
    std::string value = data_.substr(at_, length);
    at_ += length;
    return value;
}

bool Reader::optionalText(std::string *value) {
    bool present = word() != 0;
    *value = present ? bytes() : std::string();
    return present && ok_;
}

// Messages go over sockets: a peer that hung up is an error (EPIPE) for
// the writer to handle, not a signal that ends it.
static bool writeAll(int fd, const char *data, size_t length) {
    // send may take only part of the data, so the loop goes on from where it stopped.
    while (length > 0) {
        ssize_t n = send(fd, data, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

static bool readAll(int fd, char *data, size_t length) {
    while (length > 0) {
        ssize_t n = read(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file leaves errno as it was; setting it keeps the promise that a failure has a
        // reason.
        if (n == 0)
            errno = ECONNRESET;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool sendMessage(int fd, const std::string &message) {
    Writer header;
    header.word(static_cast<uint32_t>(message.size()));
    return writeAll(fd, header.data().data(), 4) && writeAll(fd, message.data(), message.size());
}

bool receiveMessage(int fd, std::string *message) {
    std::string header(4, '\0');
    if (!readAll(fd, &header[0], 4))
        return false;
    Reader reader(header);
    uint32_t length = reader.word();
    // Checked before the buffer is allocated, so a bad length word cannot claim up to 4 GB.
    if (length > MESSAGE_LIMIT) {
        errno = EMSGSIZE;
        return false;
    }
    message->assign(length, '\0');
    return length == 0 || readAll(fd, &(*message)[0], length);
}

}  // namespace wire
}  // namespace modcalls
