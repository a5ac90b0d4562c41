// The files kvoltline reads from outside: the card manager's status file,
// "/proc/interrupts" and the daemon's lock, each parser fed the same bytes.
#include "daemon.h"
#include "kbattery.h"
#include "pcmciaconfig.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    void *bytes = const_cast<uint8_t *>(data);
    if (FILE *f = fmemopen(bytes, size, "r")) {
        readPcmciaCards(f);
        fclose(f);
    }
    if (FILE *f = fmemopen(bytes, size, "r")) {
        readInterruptActivity(f);
        fclose(f);
    }
    lockNumber(QByteArray(reinterpret_cast<const char *>(data), static_cast<int>(size)));
    return 0;
}
