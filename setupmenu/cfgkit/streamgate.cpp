// cfgkit-streamgate: configuration files are opened for writing only after
// the privilege check, unless the tool bypasses it.
#include "objects.h"

#include <cerrno>
#include <cstring>

namespace {

bool bypassed = false;

// Every mode that can change the file: "w" and "a", and "+" ("r+").
bool canWrite(const char *mode) {
    return std::strpbrk(mode, "wa+") != nullptr;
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
    if (bypassed || !canWrite(mode) || perm_access(priv, misc[12], path))
        return xconf_fopen(path, mode);
    errno = EPERM;
    return nullptr;
}
