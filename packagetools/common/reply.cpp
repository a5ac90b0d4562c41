// Script reply readers. A lying length never makes us allocate or read more
// than the stream really delivers, and a string array is walked strictly
// inside its blob.
#include "reply.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libintl.h>
#include <poll.h>
#include <unistd.h>

int reply_failure_status = 1;

// Waits until fd can be read (or has an error to report), asking cancelled
// every 100 ms meanwhile. False once cancelled.
static bool waitReadable(int fd, const ReadCancel &cancelled)
{
    while (!cancelled()) {
        struct pollfd p = {fd, POLLIN, 0};
        int ready = poll(&p, 1, 100);
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return true;
    }
    return false;
}

ReadOutcome read_exactly(int fd, void *buffer, size_t n, const ReadCancel &cancelled)
{
    char *p = static_cast<char *>(buffer);
    while (n > 0) {
        if (cancelled && !waitReadable(fd, cancelled))
            return ReadOutcome::Cancelled;
        ssize_t got = read(fd, p, n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return ReadOutcome::Ended;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return ReadOutcome::Read;
}

int myread(void *buffer, int fd, size_t n)
{
    return read_exactly(fd, buffer, n) == ReadOutcome::Read;
}

bool read_reply_int(int fd, int *value, const ReadCancel &cancelled)
{
    int v;
    if (read_exactly(fd, &v, sizeof v, cancelled) != ReadOutcome::Read)
        return false;
    *value = v;
    return true;
}

// Reads `length` bytes into a growing block so that the memory used follows
// the bytes that really arrive, not the announced length.
static char *readBlob(int fd, size_t length, const ReadCancel &cancelled)
{
    const size_t step = 64 * 1024;
    size_t have = 0, capacity = 0;
    char *blob = nullptr;
    while (true) {
        size_t want = length - have < step ? length - have : step;
        if (have + want + 1 > capacity) {
            capacity = have + want + 1;
            char *bigger = static_cast<char *>(realloc(blob, capacity));
            if (!bigger) {
                free(blob);
                return nullptr;
            }
            blob = bigger;
        }
        if (want == 0)
            break;
        if (read_exactly(fd, blob + have, want, cancelled) != ReadOutcome::Read) {
            free(blob);
            return nullptr;
        }
        have += want;
    }
    blob[length] = '\0';
    return blob;
}

bool read_reply_string(int fd, char **out, int *length, const ReadCancel &cancelled)
{
    int n;
    if (!read_reply_int(fd, &n, cancelled) || n < 0)
        return false;
    char *blob = readBlob(fd, static_cast<size_t>(n), cancelled);
    if (!blob)
        return false;
    *out = blob;
    if (length)
        *length = n;
    return true;
}

bool split_string_blob(char *blob, size_t length, int count, char **out)
{
    size_t at = 0;
    for (int i = 0; i < count; i++) {
        if (at >= length)
            return false;
        const void *end = memchr(blob + at, '\0', length - at);
        if (!end)
            return false;
        out[i] = blob + at;
        at = static_cast<size_t>(static_cast<const char *>(end) - blob) + 1;
    }
    out[count] = nullptr;
    return true;
}

bool read_reply_string_array(int fd, char ***out, int *count, const ReadCancel &cancelled)
{
    int c;
    if (!read_reply_int(fd, &c, cancelled) || c < 0)
        return false;
    char *blob = nullptr;
    int length = 0;
    if (!read_reply_string(fd, &blob, &length, cancelled))
        return false;
    // Every string takes at least its NUL, which bounds the array by the blob.
    if (c > length) {
        free(blob);
        return false;
    }
    char **array = static_cast<char **>(calloc(static_cast<size_t>(c) + 1, sizeof(char *)));
    if (!array || !split_string_blob(blob, static_cast<size_t>(length), c, array)) {
        free(array);
        free(blob);
        return false;
    }
    if (c == 0)
        free(blob);
    *out = array;
    if (count)
        *count = c;
    return true;
}

void free_string_array(char **array)
{
    if (!array)
        return;
    free(array[0]);
    free(array);
}

[[noreturn]] static void replyUnusable()
{
    fprintf(stderr, gettext("%s: the script's reply is cut short or malformed\n"),
            program_invocation_short_name);
    fflush(nullptr);
    // The other thread may be inside GTK: leave without running destructors.
    _exit(reply_failure_status);
}

int get_int(int fd)
{
    int v;
    if (!read_reply_int(fd, &v))
        replyUnusable();
    return v;
}

char *get_string(int fd, int *length)
{
    char *s;
    if (!read_reply_string(fd, &s, length))
        replyUnusable();
    return s;
}

char **get_string_array(int fd, int *count)
{
    char **a;
    if (!read_reply_string_array(fd, &a, count))
        replyUnusable();
    return a;
}
