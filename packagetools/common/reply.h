// Readers of the script reply format: what the tools' perl scripts write into
// a pipe. All integers are 4 bytes, signed, in the machine's byte order; a
// counted blob is an integer n and n bytes; a string array is an integer c
// and one counted blob holding c NUL-terminated strings back to back.
#pragma once

#include <cstddef>
#include <functional>

// Asked while a read waits for the script: true gives the read up.
using ReadCancel = std::function<bool()>;

enum class ReadOutcome { Read, Ended, Cancelled };

// Reads exactly n bytes from fd (retrying short reads and EINTR). With
// cancelled, each wait for bytes is a poll that asks it every 100 ms, so a
// script that goes quiet, even before its first byte, cannot keep a cancel
// from working.
ReadOutcome read_exactly(int fd, void *buffer, size_t n, const ReadCancel &cancelled = nullptr);

// Reads exactly n bytes from fd: 1, or 0 when the stream ended or failed
// first.
int myread(void *buffer, int fd, size_t n);

// Each gives a complete item or ends the program: a message on standard
// error and _exit(reply_failure_status). A reply cut short, a negative
// length or strings that run past their blob are not a reply.
int get_int(int fd);
// A new block of the announced length, plus a NUL after it so that a blob
// holding text can be used as a string. length may be null.
char *get_string(int fd, int *length);
// c pointers into one blob, then a null pointer. The caller frees the blob
// through the first pointer (when c > 0) and the array itself; or calls
// free_string_array. count may be null.
char **get_string_array(int fd, int *count);
void free_string_array(char **array);

// The exit status of a tool whose script reply cannot be read (freshlane
// sets its fatal-error status).
extern int reply_failure_status;

// The same readers without the exit: false when the reply is unusable or
// the read was cancelled (see read_exactly), and nothing is left allocated
// then.
bool read_reply_int(int fd, int *value, const ReadCancel &cancelled = nullptr);
bool read_reply_string(int fd, char **out, int *length, const ReadCancel &cancelled = nullptr);
bool read_reply_string_array(int fd, char ***out, int *count, const ReadCancel &cancelled = nullptr);

// Splits a blob of `length` bytes into `count` NUL-terminated strings: the
// pointers go to out[0..count-1] and out[count] becomes null. False when a
// string runs past the blob.
bool split_string_blob(char *blob, size_t length, int count, char **out);
