// The PC Card controller probe: known PCI bridges in "/proc/pci", then the
// Intel 82365 and Databook TCIC registers on the ISA ports.
#pragma once

#include <cstdint>

namespace qnportio {
class PortIo;
}

// The i82365's index port (its data port follows it).
extern uint32_t i82365IndexPort;
// Where the TCIC is looked for.
constexpr unsigned tcicBasePort = 0x240;
// Written after every i82365 port access, as a delay.
constexpr unsigned portDelayPort = 0x80;

// "i82365", "TCIC" or null, on the ports of this run: in test mode always a
// simulated space (empty unless QN_PORTIO_SIM names one), never the
// machine's.
const char *probePcmciaController();
const char *probePcmciaController(qnportio::PortIo &ports);
// "i82365" or null.
const char *probeI82365(qnportio::PortIo &ports);
// "TCIC" or null.
const char *probeTcic(qnportio::PortIo &ports, unsigned base);

// The ports the probe uses in this run.
qnportio::PortIo &pcmciaPorts();
