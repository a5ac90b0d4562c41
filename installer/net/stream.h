// The data streams of the FTP and HTTP client: a descriptor (a data socket,
// a local file or standard input) and the URL record it belongs to.
#pragma once

#include <sys/types.h>

struct UrlParts;

struct DataStream {
    int fd = -1;
    UrlParts *url = nullptr;  // not owned: the URL cache keeps the records
    long length = -1;         // the bytes the source must hold when its server said, else -1
};

DataStream *newDataStream(UrlParts *url, int fd);
// Closes the descriptor (when open) and frees the stream; the close result.
int closeDataStream(DataStream *stream);
