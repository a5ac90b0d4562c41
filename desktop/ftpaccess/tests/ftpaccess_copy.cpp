// Test tool: loads one access file and saves the model to another path,
// reporting the library's error text and exit status 1 on failure.
#include "ftpaccess.h"

#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: ftpaccess_copy FROM TO\n");
        return 2;
    }
    ftpaccess m;
    if (!m.load(argv[1])) {
        std::fprintf(stderr, "ftpaccess_copy: cannot read %s\n", argv[1]);
        return 1;
    }
    if (!m.save(argv[2])) {
        std::fprintf(stderr, "ftpaccess_copy: %s\n", m.errorString().c_str());
        return 1;
    }
    return 0;
}
