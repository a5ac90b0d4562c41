// Fuzz target: any byte stream given to the script reply readers, read as
// a sequence of integers, strings and string arrays chosen by its first byte.
#include "reply.h"
#include "reply_bytes.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    uint8_t plan = data[0];
    int fd = replyFd(std::string(reinterpret_cast<const char *>(data) + 1, size - 1));
    if (fd < 0)
        return 0;
    for (int step = 0; step < 4; step++, plan >>= 2) {
        bool ok;
        switch (plan & 3) {
        case 0: {
            int v;
            ok = read_reply_int(fd, &v);
            break;
        }
        case 1: {
            char *s = nullptr;
            int n = 0;
            ok = read_reply_string(fd, &s, &n);
            if (ok && s[n] != '\0')
                abort();
            free(s);
            break;
        }
        default: {
            char **a = nullptr;
            int c = 0;
            ok = read_reply_string_array(fd, &a, &c);
            if (ok) {
                for (int i = 0; i < c; i++)
                    (void)strlen(a[i]);
                if (a[c] != nullptr)
                    abort();
                free_string_array(a);
            }
            break;
        }
        }
        if (!ok)
            break;
    }
    close(fd);
    return 0;
}
