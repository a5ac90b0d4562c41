// Outside paths of pakvane, with their environment overrides.
#include "settings.h"

#include <cstdlib>

// Paths are looked up in the environment at each call, so a later setenv takes effect at once, and
// an unset or empty variable gives the fallback.
static std::string setting(const char *variable, const char *fallback)
{
    const char *v = getenv(variable);
    return v && *v ? v : fallback;
}

std::string fetch_script_path()
{
    return setting("PAKVANE_FETCH_SCRIPT", "/usr/X11R6/bin/pakvane.pm");
}

std::string elevix_path()
{
    return setting("PAKVANE_ELEVIX", "/usr/X11R6/bin/elevix");
}

std::string fetch_dir()
{
    return setting("PAKVANE_FETCH_DIR", "/tmp");
}
