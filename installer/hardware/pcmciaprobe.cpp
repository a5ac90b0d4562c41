// The PC Card controller probe. Bridges that emulate an i82365 are known by
// their "/proc/pci" text and need no port access; otherwise the legacy
// registers are asked, which takes the right to use those ports.
#include "hardware/pcmciaprobe.h"

#include "core/log.h"
#include "core/runstate.h"
#include "hardware/kerneltext.h"

#include "portio.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

// Finds out which PC Card controller the machine has and answers with its name or null. The steps
// go from harmless to intrusive: a text search for known bridges, then the identification register
// of the i82365, and last the TCIC test, which writes to registers. The first step that succeeds
// ends the probe. The register steps ask for port rights before they touch a port, and do all
// their access through the PortIo they are given, so the same code runs on real and simulated
// ports.
uint32_t i82365IndexPort = 0x3e0;

namespace {

// Only this much of the text is searched; a bridge listed further on is not found here and is left
// to the register probes.
const size_t pciTextLimit = 4096;

struct KnownBridge {
    const char *text;  // as "/proc/pci" shows it
    const char *name;
};

// The closing dot belongs to the match: "Device id=466." does not fit a longer id that merely
// begins with 466.
const KnownBridge knownBridges[] = {
    {"Cirrus Logic CL 6729", "Cirrus PD6729"},
    {"Vendor id=119b. Device id=1221.", "Omega Micro 82C092G"},
    {"Vendor id=1180. Device id=466.", "Ricoh RL5C466"},
    {"Vendor id=10b3. Device id=b106.", "SMC 34C90"},
    {"Vendor id=1013. Device id=1110.", "Cirrus PD6832"},
    {"Vendor id=104c. Device id=ac12.", "TI 1131"},
};

struct I82365Identification {
    uint8_t value;
    const char *name;  // null: accepted without a name of its own
};

const I82365Identification i82365Identifications[] = {
    {0x82, "i82365sl A step"}, {0x83, "i82365sl B step"}, {0x84, "VLSI 82C146"},
    {0x88, "IBM Clone"},       {0x89, "IBM Clone"},       {0x8a, "IBM Clone"},
    {0x8b, nullptr},           {0x8c, nullptr},
};

const I82365Identification *findIdentification(uint8_t value) {
    for (const I82365Identification &row : i82365Identifications)
        if (row.value == value)
            return &row;
    return nullptr;
}

// Port rights for `count` ports from `from` and for the delay port. Refused
// rights end the probe: without them its first port access would kill the
// installer.
bool askPortRights(qnportio::PortIo &ports, unsigned from, unsigned count) {
    if (ports.ioperm(from, count, 1) != 0 || ports.ioperm(portDelayPort, 1, 1) != 0) {
        logLine("no rights to the ports from 0x%x: %s", from, std::strerror(errno));
        return false;
    }
    return true;
}

void portDelay(qnportio::PortIo &ports) { ports.outb(0, static_cast<uint16_t>(portDelayPort)); }

uint8_t readI82365(qnportio::PortIo &ports, unsigned socket, unsigned reg) {
    uint16_t index = static_cast<uint16_t>(i82365IndexPort);
    // The index port selects the register and the next port carries its value. Each socket has 64
    // registers, so register 0 of socket 1 is index 64.
    ports.outb(static_cast<uint8_t>(socket * 64 + reg), index);
    portDelay(ports);
    uint8_t value = ports.inb(static_cast<uint16_t>(index + 1));
    portDelay(ports);
    return value;
}

bool knownBridgeInPciText() {
    std::string text;
    if (!readKernelFile("/proc/pci", &text))
        return false;
    text.resize(std::min(text.size(), pciTextLimit));
    for (const KnownBridge &bridge : knownBridges) {
        if (text.find(bridge.text) != std::string::npos) {
            logLine("pcmcia: found a %s bridge", bridge.name);
            return true;
        }
    }
    return false;
}

}  // namespace

qnportio::PortIo &pcmciaPorts() {
    return testing ? qnportio::portio_simulated() : qnportio::portio_selected();
}

const char *probeI82365(qnportio::PortIo &ports) {
    if (!askPortRights(ports, i82365IndexPort, 4))
        return nullptr;
    int sockets = 0;
    // Stops at the first socket without a known identification, so socket 1 is asked only when
    // socket 0 has answered.
    for (unsigned socket = 0; socket < 2; socket++) {
        uint8_t value = readI82365(ports, socket, 0);
        const I82365Identification *row = findIdentification(value);
        if (!row)
            break;
        logDebugLine("i82365 socket %u: 0x%02x %s", socket, value, row->name ? row->name : "");
        sockets++;
    }
    return sockets ? "i82365" : nullptr;
}

const char *probeTcic(qnportio::PortIo &ports, unsigned base) {
    if (!askPortRights(ports, base, 16))
        return nullptr;
    auto port = [base](unsigned offset) { return static_cast<uint16_t>(base + offset); };
    bool floating = false;
    // Reads the eight words at offsets 0 to 14. A port that nothing drives reads as all ones, so a
    // single 0xffff rules the controller out before anything is written to these ports.
    for (unsigned offset = 0; offset < 16; offset += 2)
        if (ports.inw(port(offset)) == 0xffff)
            floating = true;
    if (floating)
        return nullptr;

    ports.outw(0x80, port(6));
    ports.outw(0, port(6));

    // The old value is kept so that it can be put back if the register does not hold the zero, as
    // the ports may then belong to something else.
    uint16_t saved = ports.inw(port(2));
    ports.outw(0, port(2));
    if (ports.inw(port(2)) != 0) {
        ports.outw(saved, port(2));
        return nullptr;
    }
    // The second pattern has bits set in both bytes. A location that always reads zero passes the
    // first test but fails this one.
    ports.outw(0xc3a5, port(2));
    return ports.inw(port(2)) == 0xc3a5 ? "TCIC" : nullptr;
}

const char *probePcmciaController(qnportio::PortIo &ports) {
    if (knownBridgeInPciText())
        return "i82365";
    if (const char *answer = probeI82365(ports))
        return answer;
    return probeTcic(ports, tcicBasePort);
}

const char *probePcmciaController() { return probePcmciaController(pcmciaPorts()); }
