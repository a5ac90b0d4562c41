// The query decoder over arbitrary QUERY_STRING bytes: every pair is cut
// and decoded without reading past the text, and decoding never grows it.
#include "helpfind.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::string query(text.c_str());  // the environment holds no NUL
    const HelpQuery q = parseQuery(query.c_str());
    if (q.search.size() > query.size() || q.search.find('\0') != std::string::npos)
        abort();
    const std::string decoded = urlDecode(text);
    if (decoded.size() > text.size())
        abort();
    std::string safe = htmlEscape(q.search);
    if (safe.find_first_of("<>\"'") != std::string::npos)
        abort();
    return 0;
}
