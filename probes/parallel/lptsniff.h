// lptsniff: asks the device on a PC parallel port for its IEEE 1284 Device
// ID (negotiation and nibble mode straight on the port's registers) and
// describes it as one Hwsift record.
#pragma once

#include "hwsift.h"
#include "portio.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Registers from the port's base.
enum : uint16_t { LPT_DATA = 0, LPT_STATUS = 1, LPT_CONTROL = 2 };
// Status bits; Busy reads inverted.
enum : uint8_t { LPT_NFAULT = 0x08, LPT_SELECT = 0x10, LPT_PERROR = 0x20, LPT_NACK = 0x40, LPT_BUSY = 0x80 };
// Control bits; each reaches its line inverted.
enum : uint8_t { LPT_NSTROBE = 0x01, LPT_NAUTOFD = 0x02, LPT_NSELECTIN = 0x08 };

// Room for the Device ID; bytes of a longer ID are read and counted, not
// stored.
constexpr size_t DEVICE_ID_MAX = 256;

// The ID's length field: two bytes, most significant first, counting
// themselves and the text.
constexpr size_t ID_LENGTH_BYTES = 2;

// The extensibility value that asks for the Device ID in nibble mode.
constexpr uint8_t REQUEST_DEVICE_ID = 4;

struct ParallelPort {
    qnportio::PortIo &io;
    uint16_t base;
};

int wait_status(ParallelPort &port, uint8_t mask, uint8_t value);
int negotiate_1284(ParallelPort &port, uint8_t extensibility);
// The count of bytes received, up to the peripheral's end of data or the
// length its first two bytes announce, whichever is first; only the first
// `capacity` of them are stored.
size_t read_nibbles(ParallelPort &port, unsigned char *buffer, size_t capacity);
void terminate_1284(ParallelPort &port);

// Adds the key/value pairs of a Device ID's stored bytes (its two length
// bytes first) to the record; -1 when text remains that has no ":".
int parse_device_id(Hwsift *record, const unsigned char *bytes, size_t stored);

int probe_parallel_port(Hwsift **record, qnportio::PortIo &io, const char *path);

// The whole program: its status, the record on out, usage and failure on err.
int lptsniff_main(int argc, char **argv, qnportio::PortIo &io, FILE *out, FILE *err);
