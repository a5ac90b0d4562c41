// Speed of the helpers' inner loops. A voice packet holds 128 ms of sound:
// coding it must take a tiny share of that, or talking and playing stall.
// Run: build/bench/helpers/helpers-bench (after building bin/test)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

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

// One exec of the built `test` on a plain file test against one of
// /bin/true: what a script pays for each condition. The two are taken in
// turn, so that the machine's other work weighs on both alike; the ratio
// is the counter "test/true" (aim: at most 1.3 in a Release build).
double spawnAndWait(const char *const *argv) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char *const *>(argv), environ) != 0)
        return 0;
    int status;
    waitpid(pid, &status, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ExecTestAgainstTrue(benchmark::State &state) {
    const char *test[] = {QN_TEST_PROGRAM, "-f", "/etc/passwd", nullptr};
    const char *truth[] = {"/bin/true", nullptr};
    double testSeconds = 0, trueSeconds = 0;
    for (auto _ : state) {
        testSeconds += spawnAndWait(test);
        trueSeconds += spawnAndWait(truth);
    }
    state.counters["test us"] = benchmark::Counter(testSeconds * 1e6 / state.iterations());
    state.counters["true us"] = benchmark::Counter(trueSeconds * 1e6 / state.iterations());
    state.counters["test/true"] = benchmark::Counter(trueSeconds > 0 ? testSeconds / trueSeconds : 0);
}
BENCHMARK(BM_ExecTestAgainstTrue)->Iterations(2000)->Unit(benchmark::kMillisecond);

}  // namespace
