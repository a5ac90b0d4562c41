// The "/proc/apm" line: driver version, APM version "major.minor", four
// hexadecimal status words (flags, AC line, battery status, battery flags),
// the charge "N%", the remaining time and its unit ("min", "sec" or "?").
#include "apm.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> fields(const char *line) {
    std::vector<std::string> out;
    const char *p = line;
    while (*p && *p != '\n') {
        while (*p == ' ' || *p == '\t')
            p++;
        const char *start = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\n')
            p++;
        if (p > start)
            out.emplace_back(start, static_cast<size_t>(p - start));
    }
    return out;
}

// A whole field as a number in the given base, within int range.
bool number(const std::string &s, int base, int &out, const char *suffix = "") {
    if (s.empty())
        return false;
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(s.c_str(), &end, base);
    if (end == s.c_str() || errno == ERANGE || std::strcmp(end, suffix) != 0 || v < -2147483647L || v > 2147483647L)
        return false;
    out = static_cast<int>(v);
    return true;
}

} // namespace

const char *apm_proc_path() {
    const char *p = std::getenv("QN_APM_PROC");
    return (p && *p) ? p : "/proc/apm";
}

namespace {

int parseInto(const char *line, apm_info *info) {
    if (!line)
        return -1;
    std::vector<std::string> f = fields(line);
    if (f.size() < 9)
        return -1;
    if (f[0].size() >= sizeof info->driver_version)
        return -1;
    std::memcpy(info->driver_version, f[0].c_str(), f[0].size() + 1);

    size_t dot = f[1].find('.');
    if (dot == std::string::npos || !number(f[1].substr(0, dot), 10, info->apm_version_major) ||
        !number(f[1].substr(dot + 1), 10, info->apm_version_minor))
        return -1;
    int *words[] = {&info->apm_flags, &info->ac_line_status, &info->battery_status, &info->battery_flags};
    for (int i = 0; i < 4; i++)
        if (!number(f[2 + i], 16, *words[i]))
            return -1;
    if (!number(f[6], 10, info->battery_percentage, "%") || !number(f[7], 10, info->battery_time))
        return -1;
    if (info->battery_percentage > 100 || info->battery_percentage < 0)
        info->battery_percentage = -1;
    info->using_minutes = f[8] != "sec";
    return 0;
}

} // namespace

int apm_parse(const char *line, apm_info *info) {
    // A line that is not an APM state line leaves the record zeroed, never
    // half filled.
    apm_info parsed;
    std::memset(&parsed, 0, sizeof parsed);
    int rc = parseInto(line, &parsed);
    if (rc != 0)
        std::memset(&parsed, 0, sizeof parsed);
    *info = parsed;
    return rc;
}

int apm_read(apm_info *info) {
    std::memset(info, 0, sizeof *info);
    // Only a regular file is read (as the kernel's is): the open of a
    // named pipe would wait for a writer.
    int fd = ::open(apm_proc_path(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    char buf[256];
    size_t have = 0;
    while (have < sizeof buf - 1) {
        ssize_t n = ::read(fd, buf + have, sizeof buf - 1 - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        have += static_cast<size_t>(n);
    }
    ::close(fd);
    buf[have] = '\0';
    return apm_parse(buf, info);
}
