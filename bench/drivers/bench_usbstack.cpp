// Host time of simulated USB work: bringing up the stack with a hub, a
// keyboard and a mouse, and one second of virtual time with both polled.
#include "sim/kernel.hpp"
#include "sim/ohci.hpp"
#include "sim/usb.hpp"

#include <benchmark/benchmark.h>

extern "C" {
#include <linux22/sched.h>
int init_module(void);
void cleanup_module(void);
}

namespace {

struct Rig {
    sim::Machine machine;
    sim::OhciController hc;
    sim::UsbHub hub{4};
    sim::BootKeyboard kb;
    sim::BootMouse mouse;
    Rig() {
        hc.install();
        hub.attach(1, &kb);
        hub.attach(2, &mouse);
        hc.attach(1, &hub);
        init_module();
        sim::run_jiffies(600);
    }
    ~Rig() {
        task_struct *t = sim::find_task("root-hub");
        int pid = t ? t->pid : -1;
        sim::kill(pid, SIGINT);
        sim::run_until([&] { return !sim::task_alive(pid); }, 500);
        cleanup_module();
    }
};

void BM_EnumerateHubKeyboardMouse(benchmark::State &state) {
    for (auto _ : state) {
        Rig rig;
        benchmark::DoNotOptimize(rig.kb.address());
    }
}
BENCHMARK(BM_EnumerateHubKeyboardMouse)->Unit(benchmark::kMillisecond);

void BM_OneSecondOfPolling(benchmark::State &state) {
    Rig rig;
    for (auto _ : state) {
        for (int i = 0; i < 10; i++) {
            rig.mouse.move(0, 1, 1);
            rig.kb.keys(0, {uint8_t(4 + i % 20)});
            sim::run_jiffies(10);
        }
    }
    state.counters["frames"] = benchmark::Counter(double(rig.hc.frame()));
}
BENCHMARK(BM_OneSecondOfPolling)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
