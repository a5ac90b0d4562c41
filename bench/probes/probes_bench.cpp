// Benchmarks of serprobe's parser, the Hwsift text, and whole probes of
// simulated devices. "probe_ms" is the protocol time the probe takes on the
// device (what a user waits for at 1200 baud), measured on the virtual clock.
#include "pnp_fixtures.h"
#include "serprobe.h"
#include "sim_devices.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// Times the parser alone: the text is built once, with a line end before the ID as extra input,
// and one record is reused for all passes. The argument, 0 or 1, sets the second parameter of
// pnpId.
void BM_ParsePnpId(benchmark::State &state) {
    std::string text = "\r\n" + pnpfix::pnpId(pnpfix::MODEM_FIELDS, state.range(0) != 0, true);
    PnpIdRecord id;
    for (auto _ : state)
        benchmark::DoNotOptimize(parse_pnp_id(text.data(), text.size(), id));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParsePnpId)->Arg(0)->Arg(1);

void BM_FormatRecord(benchmark::State &state) {
    PnpIdRecord id;
    std::string text = pnpfix::pnpId(pnpfix::MODEM_FIELDS, false, true);
    parse_pnp_id(text.data(), text.size(), id);
    HwsiftPtr record(pnp_id_to_hwsift(id));
    hwsift_add_field(record.get(), "LINUX DEVICE", "/dev/ttyS0");
    hwsift_add_field(record.get(), "BUS", "SERIAL");
    for (auto _ : state) {
        // A new string for each pass, so the cost of growing it is part of the figure.
        std::string out;
        hwsift_format(record.get(), out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_FormatRecord);

// Runs serprobe's whole main function against a new device and line in each pass, so no state
// carries over; building them is timed too. The make argument returns an owning pointer to the
// device.
template <class MakeDevice>
void probeDevice(benchmark::State &state, MakeDevice make) {
    long long probe_ms = 0;
    FILE *null = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        // Declared before the line that refers to it, so it is destroyed after the line.
        auto device = make();
        SimSerialLine line(*device);
        std::string port = line.port_path();
        char name[] = "serprobe";
        char *argv[] = {name, port.data(), nullptr};
        benchmark::DoNotOptimize(serprobe_main(2, argv, line, null, null));
        // Overwritten in each pass: the counter reports the last probe's time, not a sum or a
        // mean.
        probe_ms = line.now();
    }
    std::fclose(null);
    state.counters["probe_ms"] = static_cast<double>(probe_ms);
}

void BM_ProbePnpMouse(benchmark::State &state) {
    probeDevice(state, [] { return std::make_unique<SimPnpDevice>(pnpfix::pnpId(pnpfix::MOUSE_FIELDS, false, false)); });
}
BENCHMARK(BM_ProbePnpMouse)->Unit(benchmark::kMillisecond);

void BM_ProbeAti9Modem(benchmark::State &state) {
    probeDevice(state, [] { return std::make_unique<SimModem>(pnpfix::pnpId(pnpfix::ATI9_FIELDS, false, true)); });
}
BENCHMARK(BM_ProbeAti9Modem)->Unit(benchmark::kMillisecond);

// The plain base device, given no ID text, shows what a probe costs when there is no ID to read.
void BM_ProbeSilentPort(benchmark::State &state) {
    probeDevice(state, [] { return std::make_unique<SimDevice>(); });
}
BENCHMARK(BM_ProbeSilentPort)->Unit(benchmark::kMillisecond);

}  // namespace
