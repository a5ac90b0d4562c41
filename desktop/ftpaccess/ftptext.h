// Text helpers the model, reader and writer of the access file share: the
// day names of a login limit and ASCII-only case folding.
#ifndef QN_DESKTOP_FTPTEXT_H
#define QN_DESKTOP_FTPTEXT_H

#include "ftpaccess.h"

#include <cstring>
#include <string>

// The day bits of a login limit with their names, in the order they are
// written; the reader matches them without regard to case.
struct ftpdayname {
    uint16_t bit;
    const char *name;
};
inline constexpr ftpdayname ftpDayNames[] = {
    {DAY_ANY, "Any"}, {DAY_MO, "Mo"}, {DAY_TU, "Tu"}, {DAY_WE, "We"},
    {DAY_TH, "Th"},   {DAY_FR, "Fr"}, {DAY_SA, "Sa"}, {DAY_SU, "Su"},
};

inline const char *orEmpty(const char *s) { return s ? s : ""; }

// Keywords and kind words fold the same whatever the locale.
inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool equalsNoCase(const std::string &a, const char *b) {
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; i++)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}

#endif
