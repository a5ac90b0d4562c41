// Little-endian fields of on-disk sectors.
#pragma once

#include <cstdint>

// Builds and splits integers byte by byte, lowest first, so neither the host's byte order nor the
// pointer's alignment matters.
inline uint16_t getLe16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t getLe32(const unsigned char *p) {
    // Each byte is widened before its shift: promoted to plain int, 0x80 or more would not fit
    // after << 24.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t getLe64(const unsigned char *p) {
    return getLe32(p) | static_cast<uint64_t>(getLe32(p + 4)) << 32;
}
inline void putLe16(unsigned char *p, uint16_t v) {
    p[0] = v & 0xff;
    p[1] = v >> 8;
}
inline void putLe32(unsigned char *p, uint32_t v) {
    putLe16(p, v & 0xffff);
    // The high half goes second: 0x12345678 is stored as 78 56 34 12.
    putLe16(p + 2, v >> 16);
}
inline void putLe64(unsigned char *p, uint64_t v) {
    putLe32(p, static_cast<uint32_t>(v));
    putLe32(p + 4, static_cast<uint32_t>(v >> 32));
}
