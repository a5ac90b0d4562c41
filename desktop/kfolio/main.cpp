// kfolio, the desktop's media player front end.
#include "kfoliowin.h"

int main(int argc, char **argv) { return kfolioMain(argc, argv); }
