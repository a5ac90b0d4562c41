// Fuzz target: the specs-file reader, with and without directives, then the
// marking of switches that reads every spec it left behind.
#include "fuzz_support.h"
#include "options.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = "/tmp/zorc-specs-fuzz-" + std::to_string(getpid()) + ".specs";
    if (size == 0)
        return 0;
    bool main_file = data[0] & 1;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);

    fuzz_reset();
    try {
        reset_compilers();
        load_builtin_specs();
        load_specs_file(path, main_file);
        check_all_switches();
    } catch (const FuzzExit &) {
    }
    reset_driver_state();
    return 0;
}
