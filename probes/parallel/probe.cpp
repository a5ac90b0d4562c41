// lptsniff's probe of one port: the port's name and base, its device file
// and port rights, the Device ID read, and the ID's pairs as Hwsift fields.
#include "lptsniff.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <string>

namespace {

struct PortName {
    const char *path;
    uint16_t base;
};

const PortName PORT_NAMES[] = {
    {"/dev/lp0", 0x3BC},
    {"/dev/lp1", 0x378},
    {"/dev/lp2", 0x278},
};

// Only this much of the path names the port ("/dev/lp0x" is "/dev/lp0").
constexpr size_t PATH_CHARS = 8;
constexpr unsigned long PORT_RANGE = 8;

}  // namespace

int parse_device_id(Hwsift *record, const unsigned char *bytes, size_t stored) {
    size_t at = ID_LENGTH_BYTES;
    while (at < stored) {
        const char *rest = reinterpret_cast<const char *>(bytes) + at;
        size_t left = stored - at;
        const char *colon = static_cast<const char *>(std::memchr(rest, ':', left));
        if (!colon)
            return -1;
        std::string key(rest, static_cast<size_t>(colon - rest));
        const char *value = colon + 1;
        const char *semicolon =
            static_cast<const char *>(std::memchr(value, ';', left - static_cast<size_t>(value - rest)));
        if (!semicolon)
            return hwsift_add_field(record, key, std::nullopt);
        if (hwsift_add_field(record, key, std::string(value, semicolon)) != 0)
            return -1;
        at += static_cast<size_t>(semicolon - rest) + 1;
    }
    return 0;
}

int probe_parallel_port(Hwsift **record, qnportio::PortIo &io, const char *path) {
    *record = nullptr;
    std::string name(path, strnlen(path, PATH_CHARS));
    const PortName *known = nullptr;
    for (const PortName &p : PORT_NAMES)
        if (name == p.path)
            known = &p;
    if (!known)
        return -1;

    int fd = io.open(name.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0)
        return -1;
    // Without the rights the first register access would kill the program.
    if (io.ioperm(known->base, PORT_RANGE, 1) != 0) {
        io.close(fd);
        return -1;
    }
    // The device file stays open: the program ends right after the probe.
    struct Rights {
        qnportio::PortIo &io;
        uint16_t base;
        ~Rights() { io.ioperm(base, PORT_RANGE, 0); }
    } rights{io, known->base};

    ParallelPort port{io, known->base};
    if (negotiate_1284(port, REQUEST_DEVICE_ID) == 0)
        return -1;
    unsigned char id[DEVICE_ID_MAX];
    size_t count = read_nibbles(port, id, sizeof id);

    HwsiftPtr found(hwsift_new());
    if (!found || hwsift_set_flags(found.get(), HWSIFT_GENERIC_PNP) != 0 ||
        hwsift_add_field(found.get(), "LINUX DEVICE", name.c_str()) != 0 ||
        hwsift_add_field(found.get(), "BUS", "PARALLEL") != 0) {
        io.close(fd);
        return -1;
    }
    if (parse_device_id(found.get(), id, std::min(count, sizeof id)) != 0)
        return -1;
    *record = found.release();
    return 0;
}
