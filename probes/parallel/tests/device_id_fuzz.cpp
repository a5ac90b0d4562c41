// Fuzz target: a Device ID as it comes off the port (at most 256 bytes
// stored), parsed into a record and printed as a well-formed record.
#include "lptsniff.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Exactly the stored bytes on the heap, as the probe hands them over.
    std::vector<unsigned char> stored(data, data + (size < DEVICE_ID_MAX ? size : DEVICE_ID_MAX));
    HwsiftPtr record(hwsift_new());
    if (parse_device_id(record.get(), stored.data(), stored.size()) == 0) {
        std::string text;
        hwsift_format(record.get(), text);
        // One line per field, and no control character of the device's.
        size_t lines = 0;
        for (char c : text) {
            lines += c == '\n';
            unsigned char u = static_cast<unsigned char>(c);
            if ((u < 0x20 && c != '\n') || u == 0x7F)
                std::abort();
        }
        size_t fieldLines = record->fields.empty() ? 1 : record->fields.size();  // "No fields defined."
        if (lines != fieldLines + 4)
            std::abort();
    }
    return 0;
}
