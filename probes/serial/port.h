// Reading and writing helpers shared by serprobe's probe steps.
#pragma once

#include "serprobe.h"

// Every read of a probe step waits this long for its byte.
constexpr int BYTE_WAIT_MS = 250;

enum ByteRead { BYTE_READ, BYTE_NONE, BYTE_RETRY, BYTE_ERROR };

// One byte after waiting for it: BYTE_NONE when none came in time, BYTE_RETRY
// when the read should be tried again.
ByteRead read_port_byte(SerialPort &port, unsigned char &byte);

// Reads bytes into buf until none comes in time, capacity bytes are read,
// more than limit_ms have passed, or done (if given) says the text is
// complete. The count read, or -1 after a read error.
long read_port_bytes(SerialPort &port, char *buf, size_t capacity, long long limit_ms,
                     bool (*done)(const char *buf, size_t length));

// Write errors are not reported: a probe then simply hears no answer.
void write_port_text(SerialPort &port, const char *text, size_t length);
