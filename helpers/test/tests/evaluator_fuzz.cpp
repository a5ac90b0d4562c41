// Fuzz target: the test evaluator over argument vectors made from the input
// (NUL-separated words; a first byte of 1 runs it as "[").
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "evaluator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    std::vector<std::string> words{data[0] == 1 ? "[" : "test"};
    std::string word;
    for (size_t i = 1; i < size; i++) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word.push_back(char(data[i]));
        }
    }
    words.push_back(word);
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(&w[0]);
    argv.push_back(nullptr);
    TestOutcome outcome = run_test(int(words.size()), argv.data());
    if (outcome.status != 0 && outcome.status != 1)
        __builtin_trap();
    return 0;
}
