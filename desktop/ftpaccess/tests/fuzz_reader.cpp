// Fuzz target: any bytes as an access file. The reader must neither crash,
// leak nor hang, and whatever it read must write back.
#include "ftpaccess.h"

#include <cstdint>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ftpaccess m;
    m.loadText(std::string_view(reinterpret_cast<const char *>(data), size));
    for (ftpclass *c = m.nextClass(nullptr); c; c = m.nextClass(c))
        for (ftplimit *l = c->nextLimit(nullptr); l; l = c->nextLimit(l))
            (void)l->text();
    for (ftpmessage *r = m.firstMessage(); r; r = m.nextMessage(r))
        (void)r->text();
    for (ftpupload *u = m.firstUpload(); u; u = m.nextUpload(u))
        (void)u->text();
    std::ostringstream out;
    if (m.write(out)) {
        // What the writer produced reads back into a model that writes the
        // same number of class lines.
        ftpaccess again;
        again.loadText(out.str());
        if (again.numClasses != m.numClasses)
            __builtin_trap();
    }
    return 0;
}
