// Telling a test's network namespace from the machine's.
#include "sim/netns.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sim {
namespace {

// The parent of a process, from "pid (command) state ppid" in its stat
// file (the command may hold blanks and brackets); 0 when unknown.
pid_t parent_of(pid_t pid) {
    FILE *f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f)
        return 0;
    char text[512];
    size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = '\0';
    const char *close = std::strrchr(text, ')');
    int parent = 0;
    char state;
    if (!close || std::sscanf(close + 1, " %c %d", &state, &parent) != 2)
        return 0;
    return parent;
}

bool namespace_of(pid_t pid, struct stat *st) {
    return stat(("/proc/" + std::to_string(pid) + "/ns/net").c_str(), st) == 0;
}

}  // namespace

bool private_network_namespace(std::string *why) {
    // Process numbers, not "/proc/self": qemu-i386 answers some of
    // "/proc/self" itself.
    struct stat ours;
    if (!namespace_of(getpid(), &ours)) {
        *why = std::string("cannot read this process's network namespace: ") + std::strerror(errno);
        return false;
    }
    for (pid_t pid = parent_of(getpid()); pid > 1; pid = parent_of(pid)) {
        struct stat theirs;
        if (!namespace_of(pid, &theirs))
            break;
        if (theirs.st_ino != ours.st_ino || theirs.st_dev != ours.st_dev)
            return true;
    }
    *why = "this is the machine's own network namespace";
    return false;
}

}  // namespace sim
