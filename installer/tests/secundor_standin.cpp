// Stand-in for the second stage "/usr/bin/secundor": records the arguments and
// environment it was started with, and the links the installer left it into
// /tmp, in "/tmp/secundor.record" and exits 0.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

extern char **environ;

int main(int argc, char **argv) {
    FILE *f = std::fopen("/tmp/secundor.record", "w");
    if (!f)
        return 1;
    for (int i = 0; i < argc; i++)
        std::fprintf(f, "arg %s\n", argv[i]);
    for (char **e = environ; *e; e++)
        std::fprintf(f, "env %s\n", *e);
    for (const char *name : {"/lib", "/etc", "/sbin", "/usr/bin", "/usr/etc", "/modules"}) {
        char target[256];
        ssize_t n = readlink(name, target, sizeof target - 1);
        if (n > 5 && std::strncmp(target, "/tmp/", 5) == 0)
            std::fprintf(f, "link %s -> %.*s\n", name, static_cast<int>(n), target);
    }
    return std::fclose(f) == 0 ? 0 : 1;
}
