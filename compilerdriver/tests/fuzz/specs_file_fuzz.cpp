// Fuzz target: the specs-file reader, with and without directives, then the
// marking of switches that reads every spec it left behind.
#include "fuzz_support.h"
#include "options.h"

#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The reader takes a path: an in-memory file leaves nothing behind, even
    // when a run is cut short.
    static const int fd = memfd_create("zorc-specs-fuzz", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (size == 0 || fd < 0)
        return 0;
    bool main_file = data[0] & 1;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data + 1, size - 1, 0) != (ssize_t)(size - 1))
        return 0;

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
