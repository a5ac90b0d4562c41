// The documentation section: HTML files below the desktop's documentation
// directory, scored by how many of their lines hold each search word.
#include "helpfind.h"

#include "kdedirs.h"

#include <QFile>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fnmatch.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The names in dir, sorted, without those beginning with '.'.
std::vector<std::string> visibleNames(const std::string &dir) {
    std::vector<std::string> names;
    // A directory that cannot be opened gives an empty list, so the scans simply find nothing in
    // it.
    DIR *d = opendir(dir.c_str());
    if (!d)
        return names;
    while (const dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            names.emplace_back(e->d_name);
    closedir(d);
    // readdir gives names in no particular order. Sorting makes the scan, and with it the order of
    // equal scores on the page, the same on every run.
    std::sort(names.begin(), names.end());
    return names;
}

bool isDirectory(const std::string &path) {
    struct stat st;
    // stat follows links, so a link to a directory passes here. The tree scan makes its own lstat
    // check for the directories it descends into.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Lines of a file as a text stream gives them: without "\n" or "\r\n".
class LineReader {
public:
    explicit LineReader(const std::string &path) : in_(path, std::ios::binary) {}
    bool isOpen() const { return in_.is_open(); }
    std::string readLine() {
        std::string line;
        std::getline(in_, line);
        // getline sets eof when the text ends without a line break. A carriage return there is not
        // part of a "\r\n" pair and stays.
        if (!line.empty() && line.back() == '\r' && !in_.eof())
            line.pop_back();
        return line;
    }
    // Peeking ahead makes this true as soon as the last line has been read, without a further
    // failing read.
    bool atEnd() { return in_.peek() == std::ifstream::traits_type::eof(); }

private:
    std::ifstream in_;
};

size_t findNoCase(const std::string &text, const std::string &word) {
    auto it = std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
        // Only the ASCII letters are folded, whatever the locale; other bytes must match exactly.
        return (a >= 'a' && a <= 'z' ? a - 32 : a) == (b >= 'a' && b <= 'z' ? b - 32 : b);
    });
    return it == text.end() ? std::string::npos : size_t(it - text.begin());
}

} // namespace

int MatchList::compareItems(const Match *a, const Match *b) const { return a->score > b->score ? -1 : 1; }

void MatchList::deleteItem(Match *item) {
    if (autoDelete_ && item)
        delete item;
}

void MatchList::inSort(Match *item) {
    // The item goes before the first listed one that does not score higher. Adding a 4 to 8, 4, 2
    // puts it before the old 4, so among equals the latest comes first.
    auto at = std::find_if(items_.begin(), items_.end(),
                           [&](const Match *listed) { return compareItems(listed, item) > 0; });
    items_.insert(at, item);
}

// The destructor calls this as well. By then an override of deleteItem in a derived class is no
// longer reached, so such a class must clear the list in its own destructor.
void MatchList::clear() {
    for (Match *m : items_)
        deleteItem(m);
    items_.clear();
}

std::vector<std::string> searchWords(const std::string &search, size_t limit) {
    std::vector<std::string> words;
    size_t start = 0;
    while (words.size() < limit && start < search.size()) {
        size_t blank = search.find(' ', start);
        if (blank == std::string::npos)
            blank = search.size();
        // Blanks in a row give no empty words: in "a  b" the second blank is found at the start
        // position itself and is only stepped over.
        if (blank > start)
            words.push_back(search.substr(start, blank - start));
        start = blank + 1;
    }
    return words;
}

int grepCount(const std::string &path, const std::string &word, bool *stalled) {
    // The -e makes grep take a word beginning with '-' as a pattern and not as an option. The word
    // is still a regular expression, so a '.' in it matches any character.
    ProgramOutput grep({"grep", "-i", "-c", "-e", word, path});
    if (stalled)
        *stalled = grep.stopped();
    if (!grep.started())
        return 0;
    char line[80];
    if (!fgets(line, sizeof line, grep.output()))
        return 0;
    // strtol stops at the line break after the number. The clamp keeps a huge count from turning
    // negative in the conversion to int.
    const long n = strtol(line, nullptr, 10);
    return int(std::clamp<long>(n, 0, INT_MAX));
}

int scanHtmlFiles(MatchList &list, const std::string &dir, const std::vector<std::string> &words) {
    if (!isDirectory(dir))
        return 0;
    for (const std::string &name : visibleNames(dir)) {
        if (fnmatch("*.html", name.c_str(), 0) != 0)
            continue;
        const std::string path = dir + "/" + name;
        // Readable plain files only: grep would wait forever on a pipe.
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(path.c_str(), R_OK) != 0)
            continue;
        // The product of (1 + count) over the words, kept from overflowing.
        // A file grep could not read in time is not read for more words.
        int64_t score = 1;
        bool stalled = false;
        // Counts of 2 and 3 give 1, 3, 12; a count of 0 leaves the score as it is. Score and count
        // are both at most 2^31 - 1, so the sum fits in 64 bits before it is capped. A stall ends
        // the loop but keeps what earlier words scored.
        for (size_t w = 0; w < words.size() && !stalled; w++)
            score = std::min<int64_t>(score + score * grepCount(path, words[w], &stalled), INT32_MAX);
        // A score of 1 means that no word was found. The list deletes the new match only while its
        // auto-delete is on.
        if (score > 1)
            list.inSort(new Match{path, int32_t(score)});
    }
    // The result says that the directory exists, not that something matched.
    return 1;
}

int scanHtmlTree(MatchList &list, const std::string &dir, const std::vector<std::string> &words) {
    if (!isDirectory(dir))
        return 0;
    for (const std::string &name : visibleNames(dir)) {
        const std::string sub = dir + "/" + name;
        // A link to a directory is not followed: it could lead back up the tree.
        struct stat st;
        if (lstat(sub.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        // Files are scanned here for the subdirectory only, which is why those lying directly in
        // the top directory are left out. The recursion then goes one level deeper.
        scanHtmlFiles(list, sub, words);
        scanHtmlTree(list, sub, words);
    }
    return 1;
}

std::string htmlTitle(const std::string &path, bool *fromPath) {
    if (fromPath)
        *fromPath = false;
    LineReader in(path);
    if (!in.isOpen())
        return std::string();
    const std::string open = "<TITLE>", close = "</TITLE>";
    for (;;) {
        // Each pass reads a line before testing for the end, so the loop stops at the end of the
        // file even if no title turns up.
        const std::string line = in.readLine();
        // The last line is never searched: a file ends before its title.
        if (in.atEnd()) {
            if (fromPath)
                *fromPath = true;
            return path;
        }
        const size_t at = findNoCase(line, open);
        if (at == std::string::npos)
            continue;
        std::string title = line.substr(at + open.size());
        // Searching only behind the opening tag gives the title's length directly: "Help</title>"
        // has the closing tag at 4, which leaves "Help".
        size_t end = findNoCase(title, close);
        if (end != std::string::npos)
            return title.substr(0, end);
        for (;;) {
            const std::string more = in.readLine();
            // The title goes on over several lines, joined without a blank between them. The
            // closing tag is looked for in the newest line, so it has to stand within one line.
            title += more;
            if (in.atEnd())
                return title;
            if (findNoCase(more, close) != std::string::npos)
                return title.substr(0, findNoCase(title, close));
        }
    }
}

void searchDocs(const std::string &search, std::string &out) {
    const std::vector<std::string> words = searchWords(search, maxSearchWords);
    // Without a word the section is left out altogether, heading included.
    if (words.empty())
        return;
    MatchList list;
    // The list must own its matches, as nothing else deletes the ones the scan creates.
    list.setAutoDelete(true);
    // The result is not needed: a missing directory leaves the list empty and the page says "No
    // Matches".
    scanHtmlTree(list, QFile::encodeName(kde_htmldir()).toStdString(), words);
    out += "<H2>KDE Applications</h2>\n";
    if (list.isEmpty()) {
        out += "No Matches\n";
        return;
    }
    for (const Match *m : list) {
        // Not initialised here, because htmlTitle sets it first thing whenever it is given the
        // pointer.
        bool fromPath;
        std::string title = htmlTitle(m->path, &fromPath);
        // A document's own title is HTML already; a path is not.
        if (fromPath)
            title = htmlEscape(title);
        out += "<a href=\"file:" + htmlEscape(m->path) + "\">" + title + "</a><br>\n";
    }
}
