// serprobe's program logic: probe the port named on the command line (or the
// default "/dev/modem") and print the result or the one failure line.
#include "serprobe.h"

#include <cerrno>
#include <cstring>

int serprobe_main(int argc, char **argv, SerialLineIo &io, FILE *out, FILE *err) {
    const char *port = argc > 1 ? argv[1] : "/dev/modem";
    Hwsift *found = nullptr;
    if (probe_serial_port(&found, io, port) != 0) {
        std::fprintf(err, "ERROR - could not probe port %s\n", port);
        return 1;
    }
    HwsiftPtr record(found);
    if (hwsift_print(record.get(), out) != 0) {
        // A result that never reached its reader is no success.
        std::fprintf(err, "serprobe: cannot write the result: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
