// The text records that the platform layers write instead of touching a
// console or a disk, when a test asks for one: one line per call, appended.
#pragma once

#include <cstdarg>
#include <cstdio>

namespace qnrecord {

// Appends the formatted line and a newline to `path`; 0, or -1 when the
// record cannot be written.
inline int append(const char *path, const char *format, ...) __attribute__((format(printf, 2, 3)));
inline int append(const char *path, const char *format, ...) {
    FILE *f = std::fopen(path, "a");
    if (!f)
        return -1;
    va_list args;
    va_start(args, format);
    std::vfprintf(f, format, args);
    va_end(args);
    std::fputc('\n', f);
    return std::fclose(f) == 0 ? 0 : -1;
}

}  // namespace qnrecord
