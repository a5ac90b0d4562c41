// Fuzz target for the parsers of the kernel's texts: "/proc/scsi/scsi", the
// boot messages (IDE and DAC960), "/proc/array", both PCI lists, and device
// names as the probes hand them on. The first byte picks the parser.
#include "hardware/devices.h"
#include "hardware/pci.h"
#include "hardware/probes.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    HardwareDeviceList list;
    std::vector<PciProbeResult> results;
    std::string bad;
    static const PciProbeKind kinds[] = {PCI_NET, PCI_SCSI, PCI_VIDEO, PCI_SOUND};
    PciProbeKind kind = kinds[(data[0] >> 4) & 3];
    switch (data[0] & 0x0f) {
    case 0:
        parseScsiDevices(text, &list, &bad);
        break;
    case 1:
        parseIdeBootMessages(text, data[0] & 0x10, &list);
        break;
    case 2:
        parseDac960Messages(text, &list);
        break;
    case 3:
        parseCompaqArray(text, &list);
        break;
    case 4:
        parsePciDevices(text, kind, &results);
        break;
    case 5:
        parsePciText(text, kind, &results);
        break;
    default: {
        DeviceNumbers numbers;
        if (deviceNodeNumbers(text.c_str(), &numbers) && numbers.minor > 255)
            __builtin_trap();  // every node fits the kernel's 8-bit minors
        break;
    }
    }
    for (const HardwareDevice &device : list) {
        DeviceNumbers numbers;
        // RAID names become node paths: they must be ones the node rules know.
        if (device.name.find('/') != std::string::npos &&
            !deviceNodeNumbers(device.name.c_str(), &numbers))
            __builtin_trap();
    }
    for (const PciProbeResult &r : results)
        if (r.names.empty() || r.names.size() != r.modules.size())
            __builtin_trap();
    return 0;
}
