// Any text as a kickstart file: the reader must keep going line by line and
// end cleanly.
#include "kickstart/kickstart.h"
#include "kickstart/kickstart_text.h"

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static FILE *quiet = std::freopen("/dev/null", "w", stderr);  // the windows
    (void)quiet;
    kickstartForget();
    kickstartParseText(std::string(reinterpret_cast<const char *>(data), size), "fuzz.cfg");
    int argc;
    char **argv = nullptr;
    while (kickstartFindCommand(KS_CMD_DEVICE, argv, &argc, &argv) == 0) {
    }
    return 0;
}
