/* squeezefd: the bzip2 layer of the package library's file handles. The
 * library links this object and provides fdNew and fdFileno; the layer
 * touches only the first three words of a handle. */
#ifndef SQUEEZEFD_H
#define SQUEEZEFD_H

#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The start of the library's file handle; the library's own fields follow
 * these three words. Handles are made by fdNew with malloc, so the layer
 * frees a handle it closes with free. */
struct _FD {
    int fd_fd;    /* operating-system descriptor, -1 when none */
    void *fd_bzd; /* this layer's compressed stream, 0 when none */
    void *fd_gzd; /* the library's gzip stream, 0 when none */
};
typedef struct _FD *FD_t;

/* From the package library. */
FD_t fdNew(void);
int fdFileno(FD_t fd);

/* The handle's bzip2 stream (its second word); 0 for a null handle. */
void *bzdFileno(FD_t fd);
/* A new handle holding a bzip2 stream on path, or null. mode as for
 * bzopen: "r" or "w", a block-size digit 1-9, "s" for the small decoder. */
FD_t bzdOpen(const char *path, const char *mode);
/* Puts a bzip2 stream on the handle's descriptor: the handle, now holding
 * the stream, its descriptor word -1 (the stream owns the file); null and
 * the handle unchanged on failure. */
FD_t bzdFdopen(FD_t fd, const char *mode);
/* Bytes read (0 at the end of the data) or written; -1 on error, also for
 * a handle without a stream. Concatenated streams read as one; bytes after
 * the last stream that are no stream are ignored, as bzip2 does. */
ssize_t bzdRead(FD_t fd, void *buffer, size_t count);
ssize_t bzdWrite(FD_t fd, const void *buffer, size_t count);
/* Hands the compressed bytes made so far to the file: 0, or -1. */
int bzdFlush(FD_t fd);
/* The text of the stream's last error, as bzerror names it. */
const char *bzdStrerror(FD_t fd);
/* -2 for a null handle or stream, and nothing is freed. Otherwise the words
 * become -1, 0, 0, the stream is ended and the handle freed; the result is
 * 0, or -1 with errno set when the final write or the close failed (the
 * data on the file is then incomplete). */
int bzdClose(FD_t fd);

#ifdef __cplusplus
}
#endif

#endif
