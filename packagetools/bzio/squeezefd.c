/* squeezefd: bzip2-compressed streams behind the package library's file
 * handles. The file is opened here and driven through libbz2's
 * BZ2_bzRead/BZ2_bzWrite family rather than its bzopen wrappers, because
 * BZ2_bzclose cannot tell the caller that the last compressed bytes never
 * reached the disk. */
#include "squeezefd.h"

#include <bzlib.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

struct squeeze {
    FILE *file;
    BZFILE *bz;   /* null between streams and after the last one */
    int writing;
    int small;
    int lastErr;  /* the last libbz2 error code, for bzdStrerror */
    int broken;   /* the stream failed: no more reading or writing */
    int failErrno; /* why a write stream broke */
    int streams;  /* streams begun, when reading */
    int atEnd;    /* reading: no data left */
};

struct mode {
    int writing;
    int blockSize;
    int small;
};

/* Reads a mode the way bzopen does: "r" or "w", a block-size digit, "s". */
static struct mode parseMode(const char *text)
{
    struct mode m = {0, 9, 0};
    for (const char *p = text ? text : ""; *p; p++) {
        if (*p == 'r')
            m.writing = 0;
        else if (*p == 'w')
            m.writing = 1;
        else if (*p == 's')
            m.small = 1;
        else if (*p >= '1' && *p <= '9')
            m.blockSize = *p - '0';
    }
    return m;
}

/* Starts the stream on an open file; null (the file still open) when
 * libbz2 refuses. */
static struct squeeze *squeezeStart(FILE *file, struct mode m)
{
    struct squeeze *s = calloc(1, sizeof *s);
    if (!s)
        return NULL;
    int err;
    s->file = file;
    s->writing = m.writing;
    s->small = m.small;
    if (m.writing)
        s->bz = BZ2_bzWriteOpen(&err, file, m.blockSize, 0, 0);
    else
        s->bz = BZ2_bzReadOpen(&err, file, 0, m.small, NULL, 0);
    if (!s->bz) {
        free(s);
        return NULL;
    }
    s->streams = 1;
    return s;
}

static struct squeeze *streamOf(FD_t fd)
{
    return fd ? (struct squeeze *)fd->fd_bzd : NULL;
}

void *bzdFileno(FD_t fd)
{
    return fd ? fd->fd_bzd : NULL;
}

FD_t bzdOpen(const char *path, const char *mode)
{
    struct mode m = parseMode(mode);
    FILE *file = fopen(path, m.writing ? "wbe" : "rbe");
    if (!file)
        return NULL;
    struct squeeze *s = squeezeStart(file, m);
    FD_t fd = s ? fdNew() : NULL;
    if (!fd) {
        if (s) {
            int err;
            if (s->writing)
                BZ2_bzWriteClose(&err, s->bz, 1, NULL, NULL);
            else
                BZ2_bzReadClose(&err, s->bz);
            free(s);
        }
        fclose(file);
        return NULL;
    }
    fd->fd_bzd = s;
    return fd;
}

FD_t bzdFdopen(FD_t fd, const char *mode)
{
    if (!fd)
        return NULL;
    int descriptor = fdFileno(fd);
    if (descriptor < 0)
        return NULL;
    struct mode m = parseMode(mode);
    /* A copy, so that a failure below leaves the handle's descriptor open
     * and as it was. */
    int copy = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return NULL;
    FILE *file = fdopen(copy, m.writing ? "wb" : "rb");
    if (!file) {
        close(copy);
        return NULL;
    }
    struct squeeze *s = squeezeStart(file, m);
    if (!s) {
        fclose(file);
        return NULL;
    }
    close(descriptor);
    fd->fd_fd = -1;
    fd->fd_bzd = s;
    return fd;
}

/* After the end of one stream: the next concatenated stream, or the end of
 * the data. False on a read error. */
static int nextStream(struct squeeze *s)
{
    int err;
    void *unused;
    int nUnused;
    char carry[BZ_MAX_UNUSED];
    BZ2_bzReadGetUnused(&err, s->bz, &unused, &nUnused);
    if (err != BZ_OK) {
        s->lastErr = err;
        return 0;
    }
    memcpy(carry, unused, (size_t)nUnused);
    BZ2_bzReadClose(&err, s->bz);
    s->bz = NULL;
    if (nUnused == 0) {
        int c = getc(s->file);
        if (c == EOF) {
            if (ferror(s->file)) {
                s->lastErr = BZ_IO_ERROR;
                return 0;
            }
            s->atEnd = 1;
            return 1;
        }
        ungetc(c, s->file);
    }
    s->bz = BZ2_bzReadOpen(&err, s->file, 0, s->small, carry, nUnused);
    if (!s->bz) {
        s->lastErr = err;
        return 0;
    }
    s->streams++;
    return 1;
}

ssize_t bzdRead(FD_t fd, void *buffer, size_t count)
{
    struct squeeze *s = streamOf(fd);
    if (!s) {
        errno = EBADF;
        return -1;
    }
    if (s->writing) {
        s->lastErr = BZ_SEQUENCE_ERROR;
        return -1;
    }
    if (s->broken)
        return -1;
    if (count > INT_MAX)
        count = INT_MAX;
    char *out = buffer;
    size_t got = 0;
    while (got < count && !s->atEnd) {
        int err;
        int n = BZ2_bzRead(&err, s->bz, out + got, (int)(count - got));
        if (err == BZ_OK) {
            got += (size_t)n;
        } else if (err == BZ_STREAM_END) {
            got += (size_t)n;
            if (!nextStream(s)) {
                s->broken = 1;
                return -1;
            }
        } else if (err == BZ_DATA_ERROR_MAGIC && s->streams > 1 && n == 0) {
            /* Bytes after a whole stream that are no stream: ignored, as
             * the bzip2 program ignores them. */
            BZ2_bzReadClose(&err, s->bz);
            s->bz = NULL;
            s->atEnd = 1;
        } else {
            s->lastErr = err;
            s->broken = 1;
            return -1;
        }
    }
    s->lastErr = BZ_OK;
    return (ssize_t)got;
}

ssize_t bzdWrite(FD_t fd, const void *buffer, size_t count)
{
    struct squeeze *s = streamOf(fd);
    if (!s) {
        errno = EBADF;
        return -1;
    }
    if (!s->writing) {
        s->lastErr = BZ_SEQUENCE_ERROR;
        return -1;
    }
    if (s->broken)
        return -1;
    const char *in = buffer;
    size_t done = 0;
    while (done < count) {
        size_t chunk = count - done > INT_MAX ? INT_MAX : count - done;
        int err;
        errno = 0;
        BZ2_bzWrite(&err, s->bz, (void *)(in + done), (int)chunk);
        if (err != BZ_OK) {
            s->lastErr = err;
            s->broken = 1;
            s->failErrno = errno ? errno : EIO;
            return -1;
        }
        done += chunk;
    }
    return (ssize_t)count;
}

int bzdFlush(FD_t fd)
{
    struct squeeze *s = streamOf(fd);
    if (!s) {
        errno = EBADF;
        return -1;
    }
    if (s->writing && fflush(s->file) != 0) {
        s->lastErr = BZ_IO_ERROR;
        s->broken = 1;
        s->failErrno = errno;
        return -1;
    }
    return 0;
}

const char *bzdStrerror(FD_t fd)
{
    /* The texts bzerror gives, by error code from 0 down. */
    static const char *const texts[] = {
        "OK",       "SEQUENCE_ERROR", "PARAM_ERROR",    "MEM_ERROR",    "DATA_ERROR",
        "DATA_ERROR_MAGIC", "IO_ERROR", "UNEXPECTED_EOF", "OUTBUFF_FULL", "CONFIG_ERROR",
    };
    struct squeeze *s = streamOf(fd);
    int err = s ? s->lastErr : BZ_PARAM_ERROR;
    if (err > 0)
        err = 0;
    if (err < -(int)(sizeof texts / sizeof texts[0]) + 1)
        return "???";
    return texts[-err];
}

/* Ends a write stream: 0, or the errno of the failing step. libbz2 keeps
 * its stream when the final write fails, so it is then abandoned to free
 * it. */
static int finishWriting(struct squeeze *s)
{
    int err, failure = 0;
    if (s->broken) {
        failure = s->failErrno ? s->failErrno : EIO;
    } else {
        errno = 0;
        BZ2_bzWriteClose(&err, s->bz, 0, NULL, NULL);
        if (err == BZ_OK)
            return 0;
        failure = errno ? errno : EIO;
    }
    clearerr(s->file);
    BZ2_bzWriteClose(&err, s->bz, 1, NULL, NULL);
    return failure;
}

int bzdClose(FD_t fd)
{
    struct squeeze *s = streamOf(fd);
    if (!s)
        return -2;
    fd->fd_fd = -1;
    fd->fd_bzd = NULL;
    fd->fd_gzd = NULL;
    free(fd);

    int failure = 0, err;
    if (s->writing)
        failure = finishWriting(s);
    else if (s->bz)
        BZ2_bzReadClose(&err, s->bz);
    if (fclose(s->file) != 0 && !failure)
        failure = errno;
    free(s);
    if (failure) {
        errno = failure;
        return -1;
    }
    return 0;
}
