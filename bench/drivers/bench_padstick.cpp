// Host and virtual time of padstick's packet reads on the gameport model:
// each poll of an Assasin 3D with an analog joystick behind it clocks 29
// symbols out of the pad, one port access (a bus cycle) at a time.
#include "sim/gameport.hpp"
#include "sim/joystick.hpp"
#include "sim/kernel.hpp"

#include <benchmark/benchmark.h>

extern "C" {
int init_module_padstick(void);
void cleanup_module_padstick(void);
}

namespace {

void BM_Poll(benchmark::State &state) {
    sim::Machine machine;
    sim::Gameport port;
    port.install();
    sim::GamePad pad;
    pad.analog = {100, 120, 80, 90};
    port.plug(pad);
    if (init_module_padstick() != 0) {
        state.SkipWithError("no pad found");
        return;
    }
    int number = sim::js_devices()[0].number;
    uint64_t start = sim::now_us();
    size_t polls = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sim::js_poll(number).result);
        polls++;
    }
    state.counters["virtual_us_per_poll"] = benchmark::Counter(double(sim::now_us() - start) / double(polls));
    cleanup_module_padstick();
}
BENCHMARK(BM_Poll)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
