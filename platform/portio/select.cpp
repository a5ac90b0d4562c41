// Which ports a program uses: the machine's, a served simulated space, or a
// simulated space of its own described by the setting.
#include "portio.h"

#include "setting.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qnportio {

namespace {

// What a program gets for a setting it cannot use: every call fails, and no
// port is ever reached.
class FailingPorts : public PortIo {
public:
    int ioperm(unsigned long, unsigned long, int) override { return fail(); }
    uint8_t inb(uint16_t) override { return 0xFF; }
    uint16_t inw(uint16_t) override { return 0xFFFF; }
    void outb(uint8_t, uint16_t) override {}
    void outw(uint16_t, uint16_t) override {}
    int open(const char *, int) override { return fail(); }
    int close(int) override { return fail(); }
    void usleep(unsigned long) override {}

private:
    static int fail() {
        errno = EIO;
        return -1;
    }
};

// Keeps what the choices made for the rest of the program's life.
template <typename T>
T &keep(std::unique_ptr<T> made) {
    static std::vector<std::unique_ptr<PortIo>> kept;
    T &ref = *made;
    kept.push_back(std::move(made));
    return ref;
}

// A described space; a bad description fails every call after one line on
// standard error.
PortIo &describedSpace(const std::string &setting) {
    std::string error;
    std::unique_ptr<SimPortSpace> made = portio_space_from_setting(setting, &error);
    if (!made) {
        std::fprintf(stderr, "portio: port space setting \"%s\": %s\n", setting.c_str(),
                     error.c_str());
        static FailingPorts failing;
        return failing;
    }
    SimPortSpace &space = keep(std::move(made));
    if (const char *record = std::getenv(PORTIO_RECORD_VARIABLE)) {
        if (*record && !space.record_to(record))
            std::fprintf(stderr, "portio: cannot record the port accesses in %s: %s\n", record,
                         std::strerror(errno));
    }
    return space;
}

PortIo &choose(bool simulatedOnly) {
    const char *sim = std::getenv(PORTIO_SIM_VARIABLE);
    if (!sim)
        return simulatedOnly ? describedSpace("nothing") : portio_host();
    if (std::strchr(sim, '/'))
        return keep(portio_connect(sim));
    return describedSpace(sim);
}

}  // namespace

PortIo &portio_selected() {
    static PortIo &chosen = choose(false);
    return chosen;
}

PortIo &portio_simulated() {
    static PortIo &chosen = choose(true);
    return chosen;
}

}  // namespace qnportio
