// Hwsift: the probe result record shared by the port probes (a kind flag word
// and an ordered list of named text fields) and its printed structure text,
// which is the probes' only output besides their exit status.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Bits of PROBE_INFO; the lowest set one names the kind.
enum : int32_t {
    HWSIFT_LEGACY = 0x01,
    HWSIFT_PCI = 0x02,
    HWSIFT_ISAPNP = 0x04,
    HWSIFT_GENERIC_PNP = 0x08,
    HWSIFT_SCSI = 0x10,
    HWSIFT_IDE = 0x20,
    HWSIFT_PS2_AUX = 0x40,
};

// Longest text substituted into one line of the structure text.
constexpr size_t HWSIFT_PIECE_MAX = 254;

struct HwsiftField {
    std::string name;
    std::optional<std::string> value;
};

struct Hwsift {
    int32_t PROBE_INFO = 0;
    // Room in the field array: always a multiple of 8, grown by 8 when full.
    int32_t field_capacity = 0;
    std::vector<HwsiftField> fields;
};

Hwsift *hwsift_new();
void hwsift_free(Hwsift *record);

struct HwsiftDeleter {
    void operator()(Hwsift *record) const { hwsift_free(record); }
};
using HwsiftPtr = std::unique_ptr<Hwsift, HwsiftDeleter>;

int hwsift_set_flags(Hwsift *record, int32_t flags);
int32_t hwsift_get_flags(const Hwsift *record);

int hwsift_add_field(Hwsift *record, const char *name, const char *value);
// The same for texts that came from a device: a NUL byte in them is one more
// character, not their end.
int hwsift_add_field(Hwsift *record, const std::string &name, const std::optional<std::string> &value);
std::optional<std::string> hwsift_get_field(const Hwsift *record, const char *name);
int hwsift_remove_field(Hwsift *record, const char *name);

std::string hwsift_flag_name(const Hwsift *record);

void hwsift_append_text(std::string &holder, const std::string &piece);
void hwsift_format(const Hwsift *record, std::string &holder);
// Writes the structure text; 0, or -1 when the stream refused it.
int hwsift_print(const Hwsift *record, FILE *stream);

int hwsift_guess_class(Hwsift *record);
