// The URL layer over the FTP and HTTP client: URL kinds and parsing, one
// cached record (and FTP control connection) per server and account, the
// proxy macros, URLs opened as streams or copied into files, masked
// passwords and error texts.
#pragma once

#include "net/ftp.h"

#include <sys/types.h>

#include <vector>

enum UrlKind {
    URL_PATH = 0,  // no prefix: a plain path
    URL_DASH = 1,  // "-": standard input
    URL_FILE = 2,
    URL_FTP = 3,
    URL_HTTP = 4,
};

// Every record parsed so far; an empty (null) slot is reused first.
extern std::vector<UrlParts *> &urlCache;

UrlKind urlKindOf(const char *text);
// 0 and the (possibly cached) record, or -1 for a malformed URL.
int parseUrl(const char *text, UrlParts **parts);
// Steps 2 to 5 of parseUrl on a fresh record, without the cache: 0 or -1.
int splitUrl(const char *text, UrlParts *parts);
// 0, or -1 when a proxy port macro names a port past 65535 (the URL is then
// refused as malformed, as one with such a port of its own is).
int reuseCachedUrl(UrlParts **parts, int askPassword);
int connectUrl(const char *text, UrlParts **parts);
DataStream *urlStreamOpen(const char *text, int flags, mode_t mode);
// A stream read to its end: for FTP, the transfer's final reply. 0 when it
// says the transfer completed (or there is none to read); an FtpError, also
// kept as the record's last error, when the server reports the transfer
// failed or gives no reply.
int urlStreamFinish(DataStream *stream);
// Aborts a transfer still pending and closes the stream (and an FTP
// control connection).
int urlStreamClose(DataStream *stream);
int urlDownloadTo(const char *text, const char *localPath);
const char *urlErrorText(const char *text);
// The text with any password replaced by ":[PASSWORD]" (static, at most 255
// characters; null for null).
const char *hidePassword(const char *text);
UrlParts *newUrlParts();
void freeUrlParts(UrlParts *parts);
// 0 when both texts are absent or both present and equal, else 1.
int compareOptionalText(const char *a, const char *b);

// The no-echo terminal prompt used for an account without a password; the
// line read, or null when the terminal cannot be used.
char *readHiddenLine(const char *prompt);
