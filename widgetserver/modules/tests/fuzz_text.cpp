// Fuzz target: any bytes a client sends survive the trip into a Qt string
// and back, and any Qt string a widget holds turns into bytes that keep it.
#include <cstdint>
#include <cstdlib>

#include "wsxsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *bytes = reinterpret_cast<const char *>(data);
    QByteArray in(bytes, int(size));
    if (wsxBytes(wsxText(bytes, int32_t(size))) != in)
        std::abort();

    // The same bytes read as UTF-16 units: what a widget might hold.
    QString held;
    for (size_t i = 0; i + 1 < size; i += 2)
        held.append(QChar(ushort(data[i] | data[i + 1] << 8)));
    QByteArray out = wsxBytes(held);
    if (wsxBytes(wsxText(out.constData(), out.size())) != out)
        std::abort();
    return 0;
}
