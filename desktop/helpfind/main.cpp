// helpfind: the help browser's search, run as a CGI program.
#include "helpfind.h"

#include <cstdio>
#include <cstdlib>

int main() {
    const char *query = getenv("QUERY_STRING");
    if (!query)
        return 1;
    const std::string page = resultPage(parseQuery(query));
    fwrite(page.data(), 1, page.size(), stdout);
    return fflush(stdout) == 0 ? 0 : 1;
}
