// cfgkit-streamgate: configuration files are opened for writing only after
// the privilege check, unless the tool bypasses it.
#include "objects.h"
#include "standard_descriptors.h"

#include <cerrno>
#include <cstring>

namespace {

bool bypassed = false;

// Every mode that can change the file: "w" and "a", and "+" ("r+").
bool canWrite(const char *mode) {
    return std::strpbrk(mode, "wa+") != nullptr;
}

// A tool started without standard output or error must not have its
// configuration file take that number: what it prints afterwards would be
// written into the file. The file moves above the standard three, whose
// number is then held on /dev/null as a closed descriptor behaves.
FILE *aboveStandardDescriptors(FILE *file, const char *mode) {
    int fd = fileno(file);
    if (fd > STDERR_FILENO)
        return file;
    int moved = fcntl(fd, F_DUPFD, STDERR_FILENO + 1);
    FILE *kept = moved >= 0 ? fdopen(moved, mode) : nullptr;
    if (!kept) {
        int saved = errno;
        if (moved >= 0)
            close(moved);
        std::fclose(file);
        errno = saved;
        return nullptr;
    }
    std::fclose(file);
    qn::holdStandardDescriptors();
    return kept;
}

}  // namespace

bool xconf_fopencfg_bypass(bool bypass) {
    bypassed = bypass;
    return bypass;
}

FILE *xconf_fopencfg(PRIVILEGE *priv, const char *path, const char *mode) {
    if (!path || !mode) {
        errno = EINVAL;
        return nullptr;
    }
    if (bypassed || !canWrite(mode) || perm_access(priv, misc[12], path)) {
        FILE *file = xconf_fopen(path, mode);
        return file ? aboveStandardDescriptors(file, mode) : nullptr;
    }
    errno = EPERM;
    return nullptr;
}
