// How fast the loader's linker is on large modules: reading an object with
// thousands of symbols and relocations, linking it at a kernel address, the
// symbol table with either name routine, whole runs of `insmod -n` (the
// install program against a simulated kernel, CPU time of the process), and
// the same run next to the system linker linking that object into a program.
//
// Targets: each cost grows with the input and no faster: ten times the
// functions or names take at most eleven times the time (readAndLink and
// symbolTable from 1000 to 10000, insmodNoKernel from 10000 to 100000);
// insmodAgainstLd's ratio (our insmod's CPU time over `ld -m elf_i386`'s on
// a 1 MB object with 30000 relocations) at most 1.0; names an object brings
// to slow the symbol table down (craftedNames, insmodCraftedNames: names
// made to share one hash under an unkeyed hash of the index's shape, and
// names one key apart from their version suffixes) cost at most twice what
// ordinary names of the same count cost, and grow as they do (kind 1 next
// to 0, 3 next to 2). On a shared machine, compare
// the least times of interleaved repetitions:
//
//   modloader_bench --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true \
//       --benchmark_report_aggregates_only=true [--benchmark_filter=...]
#include "loader.h"
#include "simprocess.h"
#include "tests/crafted_names.h"

#include <benchmark/benchmark.h>

#include <ftw.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

extern char **environ;

namespace {

// A directory of this run's files, removed at exit. Plain storage: it is
// still there when the exit handlers run, after the strings are gone.
char workPath[] = "/tmp/mlbench.XXXXXX";

const char *workDir() {
    static bool made = [] {
        if (!mkdtemp(workPath))
            return false;
        atexit([] {
            nftw(workPath, [](const char *path, const struct stat *, int, FTW *) {
                return remove(path);
            }, 16, FTW_DEPTH | FTW_PHYS);
        });
        return true;
    }();
    return made ? workPath : "/tmp";
}

// An assembled module of `n` exported functions, each calling printk and the
// next one, and a data table pointing at all of them: 3n relocations. Names
// are padded to `nameLength` characters to make the object larger. Its path
// (made once per shape).
std::string bigModuleFile(int n, size_t nameLength = 0) {
    static std::map<std::pair<int, size_t>, std::string> made;
    auto key = std::make_pair(n, nameLength);
    if (made.count(key))
        return made[key];
    auto name = [nameLength](int i) {
        std::string f = "fn" + std::to_string(i);
        if (f.size() < nameLength)
            f += "_" + std::string(nameLength - f.size() - 1, 'x');
        return f;
    };
    std::string source = "\t.section .modinfo,\"a\"\n\t.string \"kernel_version=2.2.14\"\n\t.text\n";
    for (int i = 0; i < n; i++)
        source += "\t.globl " + name(i) + "\n" + name(i) + ":\n\tcall printk\n\tcall " +
                  name((i + 1) % n) + "\n\tret\n";
    source += "\t.globl init_module\ninit_module:\n\tret\n\t.data\ntable:\n";
    for (int i = 0; i < n; i++)
        source += "\t.long " + name(i) + "\n";
    std::string base =
        std::string(workDir()) + "/big" + std::to_string(n) + "_" + std::to_string(nameLength);
    std::ofstream(base + ".s") << source;
    std::string command = std::string(ML_AS) + " --32 -o " + base + ".o " + base + ".s";
    if (system(command.c_str()) != 0)
        return made[key] = "";
    unlink((base + ".s").c_str());
    return made[key] = base + ".o";
}

std::vector<uint8_t> bigModule(int n) {
    std::ifstream in(bigModuleFile(n), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The machine is shared: with --benchmark_repetitions the least time of a
// case is the one least disturbed by others, and the one to compare.
double least(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }

FILE *discard() {
    static FILE *f = fopen("/dev/null", "w");
    return f;
}

void readAndLink(benchmark::State &state) {
    std::vector<uint8_t> object = bigModule(static_cast<int>(state.range(0)));
    if (object.empty()) {
        state.SkipWithError("the assembler failed");
        return;
    }
    for (auto _ : state) {
        loader_reset();
        loader_set_error_stream(discard());
        std::unique_ptr<ModuleImage> image = image_read_buffer(object.data(), object.size());
        KernelLists kernel;
        kernel.symbols.push_back({0xc0100000, "printk"});
        import_kernel_symbols(image.get(), &kernel);
        make_module_handle_symbol(image.get(), "big");
        bool ok = image_link_offline(image.get(), 0xc8800000);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * object.size()));
}
BENCHMARK(readAndLink)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->ComputeStatistics("min", least)
    ->Unit(benchmark::kMillisecond);

void symbolTable(benchmark::State &state) {
    bool versioned = state.range(1) != 0;
    std::vector<std::string> names;
    for (int i = 0; i < state.range(0); i++)
        names.push_back("symbol_" + std::to_string(i) + (versioned ? "_R0123abcd" : ""));
    for (auto _ : state) {
        ModuleImage image;
        if (versioned)
            image_set_name_routines(&image, compare_ignoring_version, hash_ignoring_version);
        for (const std::string &name : names)
            image_add_symbol(&image, name, ELF32_ST_INFO(STB_GLOBAL, STT_FUNC), 1, 0, 0);
        for (const std::string &name : names)
            benchmark::DoNotOptimize(image_find_symbol(&image, name));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(symbolTable)
    ->ArgsProduct({{1000, 2000, 10000, 20000, 100000}, {0, 1}})
    ->ComputeStatistics("min", least)
    ->Unit(benchmark::kMicrosecond);

// Names of `kind`: 0 ordinary, 1 made to share one hash; with version
// suffixes, looked up with suffixes ignored: 2 ordinary, 3 one key apart
// from their suffixes.
std::vector<std::string> namesOfKind(int64_t kind, size_t count) {
    if (kind == 1)
        return collidingNames(count);
    if (kind == 3)
        return sameKeyNames(count);
    std::vector<std::string> names = ordinaryNames(count);
    if (kind == 2)
        for (std::string &name : names)
            name += "_R0123abcd";
    return names;
}

// Reading an object of absolute globals of each kind of name and looking
// every name up.
void craftedNames(benchmark::State &state) {
    std::vector<std::string> names = namesOfKind(state.range(1), static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> object = absoluteGlobalsObject(names, state.range(1) >= 2);
    for (auto _ : state) {
        loader_reset();
        loader_set_error_stream(discard());
        std::unique_ptr<ModuleImage> image = image_read_buffer(object.data(), object.size());
        if (state.range(1) >= 2)
            image_set_name_routines(image.get(), compare_ignoring_version, hash_ignoring_version);
        for (const std::string &name : names)
            benchmark::DoNotOptimize(image_find_symbol(image.get(), name));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(craftedNames)
    ->ArgsProduct({{2000, 20000, 80000}, {0, 1, 2, 3}})
    ->ComputeStatistics("min", least)
    ->Unit(benchmark::kMillisecond);

// A run of a program, quietly; its CPU time (user and system) in seconds,
// or a negative number when it failed.
double cpuSeconds(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0)
        return -1;
    int status;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The install program as insmod, and a simulated kernel for it to ask.
struct Insmod {
    SimKernelProcess kernel{{"--release", "2.2.14", "--interface", "new"}};
    std::string tool = std::string(workDir()) + "/insmod";
    Insmod() {
        symlink(QN_INSTALL, tool.c_str());
        kernel.select();
    }
    double run(const std::string &object) { return cpuSeconds({tool, "-n", object}); }
};

// Each iteration a whole `insmod -n` of `object`, timed by its CPU time.
void timeInsmodRuns(benchmark::State &state, const std::string &object) {
    Insmod insmod;
    if (object.empty() || !insmod.kernel.ready()) {
        state.SkipWithError("no object or no simulated kernel");
        return;
    }
    for (auto _ : state) {
        double cpu = insmod.run(object);
        if (cpu < 0) {
            state.SkipWithError("insmod -n failed");
            return;
        }
        state.SetIterationTime(cpu);
    }
}

// The whole of `insmod -n`: reading, the kernel's symbols, resolution,
// layout and relocation of an object of small functions each calling printk.
void insmodNoKernel(benchmark::State &state) {
    timeInsmodRuns(state, bigModuleFile(static_cast<int>(state.range(0))));
}
BENCHMARK(insmodNoKernel)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->ComputeStatistics("min", least)
    ->Unit(benchmark::kMillisecond);

// `insmod -n` on objects of absolute globals of each kind of name (the
// versioned ones against a kernel without versions, so suffixes are
// ignored).
void insmodCraftedNames(benchmark::State &state) {
    std::vector<uint8_t> bytes = absoluteGlobalsObject(
        namesOfKind(state.range(1), static_cast<size_t>(state.range(0))), state.range(1) >= 2);
    std::string object = std::string(workDir()) + "/crafted" + std::to_string(state.range(0)) +
                         "_" + std::to_string(state.range(1)) + ".o";
    std::ofstream(object, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    timeInsmodRuns(state, object);
}
BENCHMARK(insmodCraftedNames)
    ->ArgsProduct({{20000, 80000}, {0, 1, 2, 3}})
    ->UseManualTime()
    ->ComputeStatistics("min", least)
    ->Unit(benchmark::kMillisecond);

// Our insmod next to the system linker on one object of about 1 MB with
// 30000 relocations (10000 functions with long names): the time shown is
// insmod's CPU time, the counters both and their ratio.
void insmodAgainstLd(benchmark::State &state) {
    std::string object = bigModuleFile(10000, 50);
    Insmod insmod;
    if (object.empty() || !insmod.kernel.ready()) {
        state.SkipWithError("no object or no simulated kernel");
        return;
    }
    std::string program = std::string(workDir()) + "/big.elf";
    std::vector<std::string> ld = {ML_LD, "-m", "elf_i386", "-e", "init_module",
                                   "--defsym", "printk=0xc0100000", "-o", program, object};
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        double a = insmod.run(object), b = cpuSeconds(ld);
        if (a < 0 || b < 0) {
            state.SkipWithError("insmod -n or ld failed");
            return;
        }
        ours += a;
        theirs += b;
        state.SetIterationTime(a);
    }
    std::ifstream in(object, std::ios::binary | std::ios::ate);
    state.counters["object_bytes"] = double(in.tellg());
    state.counters["insmod_cpu_ms"] = 1000 * ours / double(state.iterations());
    state.counters["ld_cpu_ms"] = 1000 * theirs / double(state.iterations());
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(insmodAgainstLd)
    ->UseManualTime()
    ->MinTime(2)
    ->ComputeStatistics("min", least)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    // What an iteration frees stays with the process for the next one, at
    // every size: otherwise large inputs pay the kernel for fresh pages in
    // each iteration while small ones reuse warm memory, and the growth
    // measured would be the allocator's, not the linker's. (insmodNoKernel
    // and insmodAgainstLd run whole processes: there every page is fresh.)
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
