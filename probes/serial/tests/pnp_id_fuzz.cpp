// Fuzz target: any bytes a device might send as its identification. Parsing
// must stay in bounds, and an accepted one must print as a well-formed
// record: one line per field, each line closed, no line or control
// character from the device.
#include "serprobe.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    PnpIdRecord id;
    if (parse_pnp_id(reinterpret_cast<const char *>(data), size, id) != 0)
        return 0;
    HwsiftPtr record(pnp_id_to_hwsift(id));
    if (!record)
        std::abort();
    if (!hwsift_get_field(record.get(), "CLASS"))
        hwsift_guess_class(record.get());
    hwsift_add_field(record.get(), "LINUX DEVICE", "/dev/ttyS0");

    std::string text;
    hwsift_format(record.get(), text);
    size_t lines = 0;
    for (char c : text) {
        lines += c == '\n';
        // No control character of the device's reaches the terminal.
        unsigned char u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\n') || u == 0x7F)
            std::abort();
    }
    if (text.empty() || text.back() != '\n' || lines != record->fields.size() + 4)
        std::abort();
    return 0;
}
