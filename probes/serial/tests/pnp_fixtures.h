// Plug-and-play identifications for serprobe's tests, built the way a device
// sends them, and the records serprobe prints for them.
#pragma once

#include "../../testing/hwsift_text.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace pnpfix {

// An identification from what follows the revision bytes (fixed fields and
// extension fields, without checksum). With `checksum`, the two checksum
// characters are added before the end character, computed as the device
// would: over the characters it sends, in the 6-bit form over 6-bit values.
inline std::string pnpId(const std::string &fields, bool six_bit, bool checksum, const std::string &rev = "\x01$") {
    std::string shifted;
    for (char c : fields)
        shifted += six_bit ? static_cast<char>(c - 0x20) : c;
    std::string id = std::string(1, six_bit ? '\x08' : '(') + rev + shifted;
    char end = six_bit ? '\x09' : ')';
    if (checksum) {
        unsigned sum = 0;
        for (char c : id + end)
            sum += static_cast<unsigned char>(c);
        char hex[3];
        std::snprintf(hex, sizeof hex, "%.2X", sum & 0xFF);
        for (char c : std::string(hex))
            id += six_bit ? static_cast<char>(c - 0x20) : c;
    }
    return id + end;
}

// The Hwsift text serprobe prints for a device found by the legacy tests.
inline std::string legacyText(const std::string &port, const char *cls) {
    return probetest::hwsiftText(port, "0x1 [Legacy device]",
                                 {{"CLASS", cls}, {"LINUX DEVICE", port}, {"BUS", "SERIAL"}});
}

// The Hwsift text for a plug-and-play device with these fields.
inline std::string pnpText(const std::string &port, std::vector<std::pair<std::string, std::string>> fields) {
    fields.push_back({"LINUX DEVICE", port});
    fields.push_back({"BUS", "SERIAL"});
    return probetest::hwsiftText(port, probetest::GENERIC_PNP, fields);
}

const char MOUSE_FIELDS[] = "PNP0F0C";
const char MODEM_FIELDS[] = "USR3031\\00000001\\MODEM\\PNPC107\\SPORTSTER 33600 FAX";
const char ATI9_FIELDS[] = "ZYX0490\\\\MODEM\\PNPC107\\ZYXEL 56K";

// The fields printed for MODEM_FIELDS.
const std::vector<std::pair<std::string, std::string>> MODEM_RECORD = {
    {"PNP REVISION", "1.0"},        {"MANUFACTURER", "USR"},     {"MODEL", "3031"},
    {"SERIAL NUMBER", "00000001"},  {"CLASS", "MODEM"},          {"PNP COMPATIBLE", "PNPC107"},
    {"DESCRIPTION", "SPORTSTER 33600 FAX"}};

}  // namespace pnpfix
