// The deferred message-table entries and their list.
#include "absentnote.h"

#include <cstdlib>

namespace {

// Newest first.
TRANS_NOTLOAD *first = nullptr;

}  // namespace

TRANS_NOTLOAD::TRANS_NOTLOAD(const char **&table, int index) : table(table), index(index), next(first) {
    if (!first)
        std::atexit(notload_freeall);
    first = this;
}

// An entry that ends (a static one at exit, a local one at the end of its
// scope) leaves the list, so that nothing later touches or frees it again.
TRANS_NOTLOAD::~TRANS_NOTLOAD() {
    if (!linked)
        return;
    for (TRANS_NOTLOAD **p = &first; *p; p = &(*p)->next) {
        if (*p == this) {
            *p = next;
            break;
        }
    }
}

const char *TRANS_NOTLOAD::get() const {
    return table ? table[index] : "";
}

TRANS_NOTLOAD *new_trans_notload(const char **&table, int index) {
    TRANS_NOTLOAD *entry = new TRANS_NOTLOAD(table, index);
    entry->on_heap = true;
    return entry;
}

void notload_freeall() {
    while (first) {
        TRANS_NOTLOAD *entry = first;
        first = entry->next;
        entry->linked = false;
        if (entry->on_heap)
            delete entry;
    }
}
