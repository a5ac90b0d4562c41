// Fuzz target: any bytes as a fetch progress stream.
#include "fetch.h"
#include "../../common/tests/reply_bytes.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int fd = replyFd(std::string(reinterpret_cast<const char *>(data), size));
    if (fd < 0)
        return 0;
    read_fetch_stream(fd, [] { return false; }, [](double p) {
        if (!(p >= 0 && p <= 1))
            abort();
    });
    close(fd);
    return 0;
}
