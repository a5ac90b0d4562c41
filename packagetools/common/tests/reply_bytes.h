// Builds script replies byte by byte for the tests and the fuzz target, and
// hands them over as a readable descriptor.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

struct ReplyBytes {
    std::string data;
    ReplyBytes &integer(int32_t v)
    {
        data.append(reinterpret_cast<const char *>(&v), sizeof v);
        return *this;
    }
    ReplyBytes &raw(const std::string &s)
    {
        data += s;
        return *this;
    }
    ReplyBytes &blob(const std::string &s)
    {
        integer(static_cast<int32_t>(s.size()));
        return raw(s);
    }
};

// A descriptor positioned at the start of `bytes` (an anonymous memory file).
inline int replyFd(const std::string &bytes)
{
    int fd = memfd_create("reply", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            close(fd);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    lseek(fd, 0, SEEK_SET);
    return fd;
}
