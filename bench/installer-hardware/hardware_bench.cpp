// Speed of the hardware component's parsers on lists far larger than any
// 1999 machine had: probing runs before every driver question, on a slow
// machine from a RAM disk, and must never be what the user waits for.
// Run: build/bench/installer-hardware/installer-hardware-bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "hardware/devices.h"
#include "hardware/modlist.h"
#include "hardware/pci.h"
#include "hardware/probes.h"

namespace {

// A "/proc/bus/pci/devices" of `n` devices in the kernel's long-line layout.
std::string pciDevices(int n) {
    static const char *ids[] = {"80867190", "10ec8139", "10b79050", "90046078", "10110004"};
    std::string text;
    for (int i = 0; i < n; i++) {
        char line[512];
        std::snprintf(line, sizeof line,
                      "%04x\t%s\t%x\t        e0000008\t               0\t               0\t"
                      "               0\t               0\t               0\t               0\t"
                      "               0\t         4000000\t               0\t               0\t"
                      "               0\t               0\t               0\t               0\t"
                      "\tdriver\n",
                      i * 8, ids[i % 5], i % 16);
        text += line;
    }
    return text;
}

void BM_PciDeviceList(benchmark::State &state) {
    std::string text = pciDevices(int(state.range(0)));
    for (auto _ : state) {
        std::vector<PciProbeResult> results;
        parsePciDevices(text, PCI_VIDEO, &results);  // the largest table
        benchmark::DoNotOptimize(results);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PciDeviceList)->Arg(32)->Arg(256);

void BM_PciTextList(benchmark::State &state) {
    std::string text = "PCI devices found:\n";
    for (int i = 0; i < state.range(0); i++)
        text += "  Bus  0, device  " + std::to_string(i) +
                ", function  0:\n    VGA compatible controller: S3 Inc. ViRGE/DX or /GX (rev 1).\n"
                "      Medium devsel.  IRQ 11.  Master Capable.  Latency=32.\n";
    for (auto _ : state) {
        std::vector<PciProbeResult> results;
        parsePciText(text, PCI_VIDEO, &results);
        benchmark::DoNotOptimize(results);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PciTextList)->Arg(32)->Arg(256);

void BM_ScsiList(benchmark::State &state) {
    std::string text = "Attached devices: \n";
    for (int i = 0; i < state.range(0); i++)
        text += "Host: scsi0 Channel: 00 Id: " + std::to_string(i % 16) +
                " Lun: 00\n  Vendor: SEAGATE  Model: ST39173N         Rev: 6244\n"
                "  Type:   Direct-Access                    ANSI SCSI revision: 02\n";
    for (auto _ : state) {
        HardwareDeviceList list;
        std::string bad;
        parseScsiDevices(text, &list, &bad);
        benchmark::DoNotOptimize(list);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ScsiList)->Arg(64)->Arg(128);

void BM_DeviceNames(benchmark::State &state) {
    const char *names[] = {"hda5", "sddx15", "rd/c0d31p7", "ida/c7d15p15", "ram12", "scd1", "xyz"};
    for (auto _ : state) {
        for (const char *name : names) {
            DeviceNumbers n;
            benchmark::DoNotOptimize(deviceNodeNumbers(name, &n));
        }
    }
    state.SetItemsProcessed(state.iterations() * 7);
}
BENCHMARK(BM_DeviceNames);

void BM_ModuleConfigRead(benchmark::State &state) {
    std::string text;
    for (int i = 0; i < state.range(0); i++)
        text += "alias eth" + std::to_string(i) + " mod" + std::to_string(i) + "\noptions mod" +
                std::to_string(i) + " io=0x300 irq=5\n";
    for (auto _ : state) {
        ModuleList modules = nullptr;
        readModulesFromConfig(text, &modules);
        markModulesInConfig(text, &modules);
        freeModuleList(&modules);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ModuleConfigRead)->Arg(16)->Arg(128);

}  // namespace
