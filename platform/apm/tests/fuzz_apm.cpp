// Fuzz target: any bytes as an APM state line.
#include "apm.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string line(reinterpret_cast<const char *>(data), size);
    apm_info info;
    if (apm_parse(line.c_str(), &info) == 0 && (info.battery_percentage < -1 || info.battery_percentage > 100))
        __builtin_trap();
    return 0;
}
