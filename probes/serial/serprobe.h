// serprobe: finds out what is attached to one serial port (a device that
// answers the serial plug-and-play enumeration, a legacy serial mouse or a
// modem) and describes it as one Hwsift record.
#pragma once

#include "hwsift.h"
#include "serial_line.h"

#include <cstddef>
#include <cstdio>

// Results of the probe steps.
enum { PROBE_ERROR = 1, PROBE_NOTHING = 2, PROBE_FOUND = 3 };

// Raw plug-and-play text: 99 bytes and a terminating zero.
constexpr size_t PNP_TEXT_MAX = 99;

struct PnpText {
    char bytes[PNP_TEXT_MAX + 1] = {};
    size_t length = 0;
};

// One parsed plug-and-play identification; texts keep their terminators.
// The extension fields also keep their lengths: a NUL byte from the device
// is text there, not the field's end.
struct PnpIdRecord {
    bool six_bit;
    char other_id[18];
    size_t other_id_length;
    unsigned char revision[2];
    char revision_text[16];
    char eisa_id[4];
    char product_id[5];
    char serial_number[9];
    char class_name[34];
    char compat_ids[42];
    char description[42];
    char checksum[3];
    size_t serial_number_length;
    size_t class_name_length;
    size_t compat_ids_length;
    size_t description_length;
};

// An open port and the line layer it is reached through.
struct SerialPort {
    SerialLineIo &io;
    int fd;
};

int open_serial(SerialLineIo &io, const char *path);
int set_serial_line(SerialPort &port, int data_bits);
int get_modem_lines(SerialPort &port);
void set_modem_lines(SerialPort &port, int lines);
int wait_readable(SerialPort &port, int timeout_ms);

int pnp_enumerate(SerialPort &port);
long read_pnp_string(SerialPort &port, PnpText &text);
int pnp_probe(SerialPort &port, PnpText &text);
int probe_ati9(SerialPort &port);
int probe_legacy_mouse(SerialPort &port);
int probe_legacy_modem(SerialPort &port);

int parse_pnp_id(const char *text, size_t length, PnpIdRecord &id);
Hwsift *pnp_id_to_hwsift(const PnpIdRecord &id);

int probe_serial_port(Hwsift **record, SerialLineIo &io, const char *port);

// The whole program: its status, the record on out, the failure line on err.
int serprobe_main(int argc, char **argv, SerialLineIo &io, FILE *out, FILE *err);
