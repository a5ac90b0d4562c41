// squeezefd against the bzip2 program on the same data: compressing and
// decompressing a file of mixed text and binary, through the layer and
// through `bzip2 -c` / `bzip2 -dc`. The program's figures include its start;
// all are wall-clock times, the program running as a child.
#include "fd_standin.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>

namespace {

// A scratch directory, removed when the benchmark ends.
struct Scratch {
    // The template in /tmp with its suffix filled in, free of spaces and shell characters, so the
    // benchmarks can paste it into commands unquoted.
    std::string path;
    Scratch()
    {
        // A writable array rather than a literal, because mkdtemp puts the chosen name in place of
        // the X's.
        char name[] = "/tmp/squeezefd-bench.XXXXXX";
        if (!mkdtemp(name))
            abort();
        path = name;
    }
    ~Scratch()
    {
        if (system(("rm -rf " + path).c_str()) != 0)
            fprintf(stderr, "could not remove %s\n", path.c_str());
    }
};

const std::string &workDir()
{
    // Made on the first call and destroyed at normal exit, so all the benchmarks share one
    // directory and overwrite each other's plain and in.bz2.
    static Scratch scratch;
    return scratch.path;
}

// Half package-list text, half random bytes: neither best nor worst case.
const std::string &sample(size_t size)
{
    // Keeps one size at a time: asking for another rebuilds the string behind references handed
    // out earlier. The fixed seed gives the same bytes in each run, so figures stay comparable.
    static std::string data;
    if (data.size() != size) {
        data.clear();
        std::mt19937 gen(1);
        for (int i = 0; data.size() < size / 2; i++)
            data += "qnpackage-" + std::to_string(i) + "-1.0-1.noarch.rpm Quenrith package\n";
        while (data.size() < size)
            data += static_cast<char>(gen());
        // Cuts the excess when one line of text is already longer than the whole sample, as with a
        // size of 10.
        data.resize(size);
    }
    return data;
}

void writeFile(const std::string &path, const std::string &data)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f || fwrite(data.data(), 1, data.size(), f) != data.size())
        abort();
    fclose(f);
}

// Goes through the shell, which the redirections in the commands need; a non-zero status ends the
// whole benchmark program.
void run(const std::string &command)
{
    if (system(command.c_str()) != 0)
        abort();
}

void BM_LayerCompress(benchmark::State &state)
{
    const std::string &data = sample(static_cast<size_t>(state.range(0)));
    std::string out = workDir() + "/layer.bz2";
    for (auto _ : state) {
        FD_t fd = bzdOpen(out.c_str(), "w9");
        // The close is timed and checked with the write, since a bzip2 stream is completed only
        // when it is closed.
        if (!fd || bzdWrite(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()) || bzdClose(fd) != 0)
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_ProgramCompress(benchmark::State &state)
{
    writeFile(workDir() + "/plain", sample(static_cast<size_t>(state.range(0))));
    for (auto _ : state)
        run("bzip2 -9 -c " + workDir() + "/plain > " + workDir() + "/program.bz2");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_LayerDecompress(benchmark::State &state)
{
    writeFile(workDir() + "/plain", sample(static_cast<size_t>(state.range(0))));
    // The program makes the input here and in BM_ProgramDecompress, so both decompress the same
    // data.
    run("bzip2 -9 -c " + workDir() + "/plain > " + workDir() + "/in.bz2");
    std::string buffer(64 * 1024, '\0');
    for (auto _ : state) {
        FD_t fd = bzdOpen((workDir() + "/in.bz2").c_str(), "r");
        size_t total = 0;
        ssize_t n;
        // Zero or a negative count ends the loop; the comparison of total with the sample size
        // below then catches a stream that stopped early.
        while (fd && (n = bzdRead(fd, &buffer[0], buffer.size())) > 0)
            total += static_cast<size_t>(n);
        if (!fd || bzdClose(fd) != 0 || total != static_cast<size_t>(state.range(0)))
            state.SkipWithError("read failed");
    }
    // Counts plain bytes, not compressed ones, as the other three do, so the rates can be
    // compared.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_ProgramDecompress(benchmark::State &state)
{
    writeFile(workDir() + "/plain", sample(static_cast<size_t>(state.range(0))));
    run("bzip2 -9 -c " + workDir() + "/plain > " + workDir() + "/in.bz2");
    for (auto _ : state)
        run("bzip2 -dc " + workDir() + "/in.bz2 > /dev/null");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

} // namespace

// Sizes are 1 MiB and 8 MiB. Without UseRealTime the rates would rest on this process's CPU time,
// which leaves out the bzip2 child.
BENCHMARK(BM_LayerCompress)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProgramCompress)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LayerDecompress)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProgramDecompress)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
