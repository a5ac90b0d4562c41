// The search form's query: pairs of decoded names and values.
#include "helpfind.h"

#include <algorithm>
#include <cstring>

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The first n bytes of text equal word, case ignored (ASCII only: the
// form's field names do not depend on the locale).
bool startsWithNoCase(const std::string &text, const char *word, size_t n) {
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; i++)
        if (lower(text[i]) != lower(word[i]))
            return false;
    return true;
}

} // namespace

std::string urlDecode(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
            i++;
        } else if (c == '%') {
            // Up to two characters are taken; the number ends at the first
            // that is no hexadecimal digit.
            const size_t taken = std::min<size_t>(2, text.size() - i - 1);
            int value = 0;
            for (size_t k = 0; k < taken; k++) {
                const int digit = hexValue(text[i + 1 + k]);
                if (digit < 0)
                    break;
                value = value * 16 + digit;
            }
            if (value)
                out += char(value);
            i += 1 + taken;
        } else {
            out += c;
            i++;
        }
    }
    return out;
}

const char *parseQueryPair(const char *rest, std::string &name, std::string &value) {
    const char *amp = strchr(rest, '&');
    const std::string pair = amp ? std::string(rest, amp) : std::string(rest);
    const size_t eq = pair.find('=');
    if (eq == std::string::npos || eq == 0) {
        name.clear();
        value.clear();
    } else {
        name = urlDecode(pair.substr(0, eq));
        value = urlDecode(pair.substr(eq + 1));
    }
    return amp ? amp + 1 : nullptr;
}

HelpQuery parseQuery(const char *queryString) {
    HelpQuery q;
    std::string name, value;
    for (const char *rest = queryString; rest && *rest;) {
        rest = parseQueryPair(rest, name, value);
        if (name.size() == 6 && startsWithNoCase(name, "Search", 6)) {
            q.search = value;
        } else if (startsWithNoCase(name, "Category", 8)) {
            if (startsWithNoCase(value, "KDE", 3))
                q.docs = true;
            else if (startsWithNoCase(value, "man", 3))
                q.manuals = true;
        }
    }
    return q;
}
