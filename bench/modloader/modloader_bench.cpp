// How fast the loader's linker is on large modules: reading an object with
// thousands of symbols and relocations, linking it at a kernel address, and
// the symbol table with either name routine. Targets: a module of 10000
// functions and 30000 relocations reads and links in under 50 ms, and the
// symbol table stays under a microsecond per name for the few thousand names
// a module and the kernel bring (its 521 buckets grow long chains beyond).
//
//   modloader_bench [--benchmark_filter=...]
#include "loader.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// An assembled module of `n` exported functions, each calling printk and the
// next one, and a data table pointing at all of them.
std::vector<uint8_t> bigModule(int n) {
    std::string source = "\t.section .modinfo,\"a\"\n\t.string \"kernel_version=2.2.14\"\n\t.text\n";
    for (int i = 0; i < n; i++) {
        std::string f = "fn" + std::to_string(i);
        source += "\t.globl " + f + "\n" + f + ":\n\tcall printk\n\tcall fn" +
                  std::to_string((i + 1) % n) + "\n\tret\n";
    }
    source += "\t.globl init_module\ninit_module:\n\tret\n\t.data\ntable:\n";
    for (int i = 0; i < n; i++)
        source += "\t.long fn" + std::to_string(i) + "\n";
    char dir[] = "/tmp/mlbench.XXXXXX";
    if (!mkdtemp(dir))
        return {};
    std::string s = std::string(dir) + "/big.s", o = std::string(dir) + "/big.o";
    std::ofstream(s) << source;
    std::string command = std::string(ML_AS) + " --32 -o " + o + " " + s;
    std::vector<uint8_t> bytes;
    if (system(command.c_str()) == 0) {
        std::ifstream in(o, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    unlink(s.c_str());
    unlink(o.c_str());
    rmdir(dir);
    return bytes;
}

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
BENCHMARK(readAndLink)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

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
BENCHMARK(symbolTable)->Args({1000, 0})->Args({1000, 1})->Args({20000, 0})->Args({20000, 1});

}  // namespace

BENCHMARK_MAIN();
