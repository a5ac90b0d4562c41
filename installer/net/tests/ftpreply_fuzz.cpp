// Fuzz target: server replies as the FTP and HTTP client reads them, byte by
// byte from a socket, and the PASV address taken from a reply's text.
#include "net/ftp.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A socket buffer takes this much without a reader.
    if (size > 60000)
        return 0;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return 0;
    int bufferSize = 1 << 18;
    setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
    setsockopt(pair[0], SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
    if (write(pair[1], data, size) != static_cast<ssize_t>(size)) {
        close(pair[0]);
        close(pair[1]);
        return 0;
    }
    close(pair[1]);
    // Replies follow each other until the data ends.
    for (int replies = 0; replies < 64; replies++) {
        int code;
        char *text;
        if (readServerReply(pair[0], 1, &code, &text))
            break;
        in_addr address;
        int port;
        parsePassiveReply(text, &address, &port);
    }
    close(pair[0]);
    return 0;
}
