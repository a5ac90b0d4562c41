// The program `install`: installer, module loader or module remover by name.
#include "core/install.h"

int main(int argc, char **argv) { return installMain(argc, argv); }
