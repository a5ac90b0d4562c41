// Where the probes find the kernel's files.
#pragma once

#include <string>

// Files the probes read ("/proc/...", "/modules/...", "/var/log/dmesg",
// "/tmp/syslog") are looked up below this root; empty means "/". Set by the
// option --probe-root so that tests can point the installer at fixture trees.
extern std::string probeRoot;
std::string probePath(const char *path);
