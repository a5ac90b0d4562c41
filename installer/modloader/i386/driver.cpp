// The module loader and remover as a program of their own, built for i386 so
// that they run under qemu-i386 beside the 32-bit simulated kernel. The name
// it is started under picks the role, as it does for the installer.
#include "modloader.h"

#include <cstdio>
#include <cstring>

static bool endsWith(const char *text, const char *suffix) {
    size_t a = strlen(text), b = strlen(suffix);
    return a >= b && strcmp(text + a - b, suffix) == 0;
}

int main(int argc, char **argv) {
    if (endsWith(argv[0], "insmod") || endsWith(argv[0], "modprobe"))
        return insmodFrontEnd(argc, argv);
    if (endsWith(argv[0], "rmmod"))
        return rmmodMain(argc, argv);
    fprintf(stderr, "%s: run me as insmod, modprobe or rmmod\n", argv[0]);
    return 1;
}
