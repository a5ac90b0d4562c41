// The PCI probe: which known cards the kernel lists, and the modules (or X
// servers) that drive them.
#pragma once

#include <string>
#include <vector>

enum PciProbeKind {
    PCI_NET = 0,
    PCI_SCSI = 1,
    PCI_VIDEO = 2,
    PCI_SOUND = 4,
};

struct PciDeviceId {
    unsigned short vendor;
    unsigned short device;
    const char *name;
    const char *module;  // for video: "Server:...", "Card:..." or "UNKNOWN"
};

extern const PciDeviceId pciScsiTable[];
extern const int pciScsiTableCount;
extern const PciDeviceId pciNetTable[];
extern const int pciNetTableCount;
extern const PciDeviceId pciVideoTable[];
extern const int pciVideoTableCount;
extern const PciDeviceId pciSoundTable[];
extern const int pciSoundTableCount;

// One device found, with its candidate rows in table order.
struct PciProbeResult {
    PciProbeKind kind;
    std::vector<std::string> names;
    std::vector<std::string> modules;
};

// The number of results, or -1 when neither "/proc/bus/pci/devices" nor
// "/proc/pci" can be opened.
int probePci(PciProbeKind kind, std::vector<PciProbeResult> *results);
int probePciText(PciProbeKind kind, std::vector<PciProbeResult> *results);

// The parsers behind them, for texts already read.
void parsePciDevices(const std::string &text, PciProbeKind kind,
                     std::vector<PciProbeResult> *results);
void parsePciText(const std::string &text, PciProbeKind kind,
                  std::vector<PciProbeResult> *results);

// The table of a kind, or null (with *count 0) for kinds without one.
const PciDeviceId *pciTableFor(PciProbeKind kind, int *count);
