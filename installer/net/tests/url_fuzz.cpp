// Fuzz target: URL texts split into their parts, classified and masked.
#include "net/urls.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.c_str();  // up to the first NUL, as the layer sees texts
    urlKindOf(text.c_str());
    const char *masked = hidePassword(text.c_str());
    if (std::strlen(masked) > 255)
        __builtin_trap();
    UrlParts *parts = newUrlParts();
    splitUrl(text.c_str(), parts);
    freeUrlParts(parts);
    return 0;
}
