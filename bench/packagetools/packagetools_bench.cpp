// How fast the package tools read what their scripts send: a string array
// the size of a large update list, the fetch progress stream of a large
// package (one read per KB), and the dependency dialog's lines.
#include "fetch.h"
#include "reply.h"
#include "reply_bytes.h"
#include "transaction.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

static void BM_UpdateListReply(benchmark::State &state)
{
    // Triples of file name, package name and version.
    std::string blob;
    int strings = static_cast<int>(state.range(0)) * 3;
    for (int i = 0; i < strings; i++)
        blob += "package-" + std::to_string(i) + "-1.0-1.i386.rpm" + std::string(1, '\0');
    std::string bytes = ReplyBytes().integer(strings).blob(blob).data;
    for (auto _ : state) {
        int fd = replyFd(bytes);
        char **array = nullptr;
        int count = 0;
        bool ok = read_reply_string_array(fd, &array, &count);
        close(fd);
        if (!ok) {
            state.SkipWithError("unreadable");
            break;
        }
        free_string_array(array);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_UpdateListReply)->Arg(100)->Arg(10000);

static void BM_FetchStream(benchmark::State &state)
{
    int size = static_cast<int>(state.range(0));
    std::string bytes = ReplyBytes().integer(size).raw(std::string(size / 1024 + 1, '.')).data;
    for (auto _ : state) {
        int fd = replyFd(bytes);
        double last = 0;
        read_fetch_stream(fd, [] { return false; }, [&](double p) { last = p; });
        benchmark::DoNotOptimize(last);
        close(fd);
    }
    state.SetLabel(std::to_string(size / (1024 * 1024)) + " MB package");
}
BENCHMARK(BM_FetchStream)->Arg(1 << 20)->Arg(100 << 20);

static void BM_ConflictLines(benchmark::State &state)
{
    std::vector<DepConflict> conflicts(static_cast<size_t>(state.range(0)),
                                       DepConflict{"bar", "2.0", "1", "libfoo.so.1", "1.2",
                                                   DEP_GREATER | DEP_EQUAL, DepConflict::Requires});
    for (auto _ : state)
        benchmark::DoNotOptimize(conflict_lines(conflicts.data(), static_cast<int>(conflicts.size())));
}
BENCHMARK(BM_ConflictLines)->Arg(10)->Arg(1000);
