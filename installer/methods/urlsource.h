// The FTP and HTTP installation sources: their dialogs, the second-stage
// image fetched into a RAM disk, and the settings handed to the second stage.
#pragma once

#include "net/stream.h"

#include <string>

enum { URL_PROTOCOL_FTP = 0, URL_PROTOCOL_HTTP = 1 };

// The source's settings; an empty text is unset. A copy stays in the method
// row between visits.
struct UrlSetup {
    std::string server;
    std::string login;
    std::string password;
    std::string directory;
    std::string proxyHost;
    std::string proxyPort;
    std::string url;  // composed from the others, or the kickstart "url" value
};

// The server dialog: 0 or -1 (Back); `more` becomes '*' when the check box
// for an account or proxy is ticked, else ' '.
int askUrlServer(UrlSetup *setup, int protocol, char *more);
// The account and proxy dialog: 0 or -1 (Cancel).
int askUrlAccount(UrlSetup *setup, int protocol);
// Opens "<url>/Quenrith/<file>" for reading under a "Retrieving" window that
// stays up until endImageTransfer; null when it cannot be opened.
DataStream *beginImageTransfer(UrlSetup *setup, const char *file);
int endImageTransfer(DataStream *stream);
// Fetches one file below "Quenrith/" into `localPath` with a progress
// window (a scale when the name ends in "rpm" and `expectedSize` is known).
int downloadToFile(UrlSetup *setup, const char *file, const char *localPath, long expectedSize);
void updateTransferScale(int kind, unsigned long amount, unsigned long total, void *scale);
