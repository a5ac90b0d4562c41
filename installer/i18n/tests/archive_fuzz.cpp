// Any bytes as a compressed archive: the reader must end cleanly and write
// nothing but its one output path.
#include "i18n/archive.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string output = "/tmp/qn-archive-fuzz." + std::to_string(getpid());
    int fd = memfd_create("archive", 0);
    if (fd < 0)
        return 0;
    if (write(fd, data, size) == static_cast<ssize_t>(size) && lseek(fd, 0, SEEK_SET) == 0) {
        FILE *quiet = std::freopen("/dev/null", "w", stdout);
        (void)quiet;
        extractArchiveMember(fd, "fr1.tr", output.c_str(), false);
        unlink(output.c_str());
    }
    close(fd);
    return 0;
}
