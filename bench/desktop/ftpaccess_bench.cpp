// Reading and writing large access files: a site with thousands of classes,
// limits, rules and upload directories should load and save at once.
#include "ftpaccess.h"

#include <benchmark/benchmark.h>
#include <sstream>

namespace {

std::string bigFile(int n) {
    std::string t;
    for (int i = 0; i < n; i++) {
        std::string c = "c" + std::to_string(i);
        t += "limit " + c + " 20 Mo0800-1200|Fr1300-1700 /etc/msg\n";
        t += "class " + c + " real,guest 10.0." + std::to_string(i % 256) + ".*\n";
        t += "message /m" + std::to_string(i) + " CWD=/pub/" + c + "/ " + c + "\n";
        if (i < ftpaccess::maxUploads)
            t += "upload /home/ftp /in/" + c + " yes ftp daemon 0640 dirs 0750\n";
    }
    return t;
}

void readFile(benchmark::State &state) {
    const std::string text = bigFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ftpaccess m;
        m.loadText(text);
        benchmark::DoNotOptimize(m.numClasses);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(readFile)->Arg(100)->Arg(1000)->Arg(5000);

// One class with many limits: each limit line joins the end of its chain.
void readLimits(benchmark::State &state) {
    std::string text = "class busy real *\n";
    for (int i = 0; i < state.range(0); i++)
        text += "limit busy " + std::to_string(i) + " Mo0800-1200 /etc/msg\n";
    for (auto _ : state) {
        ftpaccess m;
        m.loadText(text);
        benchmark::DoNotOptimize(m.classList.front()->limitHead);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(readLimits)->Arg(1000)->Arg(5000);

void writeFile(benchmark::State &state) {
    ftpaccess m;
    m.loadText(bigFile(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        std::ostringstream out;
        m.write(out);
        benchmark::DoNotOptimize(out.str().size());
    }
}
BENCHMARK(writeFile)->Arg(100)->Arg(1000)->Arg(5000);

} // namespace

BENCHMARK_MAIN();
