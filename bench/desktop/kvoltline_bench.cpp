// The battery monitor's steady work: recolouring the cached icon on each
// redraw, and the watchdog's read of the interrupt counts every 2 s.
#include "kbattery.h"

#include <QImage>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>

namespace {

void chargeFill(benchmark::State &state) {
    const int side = static_cast<int>(state.range(0));
    QImage icon(side, side, QImage::Format_ARGB32);
    icon.fill(Qt::white);
    for (auto _ : state) {
        QImage copy = icon;
        benchmark::DoNotOptimize(fillCharge(copy, 57));
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(chargeFill)->Arg(16)->Arg(32)->Arg(64);

void interruptRead(benchmark::State &state) {
    // A machine with many processors and interrupt lines.
    std::string text = "     ";
    for (int cpu = 0; cpu < state.range(0); cpu++)
        text += "   CPU" + std::to_string(cpu);
    text += "\n";
    for (int line = 0; line < 64; line++) {
        text += std::to_string(line) + ":";
        for (int cpu = 0; cpu < state.range(0); cpu++)
            text += " 123456789";
        text += line == 1 ? "  IO-APIC  keyboard\n" : line == 12 ? "  IO-APIC  PS/2 Mouse\n" : "  IO-APIC  eth\n";
    }
    FILE *f = fmemopen(text.data(), text.size(), "r");
    for (auto _ : state) {
        std::rewind(f);
        benchmark::DoNotOptimize(readInterruptActivity(f).keyboard);
    }
    std::fclose(f);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(interruptRead)->Arg(2)->Arg(16);

} // namespace

BENCHMARK_MAIN();
