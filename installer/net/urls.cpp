// The URL layer: parsing, the record cache, the proxy macros and URLs read
// as streams or copied into files.
#include "net/urls.h"

#include "core/log.h"
#include "core/replacefile.h"
#include "core/windows.h"
#include "net/macros.h"

#include <fcntl.h>
#include <netdb.h>
#include <newt.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Never destroyed: the records live until the program ends or replaces itself.
std::vector<UrlParts *> &urlCache = *new std::vector<UrlParts *>;

namespace {

const struct {
    const char *prefix;
    UrlKind kind;
} urlPrefixes[] = {
    {"file://", URL_FILE},
    {"ftp://", URL_FTP},
    {"http://", URL_HTTP},
    {"-", URL_DASH},
};

// A heap copy, or null for an empty text: the record keeps absent and
// empty fields alike as absent.
char *optionalCopy(const std::string &text) { return text.empty() ? nullptr : strdup(text.c_str()); }

void replaceText(char **field, char *value) {
    std::free(*field);
    *field = value;
}

bool isScheme(const UrlParts *parts, const char *scheme) {
    return parts->scheme && strcasecmp(parts->scheme, scheme) == 0;
}

// A number in C notation (decimal, 0x hexadecimal, 0 octal) that must be
// the whole text.
bool readPort(const char *text, long *value) {
    if (!std::isdigit(static_cast<unsigned char>(*text)))
        return false;
    char *end;
    errno = 0;
    *value = std::strtol(text, &end, 0);
    return errno == 0 && *end == '\0';
}

// The proxy host and port of the scheme's two macros; false for a port past
// the last one, which would wrap to another port on the wire.
bool applyProxyMacros(UrlParts *parts, const char *hostMacro, const char *portMacro) {
    std::string host = expandMacros(hostMacro);
    if (!host.empty() && host[0] != '%') {
        replaceText(&parts->proxyHost, strdup(host.c_str()));
        if (isScheme(parts, "ftp")) {
            std::string user = std::string(parts->user ? parts->user : "anonymous") + "@" +
                               (parts->host ? parts->host : "");
            replaceText(&parts->proxyUser, strdup(user.c_str()));
        }
    }
    std::string port = expandMacros(portMacro);
    if (!port.empty() && port[0] != '%') {
        long value;
        if (!readPort(port.c_str(), &value)) {
            std::fprintf(stderr, "error: %sport must be a number\n", parts->scheme);
        } else if (value > 65535) {
            logLine("%sport must be at most 65535", parts->scheme);
            return false;
        } else {
            parts->proxyPort = static_cast<int>(value);
        }
    }
    return true;
}

}  // namespace

UrlParts *newUrlParts() { return new UrlParts; }

void freeUrlParts(UrlParts *parts) {
    if (!parts)
        return;
    if (parts->controlSocket >= 0)
        close(parts->controlSocket);
    for (char *text : {parts->url, parts->scheme, parts->user, parts->password, parts->host,
                       parts->portText, parts->path, parts->proxyUser, parts->proxyHost})
        std::free(text);
    delete parts;
}

int compareOptionalText(const char *a, const char *b) {
    if (!a || !b)
        return a != b;
    return std::strcmp(a, b) != 0;
}

UrlKind urlKindOf(const char *text) {
    for (const auto &p : urlPrefixes)
        if (std::strncmp(text, p.prefix, std::strlen(p.prefix)) == 0)
            return p.kind;
    return URL_PATH;
}

int splitUrl(const char *text, UrlParts *parts) {
    replaceText(&parts->url, strdup(text));
    // The parts end up on FTP and HTTP command lines: a line break inside
    // one would start a command of the text's own choosing.
    if (std::strpbrk(text, "\r\n")) {
        logLine("url holds a line break");
        return -1;
    }
    std::string work(text);
    size_t authorityStart = 0;
    size_t slash;
    for (size_t from = 0;; from = authorityStart) {
        slash = work.find('/', from);
        if (slash == std::string::npos)
            return -1;
        if (slash > authorityStart && work[slash - 1] == ':' && work.compare(slash + 1, 1, "/") == 0) {
            replaceText(&parts->scheme,
                        optionalCopy(work.substr(authorityStart, slash - 1 - authorityStart)));
            authorityStart = slash + 2;
            continue;
        }
        break;
    }
    replaceText(&parts->path, strdup(work.c_str() + slash));
    std::string authority = work.substr(authorityStart, slash - authorityStart);

    size_t at = authority.find('@');
    if (at != std::string::npos) {
        std::string account = authority.substr(0, at);
        size_t colon = account.rfind(':');
        if (colon != std::string::npos) {
            replaceText(&parts->password, optionalCopy(account.substr(colon + 1)));
            account.erase(colon);
        }
        replaceText(&parts->user, optionalCopy(account));
        authority.erase(0, at + 1);
    }
    size_t colon = authority.find(':');
    if (colon != std::string::npos) {
        replaceText(&parts->portText, optionalCopy(authority.substr(colon + 1)));
        authority.erase(colon);
    }
    replaceText(&parts->host, optionalCopy(authority));

    if (parts->portText) {
        long value;
        if (!readPort(parts->portText, &value)) {
            logLine("url port must be a number");
            return -1;
        }
        // A larger number would wrap to another port on the wire.
        if (value > 65535) {
            logLine("url port must be at most 65535");
            return -1;
        }
        parts->port = static_cast<int>(value);
    } else if (parts->scheme) {
        if (struct servent *service = getservbyname(parts->scheme, "tcp"))
            parts->port = ntohs(static_cast<unsigned short>(service->s_port));
        else if (isScheme(parts, "ftp"))
            parts->port = 21;
        else if (isScheme(parts, "http"))
            parts->port = 80;
    }
    return 0;
}

int parseUrl(const char *text, UrlParts **parts) {
    UrlParts *fresh = newUrlParts();
    if (splitUrl(text, fresh)) {
        freeUrlParts(fresh);
        return -1;
    }
    *parts = fresh;
    return reuseCachedUrl(parts, 0);
}

int reuseCachedUrl(UrlParts **parts, int askPassword) {
    UrlParts *record = *parts;
    UrlParts *cached = nullptr;
    for (UrlParts *c : urlCache) {
        // A password asked on the terminal belongs to the URL without one,
        // so opening that URL again neither asks again nor loses the record.
        if (c && c != record && !compareOptionalText(c->scheme, record->scheme) &&
            !compareOptionalText(c->host, record->host) &&
            !compareOptionalText(c->user, record->user) &&
            !compareOptionalText(c->portText, record->portText) &&
            (!compareOptionalText(c->password, record->password) ||
             (!record->password && c->passwordAsked))) {
            cached = c;
            break;
        }
    }
    if (cached) {
        std::swap(cached->path, record->path);
        std::swap(cached->url, record->url);
        freeUrlParts(record);
        record = cached;
    } else {
        bool placed = false;
        for (UrlParts *&slot : urlCache)
            if (!slot && !placed) {
                slot = record;
                placed = true;
            }
        if (!placed)
            urlCache.push_back(record);
    }

    // The proxy comes from the macros as they are now; a proxy user left
    // from an earlier proxy would otherwise log into the server itself
    // under the proxy's name form.
    replaceText(&record->proxyHost, nullptr);
    replaceText(&record->proxyUser, nullptr);
    record->proxyPort = -1;
    bool proxyGood = true;
    if (isScheme(record, "ftp")) {
        if ((record->user && !record->password) || askPassword) {
            std::string prompt = formatText("Password for %s@%s: ", record->user ? record->user : "",
                                            record->host ? record->host : "");
            if (char *password = readHiddenLine(prompt.c_str())) {
                replaceText(&record->password, password);
                record->passwordAsked = 1;
            }
        }
        proxyGood = applyProxyMacros(record, "%{_ftpproxy}", "%{_ftpport}");
    } else if (isScheme(record, "http")) {
        proxyGood = applyProxyMacros(record, "%{_httpproxy}", "%{_httpport}");
    }
    *parts = record;
    return proxyGood ? 0 : -1;
}

int connectUrl(const char *text, UrlParts **parts) {
    UrlParts *record;
    if (parseUrl(text, &record))
        return -1;
    if (isScheme(record, "ftp") && record->controlSocket < 0) {
        record->transferPending = 0;
        // A password holding ":" or "@" spills into the user or host field
        // of the split: those parts are left out of the message too.
        std::string host = record->host ? record->host : "";
        std::string user = record->user ? record->user : "ftp";
        host.erase(0, host.rfind('@') + 1);
        user.erase(std::min(user.find(':'), user.size()));
        logDebugLine("logging into %s as %s, pw %s", host.c_str(), user.c_str(),
                     record->password ? "xxxxxxxx" : "(username)");
        int rc = openFtpSession(record);
        if (rc < 0) {
            record->controlSocket = -1;
            record->lastError = rc;
            return rc;
        }
        record->controlSocket = rc;
    }
    *parts = record;
    return 0;
}

DataStream *urlStreamOpen(const char *text, int flags, mode_t mode) {
    DataStream *stream = nullptr;
    UrlParts *record;
    int timeout = 0;
    switch (urlKindOf(text)) {
    case URL_FTP: {
        if (connectUrl(text, &record))
            return nullptr;
        stream = newDataStream(record, -1);
        int rc = openFtpDataStream(stream);
        record->lastError = rc;
        stream->length = rc == 0 ? record->contentLength : -1;
        if (rc) {
            // Dropped, and closed: nothing else holds the descriptor.
            close(record->controlSocket);
            record->controlSocket = -1;
        }
        timeout = ftpTimeout;
        break;
    }
    case URL_HTTP: {
        if (parseUrl(text, &record))
            return nullptr;
        int fd = openHttpStream(record);
        if (fd < 0)
            record->lastError = fd;
        stream = newDataStream(record, fd);
        stream->length = fd >= 0 ? record->contentLength : -1;
        timeout = httpTimeout;
        break;
    }
    case URL_FILE:
        if (parseUrl(text, &record))
            return nullptr;
        stream = newDataStream(record, open(record->path, flags | O_CLOEXEC, mode));
        break;
    case URL_DASH:
        stream = newDataStream(nullptr, dup(0));
        break;
    case URL_PATH:
        stream = newDataStream(nullptr, open(text, flags | O_CLOEXEC, mode));
        break;
    }
    if (!stream || stream->fd < 0) {
        if (stream)
            urlStreamClose(stream);
        return nullptr;
    }
    if (timeout > 0) {
        // Whoever reads the stream (the RAM-disk loader through zlib) waits
        // no longer for a silent server than the client itself does.
        struct timeval wait = {timeout, 0};
        setsockopt(stream->fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    return stream;
}

int urlStreamFinish(DataStream *stream) {
    UrlParts *record = stream ? stream->url : nullptr;
    if (!record || record->controlSocket < 0 || !record->transferPending)
        return 0;
    int code;
    int rc = readServerReply(record->controlSocket, ftpTimeout, &code, nullptr);
    if (rc == 0) {
        // Any reply ends the transfer, one that reports it failed too.
        record->transferPending = 0;
        if (code >= 400 && code <= 599)
            rc = FTPERR_BAD_SERVER_RESPONSE;
    } else if (rc == -1) {
        rc = FTPERR_SERVER_TIMEOUT;
    } else if (rc == -2) {
        rc = FTPERR_SERVER_IO_ERROR;
    }
    record->lastError = rc;
    return rc;
}

int urlStreamClose(DataStream *stream) {
    if (!stream)
        return 0;
    UrlParts *record = stream->url;
    if (record && record->controlSocket >= 0) {
        // A transfer whose final reply was read has nothing left to abort:
        // an abort then would wait for a reply that never comes.
        if (record->transferPending)
            abortFtpTransfer(stream);
        close(record->controlSocket);
        record->controlSocket = -1;
    }
    return closeDataStream(stream);
}

int urlDownloadTo(const char *text, const char *localPath) {
    UrlKind kind = urlKindOf(text);
    // A plain path is not copied; nothing is created for it either.
    if (kind == URL_PATH)
        return FTPERR_UNKNOWN;
    DataStream *source = urlStreamOpen(text, O_RDONLY, 0);
    if (!source) {
        logDebugLine("failed to open %s", hidePassword(text));
        return FTPERR_UNKNOWN;
    }
    std::string local;
    if (localPath) {
        local = localPath;
    } else {
        const char *path = source->url && source->url->path ? source->url->path : text;
        const char *slash = std::strrchr(path, '/');
        local = slash ? slash + 1 : path;
    }
    // A failed fetch leaves the target as it was: a file is replaced (or
    // made) only by a whole copy; a device is written in place.
    ReplacementFile file;
    if (!file.open(local, 0600)) {
        logDebugLine("failed to create %s", local.c_str());
        urlStreamClose(source);
        return FTPERR_UNKNOWN;
    }
    DataStream *target = newDataStream(nullptr, file.fd());
    UrlParts *record = source->url;
    int rc;
    if (kind == URL_FTP) {
        rc = copyFtpTransfer(source, target);
        if (!file.finishClosed(rc == 0) && rc == 0)
            rc = FTPERR_FILE_IO_ERROR;
        record->lastError = rc;
        if (rc) {
            close(record->controlSocket);
            record->controlSocket = -1;
        }
        // The data connection is done; the control connection stays for
        // the next file of this server and account.
        closeDataStream(source);
    } else {
        rc = copyHttpTransfer(source, target);
        if (!file.finishClosed(rc == 0) && rc == 0)
            rc = FTPERR_FILE_IO_ERROR;
        if (record)
            record->lastError = rc;
        urlStreamClose(source);
    }
    return rc;
}

const char *urlErrorText(const char *text) {
    UrlParts *record;
    if (parseUrl(text, &record))
        return "Malformed URL";
    return ftpErrorString(record->lastError);
}

const char *hidePassword(const char *text) {
    static char masked[256];
    if (!text)
        return nullptr;
    std::string out = text;
    const char *slash = std::strchr(text, '/');
    const char *colon = slash ? std::strchr(slash, ':') : nullptr;
    if (colon) {
        out.assign(text, colon);
        out += ":[PASSWORD]";
        // Up to the last "@": a password may itself hold "@", ":" or "/".
        if (const char *at = std::strrchr(colon, '@'))
            out += at;
    }
    std::snprintf(masked, sizeof masked, "%s", out.c_str());
    return masked;
}

namespace {

// Terminal calls that a signal (the screen's resize) may interrupt are made
// again: the prompt, the line and the echo setting are never lost to one.
bool writeTerminal(int tty, const std::string &text) {
    ssize_t n;
    while ((n = write(tty, text.data(), text.size())) < 0 && errno == EINTR) {
    }
    return n == static_cast<ssize_t>(text.size());
}

void setTerminal(int tty, const struct termios &settings) {
    while (tcsetattr(tty, TCSAFLUSH, &settings) != 0 && errno == EINTR) {
    }
}

}  // namespace

char *readHiddenLine(const char *prompt) {
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0)
        return nullptr;
    // The text screen gives the terminal back while the line is read.
    bool screen = screenIsOpen();
    if (screen)
        newtSuspend();
    char *line = nullptr;
    struct termios saved;
    if (tcgetattr(tty, &saved) == 0) {
        struct termios hidden = saved;
        hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        hidden.c_lflag |= ICANON;
        hidden.c_iflag |= ICRNL;
        setTerminal(tty, hidden);
        std::string text = std::string(prompt);
        bool written = writeTerminal(tty, text);
        text.clear();
        char c;
        ssize_t n;
        while (written && ((n = read(tty, &c, 1)) == 1 || (n < 0 && errno == EINTR)) &&
               text.size() < 1024) {
            if (n < 0)
                continue;
            if (c == '\n')
                break;
            text += c;
        }
        setTerminal(tty, saved);
        if (written && writeTerminal(tty, "\n"))
            line = strdup(text.c_str());
    }
    close(tty);
    if (screen)
        newtResume();
    return line;
}
