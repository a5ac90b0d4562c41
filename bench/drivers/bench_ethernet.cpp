// Host time of simulated Ethernet traffic through one driver on its card
// model, and the frames that pass per second of virtual time: full-size
// frames sent through the layer's queue until the wire has them all, and
// frames arriving from the wire at line rate. Built once
// per driver (BENCH_DRIVER_APRICNET or BENCH_DRIVER_NSETHER).
#include "cards.hpp"
#include "sim/kernel.hpp"
#include "sim/net.hpp"

#include <benchmark/benchmark.h>

extern "C" {
#include <linux22/sched.h>
}

#if defined(BENCH_DRIVER_APRICNET)
using Card = cards::Apricnet;
#else
using Card = cards::Nsether;
#endif

namespace {

constexpr int kBurst = 64;

struct Rig {
    sim::Machine machine;
    Card card;
    std::vector<uint8_t> mac;
    Rig() {
        card.model.install();
        card.load();
        sim::netdev_open("eth0");
        sim::run_jiffies(1);
        device *d = sim::netdev("eth0");
        mac.assign(d->dev_addr, d->dev_addr + 6);
    }
    ~Rig() {
        sim::netdev_close("eth0");
        card.unload();
    }
};

void report(benchmark::State &state, size_t frames, uint64_t virtual_us) {
    state.counters["frames"] = benchmark::Counter(double(frames));
    state.counters["frames_per_virtual_s"] =
        benchmark::Counter(virtual_us ? double(frames) * 1e6 / double(virtual_us) : 0.0);
}

void BM_Transmit(benchmark::State &state) {
    Rig rig;
    sim::Frame f = sim::ether_frame({0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, rig.mac, 0x88b5, {});
    f.resize(size_t(state.range(0)), 0x5a);
    size_t frames = 0;
    uint64_t virtual_us = 0;
    for (auto _ : state) {
        rig.card.wire().clear_sent();
        uint64_t start = sim::now_us();
        for (int i = 0; i < kBurst; i++)
            while (!sim::netdev_send("eth0", f))
                sim::run_jiffies(1);
        sim::run_until([&] { return rig.card.wire().sent().size() >= kBurst; }, 1000);
        virtual_us += sim::now_us() - start;
        frames += rig.card.wire().sent().size();
    }
    report(state, frames, virtual_us);
}
BENCHMARK(BM_Transmit)->Arg(60)->Arg(1514)->Unit(benchmark::kMillisecond);

void BM_Receive(benchmark::State &state) {
    Rig rig;
    sim::Frame f = sim::ether_frame(rig.mac, {0x52, 0x54, 0, 1, 2, 3}, 0x88b5, {});
    f.resize(size_t(state.range(0)), 0xa5);
    // Frames arrive back to back at 10 Mbit/s (preamble, check sequence and
    // gap included); whatever the driver does not keep up with is lost.
    unsigned long gap_us = (f.size() + 8 + 4 + 12) * 8 / 10;
    const auto &rx = sim::received_frames("eth0");
    size_t frames = 0, lost = 0;
    uint64_t virtual_us = 0;
    for (auto _ : state) {
        size_t before = rx.size();
        uint64_t start = sim::now_us();
        for (int i = 0; i < kBurst; i++) {
            rig.card.wire().feed(f);
            udelay(gap_us);
        }
        sim::run_until([&] { return rx.size() >= before + kBurst; }, 2);
        virtual_us += sim::now_us() - start;
        frames += rx.size() - before;
        lost += kBurst - (rx.size() - before);
    }
    report(state, frames, virtual_us);
    state.counters["lost"] = benchmark::Counter(double(lost));
}
BENCHMARK(BM_Receive)->Arg(60)->Arg(1514)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
