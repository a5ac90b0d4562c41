// Stand-in for the second stage "/usr/bin/secundor": records the arguments and
// environment it was started with in "/tmp/secundor.record" and exits 0.
#include <cstdio>

extern char **environ;

int main(int argc, char **argv) {
    FILE *f = std::fopen("/tmp/secundor.record", "w");
    if (!f)
        return 1;
    for (int i = 0; i < argc; i++)
        std::fprintf(f, "arg %s\n", argv[i]);
    for (char **e = environ; *e; e++)
        std::fprintf(f, "env %s\n", *e);
    return std::fclose(f) == 0 ? 0 : 1;
}
