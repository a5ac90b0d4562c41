// The client's data streams.
#include "net/stream.h"

#include <unistd.h>

DataStream *newDataStream(UrlParts *url, int fd) {
    DataStream *stream = new DataStream;
    stream->url = url;
    stream->fd = fd;
    return stream;
}

// Null gives 0; the stream is freed even when close fails, so it must not be used or closed again.
int closeDataStream(DataStream *stream) {
    if (!stream)
        return 0;
    int rc = 0;
    if (stream->fd >= 0)
        rc = close(stream->fd);
    delete stream;
    return rc;
}
