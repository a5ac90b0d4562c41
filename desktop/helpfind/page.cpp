// The result page.
#include "helpfind.h"

// Builds the CGI reply: the header, a blank line, then the HTML with the documentation before the
// manuals. resultPage escapes the search text for the title and heading but hands the searches the
// raw text.
std::string htmlEscape(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string resultPage(const HelpQuery &query) {
    // Sets the end time that the programs of both sections share, so it comes before either
    // search.
    beginRequest();
    const std::string search = htmlEscape(query.search);
    std::string page = "Content-type: text/html\n\n";
    page += "<HTML><HEAD><TITLE>Search Results: " + search + "</TITLE></HEAD><BODY>\n";
    page += "<H1>Search Results: " + search + "</H1>\n";
    if (query.docs)
        searchDocs(query.search, page);
    if (query.manuals)
        searchManuals(query.search, page);
    page += "</BODY></HTML>\n";
    return page;
}
