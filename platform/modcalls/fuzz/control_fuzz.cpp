// Control requests of the simulated machine (what simkernelctl sends), as
// arbitrary lines of words, against the kernel layer built for this host:
// every request is carried out or refused, never a crash. Long waits are
// left out, since virtual time costs host time.
#include "exports.h"
#include "guard.h"
#include "machine.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static simkernel::Machine *machine = [] {
        simkernel::openLog("/dev/null");
        return new simkernel::Machine;
    }();
    std::istringstream lines(std::string(reinterpret_cast<const char *>(data), size));
    std::string line;
    for (int n = 0; n < 64 && std::getline(lines, line); n++) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string w; fields >> w;)
            words.push_back(w);
        if (words.size() == 2 && words[0] == "advance" && strtol(words[1].c_str(), nullptr, 0) > 200)
            continue;
        std::string output, fault;
        simkernel::runGuarded([&] { machine->control(words, &output); }, &fault);
        simkernel::runGuarded([&] { machine->settle(); }, &fault);
    }
    return 0;
}
