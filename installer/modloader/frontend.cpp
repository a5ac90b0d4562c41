// Module loader front ends (not yet available in this build).
#include "modloader/modloader.h"

#include <cstdio>

int insmodFrontEnd(int, char **) {
    std::fputs("insmod: the module loader is not available in this build\n", stderr);
    return 1;
}

int rmmodMain(int, char **) {
    std::fputs("rmmod: the module remover is not available in this build\n", stderr);
    return 1;
}
