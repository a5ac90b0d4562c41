// Speed of the helpers' inner loops. A voice packet holds 128 ms of sound:
// coding it must take a tiny share of that, or talking and playing stall.
// Run: build/bench/helpers/helpers-bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "adpcm.h"
#include "evaluator.h"
#include "voice_packet.h"

namespace {

std::vector<int16_t> speechLike() {
    std::vector<int16_t> s(voicePacketSamples);
    for (int i = 0; i < voicePacketSamples; i++)
        s[size_t(i)] = int16_t(9000 * std::sin(i * 0.11) * std::sin(i * 0.013) + 700 * std::sin(i * 1.9));
    return s;
}

void BM_AdpcmEncodePacket(benchmark::State &state) {
    auto samples = speechLike();
    VoicePacket packet;
    for (auto _ : state) {
        AdpcmState coder;
        adpcmEncode(samples.data(), packet.data(), voicePacketSamples, &coder);
        benchmark::DoNotOptimize(packet);
    }
    state.SetItemsProcessed(state.iterations() * voicePacketSamples);
}
BENCHMARK(BM_AdpcmEncodePacket);

void BM_AdpcmDecodePacket(benchmark::State &state) {
    auto samples = speechLike();
    VoicePacket packet;
    AdpcmState enc;
    adpcmEncode(samples.data(), packet.data(), voicePacketSamples, &enc);
    for (auto _ : state) {
        AdpcmState coder;
        adpcmDecode(packet.data(), samples.data(), voicePacketSamples, &coder);
        benchmark::DoNotOptimize(samples);
    }
    state.SetItemsProcessed(state.iterations() * voicePacketSamples);
}
BENCHMARK(BM_AdpcmDecodePacket);

// A long "-a"/"-o" chain with nested groups, as generated scripts write them.
void BM_TestLongExpression(benchmark::State &state) {
    std::vector<std::string> words{"test"};
    for (int i = 0; i < state.range(0); i++) {
        if (i)
            words.push_back(i % 2 ? "-a" : "-o");
        for (const char *w : {"(", "abc", "=", "abc", "-a", "12", "-lt", "13", ")"})
            words.push_back(w);
    }
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(&w[0]);
    argv.push_back(nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(run_test(int(words.size()), argv.data()).status);
    state.SetItemsProcessed(state.iterations() * int64_t(words.size()));
}
BENCHMARK(BM_TestLongExpression)->Arg(10)->Arg(1000);

}  // namespace
