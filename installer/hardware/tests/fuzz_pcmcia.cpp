// Fuzz target for the described port spaces and the controller probe on
// them: whatever a description builds, the probe answers one of its three
// answers and never reaches a port it holds no rights to.
#include "core/paths.h"
#include "hardware/pcmciaprobe.h"

#include "setting.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // No "/proc/pci": the ports decide.
    probeRoot = "/nonexistent/probe-root";
    std::string error;
    auto space = qnportio::portio_space_from_setting(
        std::string(reinterpret_cast<const char *>(data), size), &error);
    if (!space) {
        if (error.empty())
            __builtin_trap();
        return 0;
    }
    const char *answer = probePcmciaController(*space);
    if (answer && std::strcmp(answer, "i82365") != 0 && std::strcmp(answer, "TCIC") != 0)
        __builtin_trap();
    for (const qnportio::PortAccess &a : space->accesses())
        if (!a.permitted)
            __builtin_trap();
    return 0;
}
