// simkernelctl: control requests to a running simulated 2.2 kernel
// (simkernel22), beside the module calls that insmod and rmmod make: place
// hardware, plug and unplug USB devices, press keys, move the mouse, read
// misc devices, bring network devices up, advance virtual time, and list
// what the kernel holds. "simkernelctl help" lists the requests.
//
//   simkernelctl [--state DIR] REQUEST [WORD...]
//
// Without --state the kernel is the one QN_MODCALLS=sim:DIR names. The
// answer goes to standard output; a refused request prints its reason on
// standard error and ends with status 1 (2 for a bad command line).
#include "modcalls.h"
#include "standard_descriptors.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char **argv) {
    qn::holdStandardDescriptors();
    int i = 1;
    if (i + 1 < argc && std::strcmp(argv[i], "--state") == 0) {
        setenv("QN_MODCALLS", (std::string("sim:") + argv[i + 1]).c_str(), 1);
        i += 2;
    }
    if (i >= argc || argv[i][0] == '-') {
        fputs("usage: simkernelctl [--state DIR] REQUEST [WORD...]   (REQUEST help lists them)\n",
              stderr);
        return 2;
    }
    std::vector<std::string> words(argv + i, argv + argc);
    std::string output;
    if (modcalls::sim_control(words, &output) != 0) {
        fprintf(stderr, "simkernelctl: %s: %s\n", words[0].c_str(),
                output.empty() ? strerror(errno) : output.c_str());
        return 1;
    }
    // The request was carried out; an answer that could not be written is
    // still told.
    if (fwrite(output.data(), 1, output.size(), stdout) != output.size() || fflush(stdout) != 0) {
        fprintf(stderr, "simkernelctl: standard output: %s\n", strerror(errno));
        return 1;
    }
    return 0;
}
