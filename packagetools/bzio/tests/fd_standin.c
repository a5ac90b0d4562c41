/* The package library's fdNew and fdFileno, as far as squeezefd needs
 * them: handles are malloc'd, start with no descriptor and no streams. */
#include "fd_standin.h"

#include <stdlib.h>

int fdNewCount = 0;
int fdNewFails = 0;

FD_t fdNew(void)
{
    if (fdNewFails)
        return NULL;
    struct standinFD *fd = malloc(sizeof *fd);
    if (!fd)
        return NULL;
    fd->head.fd_fd = -1;
    fd->head.fd_bzd = NULL;
    fd->head.fd_gzd = NULL;
    fd->url = NULL;
    fdNewCount++;
    return &fd->head;
}

int fdFileno(FD_t fd)
{
    return fd ? fd->fd_fd : -1;
}

FD_t standinHandle(int descriptor)
{
    FD_t fd = fdNew();
    if (fd)
        fd->fd_fd = descriptor;
    return fd;
}
