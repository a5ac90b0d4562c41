// The FTP and HTTP client: replies are read a byte at a time so that an HTTP
// body stays unread behind its headers, and every wait is a select() with
// the protocol's time-out, which bounds a whole reply and a whole connect
// (a server that trickles a line a second, or never answers a connection
// request, cannot hold the installer longer). Writes to a server never
// raise SIGPIPE (a server that hung up is an error code, not the end of the
// installer), and calls interrupted by a signal (a resize of the screen,
// say) are made again; waits go on for the time that is left.
#include "net/ftp.h"

#include "net/dns.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/select.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

int ftpTimeout = 60;
int httpTimeout = 60;

namespace {

const size_t replyLimit = 4096;
char replyBuffer[replyLimit + 1];

TransferCallback transferCallback;
void *transferData;
int transferStep;

long monotonicMilliseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000;
}

long deadlineIn(int seconds) { return monotonicMilliseconds() + seconds * 1000L; }

// 1 when `fd` is readable (or, with `writable`, writable), 0 when it is not
// by `deadline` (monotonic milliseconds), -1 when the wait failed. A signal
// does not end the wait early: it goes on for the time that is left.
int waitUntil(int fd, long deadline, bool writable = false) {
    if (fd < 0 || fd >= FD_SETSIZE) {
        errno = EBADF;
        return -1;
    }
    for (;;) {
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(fd, &ready);
        long left = std::max(0L, deadline - monotonicMilliseconds());
        struct timeval wait = {left / 1000, (left % 1000) * 1000};
        int rc = writable ? select(fd + 1, nullptr, &ready, nullptr, &wait)
                          : select(fd + 1, &ready, nullptr, nullptr, &wait);
        if (rc < 0 && errno == EINTR)
            continue;
        return rc > 0 ? 1 : rc;
    }
}

int waitReadable(int fd, int seconds) { return waitUntil(fd, deadlineIn(seconds)); }

// Connects `s` within `seconds`: 0, or -1 with errno (ETIMEDOUT when the
// time ran out). The connect itself never waits: the kernel goes on with
// it whatever signal arrives, so that connect() is never made again on the
// socket (which would only say EALREADY) and the wait for its end goes on
// for the time that is left. The socket keeps its blocking mode.
int connectWithin(int s, const struct sockaddr_in &address, int seconds) {
    int flags = fcntl(s, F_GETFL);
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0)
        return -1;
    long deadline = deadlineIn(seconds);
    int rc = connect(s, reinterpret_cast<const struct sockaddr *>(&address), sizeof address);
    if (rc != 0 && (errno == EINPROGRESS || errno == EINTR)) {
        int ready = waitUntil(s, deadline, true);
        int error = 0;
        socklen_t length = sizeof error;
        if (ready == 0)
            error = ETIMEDOUT;
        else if (ready < 0 || getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        rc = error ? -1 : 0;
        errno = error;
    }
    int saved = errno;
    if (fcntl(s, F_SETFL, flags) != 0 && rc == 0)
        return -1;
    errno = saved;
    return rc;
}

ssize_t readRetrying(int fd, void *buffer, size_t size) {
    ssize_t n;
    while ((n = read(fd, buffer, size)) < 0 && errno == EINTR) {
    }
    return n;
}

// One send of the whole text to a server; false for a short or failed one.
bool sendAll(int fd, const void *data, size_t size, int flags = 0) {
    ssize_t n;
    while ((n = send(fd, data, size, flags | MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return n == static_cast<ssize_t>(size);
}

bool writeAll(int fd, const std::string &text) { return sendAll(fd, text.data(), text.size()); }

// Writes all of `size` bytes to a local file or device.
bool writeLocal(int fd, const char *data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The reply being read: its code as text, whether it has ended, and the
// body length an HTTP header states (-1 for none).
struct ReplyState {
    char code[4] = "";
    bool ended = false;
    long contentLength = -1;
};

// The value of a "Content-Length:" header line (any case), -1 for another
// line or a value that is no plain number.
long contentLengthOf(const char *line) {
    static const char name[] = "Content-Length:";
    if (strncasecmp(line, name, sizeof name - 1) != 0)
        return -1;
    const char *value = line + sizeof name - 1;
    while (*value == ' ' || *value == '\t')
        value++;
    if (!std::isdigit(static_cast<unsigned char>(*value)))
        return -1;
    char *end;
    errno = 0;
    long length = std::strtol(value, &end, 10);
    while (*end == ' ' || *end == '\t')
        end++;
    return errno == 0 && *end == '\0' ? length : -1;
}

// Examines one complete line (without its line end).
void examineReplyLine(const char *line, ReplyState *state) {
    if (!*line) {
        state->ended = true;  // the blank line after HTTP headers
    } else if (long length = contentLengthOf(line); length >= 0) {
        state->contentLength = length;
    } else if (std::strncmp(line, "HTTP", 4) == 0) {
        const char *blank = std::strchr(line, ' ');
        if (blank && std::isdigit(static_cast<unsigned char>(blank[1])))
            std::strncpy(state->code, blank + 1, 3);
    } else if (std::isdigit(static_cast<unsigned char>(*line))) {
        if (!state->code[0]) {
            std::strncpy(state->code, line, 3);
            if (std::strlen(line) < 4 || line[3] != '-')
                state->ended = true;  // a one-line FTP reply
        } else if (std::strncmp(line, state->code, 3) == 0 && line[3] == ' ') {
            state->ended = true;  // the last line of a multi-line FTP reply
        }
    }
}

// Examines the complete lines at the start of the buffer and moves an
// incomplete last one to its start; the new fill.
size_t examineReplyLines(size_t used, ReplyState *state) {
    char *start = replyBuffer;
    char *end;
    while (!state->ended && (end = static_cast<char *>(
                                 std::memchr(start, '\n', used - (start - replyBuffer))))) {
        *end = '\0';
        if (end > start && end[-1] == '\r')
            end[-1] = '\0';
        examineReplyLine(start, state);
        if (!state->ended)
            start = end + 1;
    }
    if (state->ended)
        return used;
    size_t rest = used - (start - replyBuffer);
    std::memmove(replyBuffer, start, rest);
    replyBuffer[rest] = '\0';
    return rest;
}

// The name the anonymous password is made of; the fixed name when the user
// database cannot answer (a static program without its lookup modules).
std::string anonymousPassword() {
    if (getuid() == 0)
        return "root@";
    struct passwd *user = getpwuid(getuid());
    return std::string(user && user->pw_name ? user->pw_name : "root") + "@";
}

// Whom a session talks to: the proxy when one is set, else the URL's host
// (null for neither), on the proxy's port, the URL's or the protocol's.
const char *serverOf(const UrlParts *url, int protocolPort, int *port) {
    *port = url->proxyPort > 0 ? url->proxyPort : url->port >= 0 ? url->port : protocolPort;
    return url->proxyHost ? url->proxyHost : url->host;
}

void notify(int kind, unsigned long amount, unsigned long total) {
    if (transferCallback)
        transferCallback(kind, amount, total, transferData);
}

// Reads a number that must be the whole of `text`.
bool wholeNumber(const std::string &text, long *value) {
    if (text.empty())
        return false;
    char *end;
    errno = 0;
    *value = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0' && std::isdigit(static_cast<unsigned char>(text[0]));
}

}  // namespace

namespace {

int readReply(int socket, int timeout, int *code, char **text, ReplyState &state) {
    size_t used = 0;
    int result = 0;
    // A line longer than the buffer can hold is dropped up to its end.
    bool dropping = false;
    replyBuffer[0] = '\0';
    if (code)
        *code = 0;
    // The whole reply, not each byte: a server that sends a line now and
    // then (or lines without end) never makes the reply longer.
    long deadline = deadlineIn(timeout);
    while (!state.ended) {
        int ready = monotonicMilliseconds() > deadline ? 0 : waitUntil(socket, deadline);
        if (ready == 0)
            return -1;
        if (ready < 0)
            result = -100;
        char byte;
        if (readRetrying(socket, &byte, 1) != 1)
            return -2;
        replyBuffer[used++] = byte;
        replyBuffer[used] = '\0';
        if (byte != '\n' && used < replyLimit)
            continue;
        if (byte != '\n' || dropping) {
            dropping = byte != '\n';
            used = 0;
            replyBuffer[0] = '\0';
            continue;
        }
        used = examineReplyLines(used, &state);
        if (result)
            break;
    }
    if (code)
        *code = std::atoi(state.code);
    if (text)
        *text = replyBuffer;
    return result;
}

}  // namespace

int readServerReply(int socket, int timeout, int *code, char **text) {
    ReplyState state;
    return readReply(socket, timeout, code, text, state);
}

int checkFtpReply(UrlParts *url, char **text) {
    int code;
    int rc = readServerReply(url->controlSocket, ftpTimeout, &code, text);
    if (code == 550)
        return FTPERR_FILE_NOT_FOUND;
    if (code == 552)
        return FTPERR_NIC_ABORT_IN_PROGRESS;
    if (code >= 400 && code <= 599)
        return FTPERR_BAD_SERVER_RESPONSE;
    return rc;
}

int sendFtpCommand(UrlParts *url, const char *command, ...) {
    std::string line = command;
    va_list args;
    va_start(args, command);
    while (const char *argument = va_arg(args, const char *))
        line += std::string(" ") + argument;
    va_end(args);
    line += "\r\n";
    if (!writeAll(url->controlSocket, line))
        return FTPERR_SERVER_IO_ERROR;
    return checkFtpReply(url, nullptr);
}

int resolveHostAddress(const char *host, in_addr *address) {
    if (std::isdigit(static_cast<unsigned char>(*host)))
        return inet_aton(host, address) ? 0 : FTPERR_BAD_HOST_ADDR;
    return lookupAddress(host, address) == 0 ? 0 : FTPERR_BAD_HOSTNAME;
}

int openTcpConnection(const char *host, int port, int timeout) {
    struct sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(port));
    int rc = resolveHostAddress(host, &address.sin_addr);
    if (rc)
        return rc;
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return FTPERR_FAILED_CONNECT;
    if (connectWithin(s, address, timeout) != 0) {
        close(s);
        return FTPERR_FAILED_CONNECT;
    }
    return s;
}

int openHttpStream(UrlParts *url) {
    int port;
    const char *server = serverOf(url, 80, &port);
    if (!server)
        return FTPERR_BAD_HOSTNAME;
    bool proxied = url->proxyHost || url->proxyPort > 0;
    const char *target = proxied ? url->url : url->path;

    int s = openTcpConnection(server, port, httpTimeout);
    if (s < 0)
        return s;
    if (!writeAll(s, std::string("GET ") + target + " HTTP/1.0\r\n\r\n")) {
        close(s);
        return FTPERR_SERVER_IO_ERROR;
    }
    int status;
    ReplyState state;
    int rc = readReply(s, httpTimeout, &status, nullptr, state);
    url->contentLength = state.contentLength;
    if (rc) {
        close(s);
        return rc;
    }
    if (status != 200) {
        close(s);
        return FTPERR_FILE_NOT_FOUND;
    }
    return s;
}

int openFtpSession(UrlParts *url) {
    int port;
    const char *server = serverOf(url, 21, &port);
    if (!server)
        return FTPERR_BAD_HOSTNAME;
    const char *user = url->proxyUser ? url->proxyUser : url->user ? url->user : "anonymous";
    std::string password = url->password ? url->password : anonymousPassword();

    int s = openTcpConnection(server, port, ftpTimeout);
    if (s < 0)
        return s;
    url->controlSocket = s;
    int flags = fcntl(s, F_GETFL);
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0) {
        close(s);
        url->controlSocket = -1;
        return FTPERR_FAILED_CONNECT;
    }
    int rc = checkFtpReply(url, nullptr);
    if (!rc)
        rc = sendFtpCommand(url, "USER", user, nullptr);
    if (!rc)
        rc = sendFtpCommand(url, "PASS", password.c_str(), nullptr);
    if (!rc)
        rc = sendFtpCommand(url, "TYPE", "I", nullptr);
    if (rc) {
        // A server that never greeted is closed too: its socket would
        // otherwise stay open for the rest of the run.
        close(s);
        url->controlSocket = -1;
        return rc;
    }
    return s;
}

int parsePassiveReply(const char *text, in_addr *address, int *port) {
    const char *open = std::strchr(text, '(');
    const char *close = open ? std::strchr(open, ')') : nullptr;
    if (!close)
        return FTPERR_PASSIVE_ERROR;
    std::string inner(open + 1, close);
    size_t last = inner.rfind(',');
    if (last == std::string::npos || last == 0)
        return FTPERR_PASSIVE_ERROR;
    size_t secondLast = inner.rfind(',', last - 1);
    if (secondLast == std::string::npos)
        return FTPERR_PASSIVE_ERROR;
    long high, low;
    if (!wholeNumber(inner.substr(secondLast + 1, last - secondLast - 1), &high) ||
        !wholeNumber(inner.substr(last + 1), &low) || high > 255 || low > 255)
        return FTPERR_PASSIVE_ERROR;
    std::string host = inner.substr(0, secondLast);
    for (char &c : host)
        if (c == ',')
            c = '.';
    if (inet_pton(AF_INET, host.c_str(), address) != 1)
        return FTPERR_PASSIVE_ERROR;
    *port = static_cast<int>(high * 256 + low);
    return 0;
}

long statedTransferSize(const char *text) {
    for (const char *open = std::strchr(text, '('); open; open = std::strchr(open + 1, '(')) {
        if (!std::isdigit(static_cast<unsigned char>(open[1])))
            continue;
        char *end;
        errno = 0;
        long size = std::strtol(open + 1, &end, 10);
        if (errno == 0 && std::strncmp(end, " bytes)", 7) == 0)
            return size;
    }
    return -1;
}

int openFtpDataStream(DataStream *stream) {
    UrlParts *url = stream->url;
    if (url->transferPending)
        finishFtpTransfer(url);
    if (!writeAll(url->controlSocket, "PASV\r\n"))
        return FTPERR_SERVER_IO_ERROR;
    char *text;
    if (checkFtpReply(url, &text))
        return FTPERR_PASSIVE_ERROR;

    struct sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    int port;
    if (parsePassiveReply(text, &address.sin_addr, &port))
        return FTPERR_PASSIVE_ERROR;
    address.sin_port = htons(static_cast<unsigned short>(port));

    stream->fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (stream->fd < 0)
        return FTPERR_FAILED_CONNECT;
    int rc = connectWithin(stream->fd, address, ftpTimeout);
    if (rc) {
        close(stream->fd);
        stream->fd = -1;
        return FTPERR_FAILED_DATA_CONNECT;
    }

    // Without its command the data connection carries nothing: a stream
    // left holding it would only wait for the time-out. A size the reply
    // names is what a whole transfer brings.
    url->contentLength = -1;
    rc = writeAll(url->controlSocket, std::string("RETR ") + url->path + "\r\n")
             ? checkFtpReply(url, &text)
             : FTPERR_SERVER_IO_ERROR;
    if (rc == 0)
        url->contentLength = statedTransferSize(text);
    if (rc) {
        close(stream->fd);
        stream->fd = -1;
        return rc;
    }
    url->transferPending = 1;
    return 0;
}

int finishFtpTransfer(UrlParts *url) {
    if (url->transferPending) {
        if (checkFtpReply(url, nullptr))
            return -1;
        url->transferPending = 0;
    }
    return 0;
}

int abortFtpTransfer(DataStream *stream) {
    UrlParts *url = stream->url;
    static const char interrupt[] = {'\xff', '\xf4', '\xff'};  // IAC IP IAC, urgent
    static const char abort[] = "\xf2"  // DM
                                "ABOR\r\n";
    if (!sendAll(url->controlSocket, interrupt, sizeof interrupt, MSG_OOB) ||
        !sendAll(url->controlSocket, abort, sizeof abort - 1))
        return FTPERR_SERVER_IO_ERROR;

    // What is still on its way is read and dropped, for as long as the
    // abort waits for a reply: a server that goes on sending (it ignored
    // the abort, say) cannot keep the drain going.
    const int abortTimeout = 10;
    if (stream->fd >= 0) {
        long deadline = deadlineIn(abortTimeout);
        char discard[4096];
        while (monotonicMilliseconds() <= deadline && waitUntil(stream->fd, deadline) > 0 &&
               readRetrying(stream->fd, discard, sizeof discard) > 0) {
        }
    }
    int savedTimeout = ftpTimeout;
    ftpTimeout = abortTimeout;
    if (checkFtpReply(url, nullptr) == FTPERR_NIC_ABORT_IN_PROGRESS)
        checkFtpReply(url, nullptr);
    checkFtpReply(url, nullptr);
    ftpTimeout = savedTimeout;
    url->transferPending = 0;

    if (stream->fd >= 0) {
        close(stream->fd);
        stream->fd = -1;
    }
    return 0;
}

namespace {

// Reads what the source has, waiting (at most `ftpTimeout`) only when
// nothing is there yet: the byte count, 0 at its end, or an FtpError. A
// socket is asked without blocking first; a file is always ready.
ssize_t readSource(int fd, char *buffer, size_t size, bool *isSocket) {
    for (;;) {
        if (!*isSocket) {
            int ready = waitReadable(fd, ftpTimeout);
            if (ready <= 0)
                return ready == 0 ? FTPERR_SERVER_TIMEOUT : FTPERR_UNKNOWN;
            ssize_t n = readRetrying(fd, buffer, size);
            return n >= 0 ? n : FTPERR_SERVER_IO_ERROR;
        }
        ssize_t n = recv(fd, buffer, size, MSG_DONTWAIT);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if (errno == ENOTSOCK) {
            *isSocket = false;
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return FTPERR_SERVER_IO_ERROR;
        int ready = waitReadable(fd, ftpTimeout);
        if (ready <= 0)
            return ready == 0 ? FTPERR_SERVER_TIMEOUT : FTPERR_UNKNOWN;
    }
}

}  // namespace

int copyTransfer(DataStream *source, DataStream *target) {
    notify(2, 0, 0);
    unsigned long count = 0;
    int rc = 0;
    // Large reads, but with a callback none past the next multiple of its
    // step, so that each multiple the count passes still has its notice.
    static char buffer[128 * 1024];
    bool isSocket = true;
    bool stepped = transferCallback && transferStep > 0;
    for (;;) {
        size_t wanted = sizeof buffer;
        if (stepped)
            wanted = std::min(wanted, static_cast<size_t>(transferStep - count % transferStep));
        // A body that reached the length its server stated is whole, even
        // while the server keeps the connection open after it.
        if (source->length >= 0) {
            unsigned long stated = static_cast<unsigned long>(source->length);
            if (count >= stated)
                break;
            wanted = std::min(wanted, static_cast<size_t>(stated - count));
        }
        ssize_t n = readSource(source->fd, buffer, wanted, &isSocket);
        if (n < 0) {
            rc = static_cast<int>(n);
            break;
        }
        if (n == 0) {
            // A body that ends before the length its server stated is a
            // transfer cut short, not a smaller file.
            if (source->length >= 0 && count < static_cast<unsigned long>(source->length))
                rc = FTPERR_SERVER_IO_ERROR;
            break;
        }
        if (!writeLocal(target->fd, buffer, static_cast<size_t>(n))) {
            rc = FTPERR_FILE_IO_ERROR;
            break;
        }
        unsigned long before = count;
        count += n;
        if (stepped && before / transferStep != count / transferStep)
            notify(0, count, 0);
    }
    notify(2, count, count);
    closeDataStream(target);
    return rc;
}

int copyHttpTransfer(DataStream *source, DataStream *target) { return copyTransfer(source, target); }

int copyFtpTransfer(DataStream *source, DataStream *target) {
    if (source->fd < 0) {
        int rc = openFtpDataStream(source);
        if (rc) {
            closeDataStream(source);
            closeDataStream(target);
            return rc;
        }
        source->length = source->url->contentLength;
    }
    int rc = copyTransfer(source, target);
    if (rc < 0)
        return rc;
    return finishFtpTransfer(source->url);
}

int closeFtpSession(DataStream *stream) {
    if (stream->url->controlSocket >= 0)
        close(stream->url->controlSocket);
    stream->url->controlSocket = -1;
    return 0;
}

void setTransferCallback(TransferCallback callback, void *data, int step) {
    transferCallback = callback;
    transferData = data;
    transferStep = step < 0 ? 4096 : step;
}

const char *ftpErrorString(int code) {
    static const struct {
        int code;
        const char *text;
    } errors[] = {
        {0, "Success"},
        {FTPERR_BAD_SERVER_RESPONSE, "Bad server response"},
        {FTPERR_SERVER_IO_ERROR, "Server IO error"},
        {FTPERR_SERVER_TIMEOUT, "Server timeout"},
        {FTPERR_BAD_HOST_ADDR, "Unable to lookup server host address"},
        {FTPERR_BAD_HOSTNAME, "Unable to lookup server host name"},
        {FTPERR_FAILED_CONNECT, "Failed to connect to server"},
        {FTPERR_FILE_IO_ERROR, "IO error to local file"},
        {FTPERR_PASSIVE_ERROR, "Error setting remote server to passive mode"},
        {FTPERR_FAILED_DATA_CONNECT, "Failed to establish data connection to server"},
        {FTPERR_FILE_NOT_FOUND, "File not found on server"},
        {FTPERR_NIC_ABORT_IN_PROGRESS, "Abort in progress"},
    };
    for (const auto &e : errors)
        if (e.code == code)
            return e.text;
    return "Unknown or unexpected error";
}
