// Entry points of the built-in module loader and remover, chosen by the
// installer's main program from the name it was started under.
#pragma once

int insmodFrontEnd(int argc, char **argv);
int rmmodMain(int argc, char **argv);
