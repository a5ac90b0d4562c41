// Plug-and-play identifications for serprobe's tests, built the way a device
// sends them.
#pragma once

#include <cstdio>
#include <string>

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

const char MOUSE_FIELDS[] = "PNP0F0C";
const char MODEM_FIELDS[] = "USR3031\\00000001\\MODEM\\PNPC107\\SPORTSTER 33600 FAX";
const char ATI9_FIELDS[] = "ZYX0490\\\\MODEM\\PNPC107\\ZYXEL 56K";

}  // namespace pnpfix
