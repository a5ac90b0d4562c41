/* A small stand-in for the package library's file handle as squeezefd
 * sees it: fdNew and fdFileno over a handle whose first three words are the
 * descriptor, the compressed stream and the gzip stream, followed by a
 * field of the library's own that the layer must leave alone. */
#ifndef FD_STANDIN_H
#define FD_STANDIN_H

#include "squeezefd.h"

#ifdef __cplusplus
extern "C" {
#endif

struct standinFD {
    struct _FD head;
    const char *url; /* stands for the library's further fields */
};

/* How many handles fdNew has made; set fdNewFails to make it fail. */
extern int fdNewCount;
extern int fdNewFails;

/* A new handle holding descriptor fd (no streams). */
FD_t standinHandle(int fd);

#ifdef __cplusplus
}
#endif

#endif
