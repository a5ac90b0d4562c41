// The simulated machine inside the i386 kernel process: the kernel layer of
// platform/linux22 with its one CPU, the hardware placed on it (an OHCI
// controller with USB devices, NE-style NS8390 cards, 82596 boards,
// gameports with pads), and the control requests that place and work that
// hardware, advance virtual time and list what the kernel holds.
//
// Virtual time moves only inside requests: by `advance`, and when a module's
// own start or stop routine waits. Between requests nothing runs, so every
// run of the same requests gives the same kernel log.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace simkernel {

// What the kernel layer exports under the names of platform/linux22/ksymtab.txt.
struct LayerExport {
    const char *name;
    const char *crc;  // 8 lower-case hexadecimal digits
    const volatile void *address;
};
const std::vector<LayerExport> &layerExports();

class Machine {
public:
    // Boots the layer with the calling thread as its first task ("insmod",
    // pid 1) and lets one second of virtual time pass, as after a boot.
    Machine();
    ~Machine();
    Machine(const Machine &) = delete;
    Machine &operator=(const Machine &) = delete;

    // Carries out one control request (a command and its words). False with
    // `output` holding the reason when the request is refused; a refused
    // request changes nothing.
    bool control(const std::vector<std::string> &words, std::string *output);

    // After every request: kernel threads woken by it run to their next
    // sleep at the same virtual instant, and the log reaches the file.
    void settle();

    // From now on every network device the kernel registers also appears
    // under its name in this process's network namespace (one end of a veth
    // pair), and goes when the kernel unregisters it, so that programs that
    // look for interfaces (the installer's Ethernet check) see what the
    // simulated kernel has. False with `why` in the machine's own namespace:
    // only a namespace a test made may be changed.
    bool mirrorNetdevs(std::string *why);

    // The layer's list of what is still allocated or registered, each line
    // naming the module whose code it points at where it points at one.
    std::vector<std::string> leftovers() const;

private:
    struct State;
    State *state_;
};

// Moves the complete lines of the layer's log into the kernel log file.
void flushLayerLog();

}  // namespace simkernel
