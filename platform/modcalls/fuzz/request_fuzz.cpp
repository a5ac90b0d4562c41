// Requests as they arrive on the simulated kernel's socket (the module calls
// and control requests, framed by the wire's words and counted strings),
// decoded and checked by the host build of the kernel: every message gets a
// reply, never a crash or an image copied out of bounds.
#include "simkernel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // One state directory beside the run (the build tree), used again by
    // every run.
    static const std::string dir = "simkernel_request_fuzz.state";
    // A fresh kernel now and then, so that the module list stays small.
    static std::unique_ptr<simkernel::Kernel> kernel;
    static int uses = 0;
    if (!kernel || ++uses % 64 == 0) {
        mkdir(dir.c_str(), 0755);
        unlink((dir + "/kernel.log").c_str());  // the log of the kernel before
        simkernel::Options options;
        options.stateDir = dir;
        options.versions = true;
        kernel = std::make_unique<simkernel::Kernel>(options);
    }
    kernel->handle(std::string(reinterpret_cast<const char *>(data), size));
    return 0;
}
