// Fuzz target: any bytes as the update script's replies, both forms (the
// first byte picks): a mirror list, or a status and an update list.
#include "worker.h"
#include "reply.h"
#include "../../common/tests/reply_bytes.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    int fd = replyFd(std::string(reinterpret_cast<const char *>(data) + 1, size - 1));
    if (fd < 0)
        return 0;
    if (data[0] & 1) {
        std::vector<Mirror> list;
        if (read_mirrors(fd, &list) && list.size() * 3 > size)
            abort();
    } else {
        int status;
        std::vector<Update> list;
        if (read_reply_int(fd, &status) && read_updates(fd, &list) && list.size() * 3 > size)
            abort();
    }
    close(fd);
    return 0;
}
