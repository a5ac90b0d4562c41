// Fuzz target: a Device ID as it comes off the port (at most 256 bytes
// stored), parsed into a record and printed.
#include "lptsniff.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Exactly the stored bytes on the heap, as the probe hands them over.
    std::vector<unsigned char> stored(data, data + (size < DEVICE_ID_MAX ? size : DEVICE_ID_MAX));
    HwsiftPtr record(hwsift_new());
    if (parse_device_id(record.get(), stored.data(), stored.size()) == 0) {
        std::string text;
        hwsift_format(record.get(), text);
    }
    return 0;
}
