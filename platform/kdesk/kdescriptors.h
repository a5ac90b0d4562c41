// The standard descriptors of a desktop program.
#ifndef QN_PLATFORM_KDESCRIPTORS_H
#define QN_PLATFORM_KDESCRIPTORS_H

// Opens "/dev/null" (for reading) on each of descriptors 0, 1 and 2 that
// is closed, so that no file, pipe or connection the program opens later
// takes its place: a program started with one closed ("prog 2>&-") would
// write its messages into it. Writes there still fail. Called first thing
// in main().
void kOpenStandardDescriptors();

#endif
