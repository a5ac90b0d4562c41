// dnsask: resolves one host name or dotted address for a parent program and
// answers with one "DNS:" or "ERR:" line; the exit status is 0 whenever that
// line was written.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "resolve.h"
#include "standard_descriptors.h"

int main(int argc, char **argv) {
    // The answer must never go to one of the resolver's sockets or files.
    if (qn::holdStandardDescriptors() < 0)
        return 1;
    bool abandoned = false;
    std::string line = argc < 2 ? errorLine("none", "No host to resolve")
                                : lookupLineWithin(argv[1], resolverPatience(argv[1]), &abandoned);
    int status = 0;
    errno = 0;
    if (std::fputs(line.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
        // The parent would take a missing line for no answer at all.
        std::fprintf(stderr, "dnsask: cannot write the answer: %s\n", std::strerror(errno ? errno : EIO));
        status = 1;
    }
    // A lookup still stuck in the resolver is left to the end of the process.
    if (abandoned)
        _exit(status);
    return status;
}
