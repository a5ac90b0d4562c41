// The manual section: apropos's answer with each manual reference a link.
#include "helpfind.h"

#include <cstdio>
#include <cstring>

// Runs apropos on the search words and copies its lines into the page, escaped, with references
// such as "ls (1)" made into man: links. findManReference gives the place where a reference's name
// starts, or npos. searchManuals cuts the line there and goes on behind the closing parenthesis
// until no reference is left.
size_t findManReference(const std::string &text) {
    const size_t open = text.find('(');
    if (open == std::string::npos || open == 0)
        return std::string::npos;
    const size_t close = text.find(')', open);
    if (close == std::string::npos)
        return std::string::npos;
    const size_t length = close - open - 1;
    if (length < 1 || length > 4 || !strchr("123456789n", text[open + 1]))
        return std::string::npos;
    size_t end = open;
    if (text[open - 1] == ' ') {
        if (open >= 2 && text[open - 2] == ' ')
            return std::string::npos;
        end = open - 1;
    }
    // The name reaches back to the blank before it: in "see ls (1)" open is 7, end is 6, and the
    // blank at 3 gives 4.
    const size_t blank = end == 0 ? std::string::npos : text.rfind(' ', end - 1);
    return blank == std::string::npos ? 0 : blank + 1;
}

void searchManuals(const std::string &search, std::string &out) {
    out += "<H2>Online Manuals</H2>\n";
    // "--": a search word is never taken for one of apropos's options.
    std::vector<std::string> argv = {"apropos", "--"};
    for (const std::string &word : searchWords(search))
        argv.push_back(word);
    ProgramOutput apropos(argv);
    if (!apropos.started())
        return;
    char buf[1024];
    while (fgets(buf, sizeof buf, apropos.output())) {
        const std::string line(buf);
        if (line.find('\x1b') != std::string::npos)
            continue;
        size_t at = 0;
        for (;;) {
            // The place found counts from at, which is added back before line itself is indexed.
            const size_t found = findManReference(line.substr(at));
            if (found == std::string::npos)
                break;
            const size_t start = at + found;
            const size_t close = line.find(')', start);
            const std::string ref = htmlEscape(line.substr(start, close - start + 1));
            out += htmlEscape(line.substr(at, start - at));
            out += "<a href=\"man:" + ref + "\">" + ref + "</a>\n";
            at = close + 1;
        }
        out += htmlEscape(line.substr(at));
        out += "<br>\n";
    }
}
