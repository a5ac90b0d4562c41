// Looks one name or address up through the system resolver and words the
// answer as a single colon-separated line.
#include "resolve.h"

#include <algorithm>
#include <arpa/inet.h>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <resolv.h>
#include <sstream>
#include <system_error>
#include <thread>

const char *resolverErrorText(int code) {
    switch (code) {
    case HOST_NOT_FOUND:
        return "Host not found";
    case TRY_AGAIN:
        return "DNS temporaneous fault,try again";
    case NO_RECOVERY:
        return "Unrecoverable name server error";
    case NO_DATA:
        return "Valid name but host has no IP address";
    default:
        return "DNS Query failed , unable to resolve host";
    }
}

std::string lineField(const char *text) {
    std::string out;
    for (const char *p = text; *p; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7f || c == '\\') {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += *p;
        }
    }
    return out;
}

std::string errorLine(const char *argument, const char *text) {
    return "ERR:" + lineField(argument) + ":" + text + "\n";
}

std::string hostLine(const char *argument, const hostent &host) {
    char address[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, host.h_addr_list[0], address, sizeof address);
    const char *first = "none";
    const char *second = "none";
    if (host.h_aliases && host.h_aliases[0]) {
        first = host.h_aliases[0];
        if (host.h_aliases[1])
            second = host.h_aliases[1];
    }
    return "DNS:" + lineField(argument) + ":" + lineField(host.h_name ? host.h_name : "") + ":" + address + ":" +
           lineField(first) + ":" + lineField(second) + "\n";
}

namespace {

bool isDottedAddress(const char *argument, in_addr *address) { return inet_pton(AF_INET, argument, address) == 1; }

// Names separated by blanks and tabs, up to the end of the line.
size_t countNames(const char *text) {
    size_t names = 0;
    bool inName = false;
    for (const char *p = text; *p && *p != '\n'; p++) {
        bool blank = *p == ' ' || *p == '\t';
        if (!blank && !inName)
            names++;
        inName = !blank;
    }
    return names;
}

std::string readConfiguration() {
    std::ifstream file(_PATH_RESCONF, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

size_t searchListLength(const std::string &configuration, const char *localDomain) {
    if (localDomain)
        return countNames(localDomain);
    size_t names = 0;
    std::istringstream lines(configuration);
    std::string line;
    while (std::getline(lines, line)) {
        // A keyword starts its line and a blank or tab ends it; a line
        // without a name changes nothing.
        auto keyword = [&](const char *word) {
            size_t n = std::strlen(word);
            return line.compare(0, n, word) == 0 && line.size() > n && (line[n] == ' ' || line[n] == '\t');
        };
        if (keyword("domain") && countNames(line.c_str() + 6) > 0)
            names = 1;
        else if (keyword("search") && countNames(line.c_str() + 6) > 0)
            names = countNames(line.c_str() + 6);
    }
    return names;
}

std::string lookupLine(const char *argument) {
    in_addr address;
    const hostent *host;
    if (isDottedAddress(argument, &address))
        host = gethostbyaddr(&address, sizeof address, AF_INET);
    else
        host = gethostbyname(argument);
    if (!host)
        return errorLine(argument, resolverErrorText(h_errno));
    // An answer without an IPv4 address is no answer for this line.
    if (host->h_addrtype != AF_INET || host->h_length != 4 || !host->h_addr_list || !host->h_addr_list[0])
        return errorLine(argument, resolverErrorText(NO_DATA));
    return hostLine(argument, *host);
}

std::chrono::seconds resolverPatience(const char *argument) {
    struct __res_state state;
    std::memset(&state, 0, sizeof state);
    long long timeout = RES_TIMEOUT, attempts = 2, servers = 1, names = 1;
    if (res_ninit(&state) == 0) {
        timeout = state.retrans;
        attempts = state.retry;
        servers = state.nscount;
        in_addr address;
        size_t length = std::strlen(argument);
        bool absolute = length > 0 && argument[length - 1] == '.';
        if (!isDottedAddress(argument, &address) && !absolute && (state.options & RES_DNSRCH)) {
            // The state holds only the first few search names (and the one
            // taken from the host name when the configuration gives none),
            // while the resolver searches them all.
            size_t searched = 0;
            while (searched < MAXDNSRCH && state.dnsrch[searched])
                searched++;
            size_t listed = searchListLength(readConfiguration(), std::getenv("LOCALDOMAIN"));
            names += static_cast<long long>(std::max(searched, listed));
        }
        res_nclose(&state);
    }
    timeout = timeout > 0 ? timeout : 1;
    attempts = attempts > 0 ? attempts : 1;
    servers = servers > 0 ? servers : 1;
    return std::chrono::seconds(timeout * (attempts * servers * names + 1));
}

std::string lookupLineWithin(const char *argument, std::chrono::seconds patience, bool *abandoned) {
    *abandoned = false;
    // Shared with the lookup thread, which may outlive this call.
    struct Lookup {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        std::string line;
        std::string argument;
    };
    auto lookup = std::make_shared<Lookup>();
    lookup->argument = argument;
    auto deadline = std::chrono::steady_clock::now() + patience;
    std::thread worker;
    try {
        // The resolver bounds its UDP waits but not its TCP ones (a truncated
        // answer asked again over TCP): a server that accepts and never
        // answers would hold it for ever.
        worker = std::thread([lookup] {
            std::string line = lookupLine(lookup->argument.c_str());
            std::lock_guard<std::mutex> hold(lookup->lock);
            lookup->line = line;
            lookup->finished = true;
            lookup->done.notify_one();
        });
    } catch (const std::system_error &) {
        return lookupLine(argument);
    }
    std::unique_lock<std::mutex> hold(lookup->lock);
    if (lookup->done.wait_until(hold, deadline, [&] { return lookup->finished; })) {
        hold.unlock();
        // A lookup that answered is let end: the resolver frees its
        // per-thread state only as the thread exits, and the process must
        // not end with that half done.
        worker.join();
        return lookup->line;
    }
    worker.detach();
    *abandoned = true;
    return errorLine(argument, resolverErrorText(TRY_AGAIN));
}
