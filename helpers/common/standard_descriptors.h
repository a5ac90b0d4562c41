// The standard descriptors of a program its parent started with some of
// them closed.
#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, the
// wrong way round (standard input for writing, the outputs for reading): the
// program's own devices, sockets and files can then never take those
// numbers, so nothing meant for standard output or error lands in one of
// them, and every read or write on a closed one fails as before. False when
// /dev/null cannot be opened.
bool keepStandardDescriptors();
