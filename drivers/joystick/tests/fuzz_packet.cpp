// Fuzz target: what a pad on the gameport sends. The input's first byte is
// the pad id the pad answers the probe with, the second and third the
// analog option word; the rest are symbols of the packets it sends to the
// polls that follow (a packet per 40 bytes).
#include "sim/gameport.hpp"
#include "sim/joystick.hpp"
#include "sim/kernel.hpp"

#include <cstdlib>
#include <vector>

extern "C" {
int init_module_padstick(void);
void cleanup_module_padstick(void);
extern int js_as[27];
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3)
        return 0;
    sim::Machine machine;
    sim::set_bug_handler([](const std::string &) { std::abort(); });
    sim::Gameport port;
    port.install();
    sim::GamePad pad;
    pad.id = 1 + data[0] % 4;
    pad.analog = {data[1], data[2], 120, 130};
    port.plug(pad);
    for (int i = 0; i < 27; i++)
        js_as[i] = i % 3 == 0 ? -1 : 0;
    js_as[0] = 0x201;
    js_as[1] = data[1] | data[2] << 8;
    if (init_module_padstick() != 0)
        return 0;
    for (size_t at = 3; at < size; at += 40) {
        std::vector<uint8_t> symbols(data + at, data + std::min(size, at + 40));
        for (auto &s : symbols)
            s &= 7;
        port.set_raw_packet(symbols);
        for (auto &d : sim::js_devices())
            sim::js_poll(d.number);
    }
    cleanup_module_padstick();
    if (!sim::leftovers().empty())
        std::abort();
    return 0;
}
