// The one text-window call the archive reader makes, for the loader's 32-bit
// build, which has no screen: the text goes to standard error. The loader
// never asks the reader for windows, so this only guards the link.
#include "core/windows.h"

#include <cstdio>

void errorWindowUntranslated(const char *format, ...) {
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
}
