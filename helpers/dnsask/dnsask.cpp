// dnsask: resolves one host name or dotted address for a parent program and
// answers with one "DNS:" or "ERR:" line; the exit status is always 0.
#include <cstdio>
#include <string>

#include "resolve.h"

int main(int argc, char **argv) {
    std::string line = argc < 2 ? errorLine("none", "No host to resolve") : lookupLine(argv[1]);
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
    return 0;
}
