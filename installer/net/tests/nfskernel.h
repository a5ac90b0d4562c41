// Whether a test may let the kernel see an NFS mount call: only when the
// kernel can neither mount NFS (the mount would really be tried) nor load an
// NFS module for it (that would change the machine the tests run on).
#pragma once

#include "testsupport.h"

#include <sys/utsname.h>

#include <string>

namespace nettest {

// Empty when the call is safe; else why not.
inline std::string nfsMountCallUnsafe() {
    if (qntest::readFile("/proc/filesystems").find("\tnfs\n") != std::string::npos)
        return "this kernel has an NFS client: the mount would really be tried";
    utsname name;
    if (uname(&name) == 0 && qntest::fileExists("/proc/sys/kernel/modprobe") &&
        qntest::runCommand(std::string("find /lib/modules/") + name.release +
                           " -name 'nfs.ko*' 2>/dev/null | grep -q .")
                .status == 0)
        return "this kernel would load its NFS module for the mount";
    return "";
}

}  // namespace nettest
