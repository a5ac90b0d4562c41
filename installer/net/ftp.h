// The FTP and HTTP client beneath the URL layer: TCP connections, FTP
// control connections with passive-mode data connections, HTTP 1.0 GET,
// replies read with time-outs, aborting a transfer and copying one into a
// local file. Blocking and single-threaded; every wait for a server is
// bounded by select(): a whole reply and a whole connect by the protocol's
// time-out, each read of a body by the same time again.
#pragma once

#include "net/stream.h"

#include <netinet/in.h>

// One parsed URL and its connection. Texts are heap copies owned by the
// record (null when absent); the URL layer creates, caches and frees them.
struct UrlParts {
    char *url = nullptr;
    char *scheme = nullptr;
    char *user = nullptr;
    char *password = nullptr;
    char *host = nullptr;
    char *portText = nullptr;
    char *path = nullptr;  // with its leading "/"
    char *proxyUser = nullptr;
    char *proxyHost = nullptr;
    int proxyPort = -1;
    int port = -1;
    int controlSocket = -1;
    int transferPending = 0;  // an end-of-transfer reply is still to be read
    int lastError = 0;        // an FtpError
    int passwordAsked = 0;    // the password came from the terminal, not the URL
    long contentLength = -1;  // the length the last HTTP reply or RETR reply stated, -1 none
};

enum FtpError {
    FTPERR_BAD_SERVER_RESPONSE = -1,
    FTPERR_SERVER_IO_ERROR = -2,
    FTPERR_SERVER_TIMEOUT = -3,
    FTPERR_BAD_HOST_ADDR = -4,
    FTPERR_BAD_HOSTNAME = -5,
    FTPERR_FAILED_CONNECT = -6,
    FTPERR_FILE_IO_ERROR = -7,
    FTPERR_PASSIVE_ERROR = -8,
    FTPERR_FAILED_DATA_CONNECT = -9,
    FTPERR_FILE_NOT_FOUND = -10,
    FTPERR_NIC_ABORT_IN_PROGRESS = -11,
    FTPERR_UNKNOWN = -100,
};

// Seconds to wait for a server (the FTP one drops to 10 while an abort
// waits for its replies).
extern int ftpTimeout;
extern int httpTimeout;

// Progress notices of copyTransfer: kind 2 when the transfer opens (0, 0)
// and when it ends (bytes, bytes), kind 0 every `step` bytes (bytes, 0).
typedef void (*TransferCallback)(int kind, unsigned long amount, unsigned long total,
                                 void *data);
void setTransferCallback(TransferCallback callback, void *data, int step);

// One reply: 0, -1 (no whole reply within `timeout` seconds), -2 (read
// failed) or -100 (the wait failed). `code` gets the FTP code or HTTP status (0 when none), `text`
// the reply text, valid until the next reply.
int readServerReply(int socket, int timeout, int *code, char **text);
int checkFtpReply(UrlParts *url, char **text);
// The command word and its arguments (ending with null) as one line.
int sendFtpCommand(UrlParts *url, const char *command, ...) __attribute__((sentinel));
int resolveHostAddress(const char *host, in_addr *address);
// A socket connected within `timeout` seconds, or an FtpError.
int openTcpConnection(const char *host, int port, int timeout);
int openHttpStream(UrlParts *url);
int openFtpSession(UrlParts *url);
int openFtpDataStream(DataStream *stream);
int finishFtpTransfer(UrlParts *url);
int abortFtpTransfer(DataStream *stream);
int copyTransfer(DataStream *source, DataStream *target);
int copyHttpTransfer(DataStream *source, DataStream *target);
int copyFtpTransfer(DataStream *source, DataStream *target);
int closeFtpSession(DataStream *stream);
const char *ftpErrorString(int code);

// The PASV reply's data address: 0 and the address and port (host byte
// order), or -8.
int parsePassiveReply(const char *text, in_addr *address, int *port);
// The size a RETR reply names as "(N bytes)", or -1 when it names none.
long statedTransferSize(const char *text);
