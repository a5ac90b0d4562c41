// lptsniff's program logic: usage, the probe of the named port, and the
// record or the one failure line.
#include "lptsniff.h"

#include <cerrno>
#include <cstring>

int lptsniff_main(int argc, char **argv, qnportio::PortIo &io, FILE *out, FILE *err) {
    if (argc < 2) {
        std::fputs("Usage:   lptsniff <port dev>\n", err);
        std::fputs("   where  <port dev> is /dev/lp[012]\n\n", err);
        return 1;
    }
    Hwsift *found = nullptr;
    if (probe_parallel_port(&found, io, argv[1]) != 0) {
        std::fprintf(err, "ERROR - could not probe port %s\n", argv[1]);
        return 1;
    }
    HwsiftPtr record(found);
    if (hwsift_print(record.get(), out) != 0) {
        // A result that never reached its reader is no success.
        std::fprintf(err, "lptsniff: cannot write the result: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
