// The Ethernet drivers on their card models, for the tests and benchmarks
// that run either one the same way: apricnet on the 82596, nsether with the
// card driver ne on the NS8390 card. Each driver's entry points are those
// of its host build (init_module_<module name>).
#pragma once

#include "sim/i82596.hpp"
#include "sim/ns8390.hpp"
#include "sim/wire.hpp"

#include <cstdint>
#include <vector>

extern "C" {
int init_module_apricot(void);
void cleanup_module_apricot(void);
int init_module_8390(void);
void cleanup_module_8390(void);
int init_module_ne(void);
void cleanup_module_ne(void);
}

namespace cards {

// Another station on the segment.
const std::vector<uint8_t> kPeer = {0x52, 0x54, 0x00, 0xaa, 0xbb, 0xcc};

// An IP frame from the peer to dst, len bytes long.
inline sim::Wire::Frame frame_to(const std::vector<uint8_t> &dst, size_t len, uint8_t fill = 0x5a) {
    sim::Wire::Frame f = sim::ether_frame(dst, kPeer, 0x0800, {});
    f.resize(len, fill);
    return f;
}

struct Apricnet {
    sim::I82596 model;
    sim::Wire &wire() { return model.wire(); }
    int load() { return init_module_apricot(); }
    void unload() { cleanup_module_apricot(); }
};

struct Nsether {
    sim::Ns8390Card model;
    sim::Wire &wire() { return model.wire(); }
    int load() {
        int r = init_module_8390();
        return r ? r : init_module_ne();
    }
    void unload() {
        cleanup_module_ne();
        cleanup_module_8390();
    }
};

}  // namespace cards
