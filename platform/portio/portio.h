// x86 port access behind one interface: ioperm, 8- and 16-bit in and out,
// the opening of a port's device file and the short pauses between register
// steps. The host implementation makes the real calls; tests use a
// simulated port space (sim/) that records every access on a virtual clock.
//
// A built program reaches its ports through portio_selected(): with the
// environment variable QN_PORTIO_SIM naming a Unix socket (a path: it holds
// a "/"), every call goes to the simulated space a test serves there; with
// any other value the variable describes a simulated space of the program's
// own (models/setting.h: "i82365:0x83", "tcic", "nothing", "garbage",
// "refused"...), whose accesses are appended to the file QN_PORTIO_RECORD
// names, when it is set. Either way no call reaches the machine's ports,
// also when the socket cannot be reached or the description is bad (the
// calls then fail). Without the variable, the ports are the machine's own.
// portio_simulated() is the same choice for a run that must never touch
// the machine (an installer's test mode): without the variable it is an
// empty simulated space.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qnportio {

class PortIo {
public:
    virtual ~PortIo() = default;

    // ioperm(2): 0, or -1 with errno set.
    virtual int ioperm(unsigned long from, unsigned long count, int turn_on) = 0;
    virtual uint8_t inb(uint16_t port) = 0;
    virtual uint16_t inw(uint16_t port) = 0;
    // Value first, as the system's outb and outw take it.
    virtual void outb(uint8_t value, uint16_t port) = 0;
    virtual void outw(uint16_t value, uint16_t port) = 0;

    // The device file of a port, as open(2) and close(2).
    virtual int open(const char *path, int flags) = 0;
    virtual int close(int fd) = 0;

    // A pause between register steps, in microseconds.
    virtual void usleep(unsigned long microseconds) = 0;
};

// The machine's own ports (needs ioperm rights, so the superuser).
PortIo &portio_host();

// The environment variable that points a program at a simulated space.
constexpr const char PORTIO_SIM_VARIABLE[] = "QN_PORTIO_SIM";

// The file a described space records its accesses in.
constexpr const char PORTIO_RECORD_VARIABLE[] = "QN_PORTIO_RECORD";

// The ports this program uses, chosen once by PORTIO_SIM_VARIABLE.
PortIo &portio_selected();
// The same, but never the machine's ports: without the variable an empty
// simulated space.
PortIo &portio_simulated();

// A client of the simulated space served on `socket_path` (what
// portio_selected() uses when the variable is set). It connects at its first
// call; when the space cannot be reached every call fails with EIO and reads
// give all ones.
std::unique_ptr<PortIo> portio_connect(const std::string &socket_path);

}  // namespace qnportio
