// The key by which a text is found in the translation sets: byte sum (each
// byte signed) modulo 65536 in the high half, the XOR of the bytes next, the
// length modulo 256 last. Shared by the installer and the set builder.
#pragma once

#include <cstddef>
#include <cstdint>

inline uint32_t computeTranslationKey(const char *text, size_t length) {
    uint32_t sum = 0, x = 0;
    for (size_t i = 0; i < length; i++) {
        sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[i])));
        x ^= static_cast<unsigned char>(text[i]);
    }
    return ((sum & 0xffff) << 16) | (x << 8) | (length & 0xff);
}
