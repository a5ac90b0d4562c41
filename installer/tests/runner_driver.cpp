// Runs one program through the installer's program runner and prints the
// result, so that tests can drive the runner in test mode (through tmux) and
// in real mode (inside a private root).
//
//   runner-driver [--test] [--capture] [--input TEXT] [--show] [--out FILE] PATH [ARG]...
//
// The result goes to standard output, or to FILE (the screen owns standard
// output in test mode).
#include "core/runstate.h"
#include "core/log.h"
#include "core/runner.h"
#include "core/windows.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char **argv) {
    bool capture = false;
    const char *input = nullptr;
    const char *outPath = nullptr;
    int flags = 0;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        if (std::strcmp(argv[i], "--test") == 0)
            testing = 1;
        else if (std::strcmp(argv[i], "--capture") == 0)
            capture = true;
        else if (std::strcmp(argv[i], "--show") == 0)
            flags |= RUN_SHOW_OUTPUT;
        else if (std::strcmp(argv[i], "--input") == 0 && i + 1 < argc)
            input = argv[++i];
        else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc)
            outPath = argv[++i];
        else
            return 2;
    }
    if (i >= argc)
        return 2;
    logOpen(testing);
    if (testing)
        openScreen();
    std::string output;
    int result = spawnProgramFull(flags, nullptr, argv[i], argv + i, input,
                                  capture ? &output : nullptr);
    closeScreen();
    logClose();
    FILE *out = outPath ? std::fopen(outPath, "w") : stdout;
    if (!out)
        return 2;
    std::fprintf(out, "result=%d\n", result);
    if (capture)
        std::fprintf(out, "output=[%s]\n", output.c_str());
    return std::fclose(out) == 0 ? 0 : 2;
}
