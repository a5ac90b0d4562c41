// helpfind: the help browser's search, run as a CGI program.
#include "helpfind.h"

#include "standard_descriptors.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>

// Writes the result page for QUERY_STRING to standard output. The page is complete before its
// first byte goes out, and a missing variable gives status 1 without any output.
int main() {
    qn::holdStandardDescriptors();
    const char *query = getenv("QUERY_STRING");
    if (!query)
        return 1;
    const std::string page = resultPage(parseQuery(query));
    if (fwrite(page.data(), 1, page.size(), stdout) != page.size() || fflush(stdout) != 0) {
        fprintf(stderr, "helpfind: cannot write the page: %s\n", strerror(errno));
        return 1;
    }
    return 0;
}
