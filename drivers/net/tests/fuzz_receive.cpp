// Fuzz target: receive headers and ring contents in front of nsether. The
// input is a list of records (status, next page, count, current page after,
// data length, data) stored into the card model's ring one after another,
// each followed by the interrupt that makes the driver read them.
#include "sim/kernel.hpp"
#include "sim/net.hpp"
#include "sim/ns8390.hpp"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" {
int init_module_8390(void);
void cleanup_module_8390(void);
int init_module_ne(void);
void cleanup_module_ne(void);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    sim::Machine machine;
    sim::set_bug_handler([](const std::string &what) { std::abort(); });
    sim::Ns8390Card card;
    card.install();
    if (init_module_8390() != 0 || init_module_ne() != 0)
        std::abort();
    if (sim::netdev_open("eth0") != 0)
        std::abort();
    size_t at = 0;
    for (int records = 0; records < 16 && at + 7 <= size; records++) {
        uint8_t status = data[at], next = data[at + 1];
        uint16_t count = uint16_t(data[at + 2] | data[at + 3] << 8);
        uint8_t current = data[at + 4];
        size_t len = size_t(data[at + 5] | data[at + 6] << 8) % 2048;
        at += 7;
        len = std::min(len, size - at);
        card.store_raw(status, next, count, std::vector<uint8_t>(data + at, data + at + len), current);
        at += len;
        sim::run_jiffies(1);
    }
    sim::netdev_close("eth0");
    cleanup_module_ne();
    cleanup_module_8390();
    if (!sim::leftovers().empty())
        std::abort();
    return 0;
}
