// Fuzz target: the spec expander. The first line holds command-line words
// (blank separated), the rest is the spec text run with run_spec; commands
// are captured, never run.
#include "fuzz_support.h"
#include "options.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    size_t newline = text.find('\n');
    std::string line = text.substr(0, newline);
    std::string spec = newline == std::string::npos ? std::string() : text.substr(newline + 1);

    std::vector<std::string> argv = {"zorc"};
    size_t start = 0;
    while (start < line.size()) {
        size_t blank = line.find(' ', start);
        if (blank == std::string::npos)
            blank = line.size();
        if (blank > start)
            argv.push_back(line.substr(start, blank - start));
        start = blank + 1;
    }

    fuzz_reset();
    try {
        read_command_line_and_specs(argv, false);
        for (const InputEntry &input : inputs)
            output_names.push_back(input.name);
        inputs.push_back({"fuzz.c", std::nullopt});
        output_names.push_back("fuzz.c");
        set_input_file(inputs.size() - 1);
        run_spec(spec);
        run_spec(link_command_spec);
    } catch (const FuzzExit &) {
    }
    reset_driver_state();
    return 0;
}
