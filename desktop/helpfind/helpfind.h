// helpfind, the help browser's search program: a CGI program that reads
// the search form's query from QUERY_STRING, searches the desktop's HTML
// documentation with grep and the manual pages with apropos, and writes one
// HTML page on standard output.
#ifndef QN_DESKTOP_HELPFIND_H
#define QN_DESKTOP_HELPFIND_H

#include <cstdint>
#include <string>
#include <vector>

// --- The query -----------------------------------------------------------

// What the form asks for.
struct HelpQuery {
    std::string search;    // the search text ("Search")
    bool docs = false;     // "Category" KDE...: the documentation
    bool manuals = false;  // "Category" man...: the manual pages
};

// Cuts the next pair off the query text into its decoded name and value
// (both empty for a pair without '=' or beginning with it); the text after
// the pair's '&', or null when it was the last pair.
const char *parseQueryPair(const char *rest, std::string &name, std::string &value);
// The decoded copy: '+' a blank, "%" and up to two hexadecimal digits a
// byte (none for 0).
std::string urlDecode(const std::string &text);
// Every pair of a query, in order.
HelpQuery parseQuery(const char *queryString);

// --- The documentation ----------------------------------------------------

// One documentation file holding at least one search word.
struct Match {
    std::string path;
    int32_t score;
};

// Matches ordered by score, highest first; owns them while auto-delete is on.
class MatchList {
public:
    MatchList() = default;
    MatchList(const MatchList &) = delete;
    MatchList &operator=(const MatchList &) = delete;
    virtual ~MatchList() { clear(); }

    void setAutoDelete(bool on) { autoDelete_ = on; }
    // -1 when a scores higher than b, otherwise 1: never "equal", so a
    // match goes before the first one that does not score higher.
    virtual int compareItems(const Match *a, const Match *b) const;
    virtual void deleteItem(Match *item);
    void inSort(Match *item);
    void clear();

    size_t count() const { return items_.size(); }
    bool isEmpty() const { return items_.empty(); }
    std::vector<Match *>::const_iterator begin() const { return items_.begin(); }
    std::vector<Match *>::const_iterator end() const { return items_.end(); }

private:
    std::vector<Match *> items_;
    bool autoDelete_ = false;
};

// At most this many words of the search text are searched for in the documentation.
constexpr size_t maxSearchWords = 19;

// The search text's words (split at blanks); at most `limit` of them.
std::vector<std::string> searchWords(const std::string &search, size_t limit = SIZE_MAX);

// Collect matches below dir (not in dir itself): 0 when dir does not exist,
// otherwise 1.
int scanHtmlTree(MatchList &list, const std::string &dir, const std::vector<std::string> &words);
int scanHtmlFiles(MatchList &list, const std::string &dir, const std::vector<std::string> &words);
// How many lines of the file hold the word (grep, case ignored); 0 when
// grep cannot be run or says nothing. stalled (when given) is set when
// grep ran out of time.
int grepCount(const std::string &path, const std::string &word, bool *stalled = nullptr);
// The page title of an HTML file: empty when it cannot be read, the path
// itself (fromPath set) when there is no title before its last line.
std::string htmlTitle(const std::string &path, bool *fromPath = nullptr);

// --- The manual pages ------------------------------------------------------

// Where the first manual reference ("ls(1)", "ls (1)") in the text starts,
// or std::string::npos.
size_t findManReference(const std::string &text);

// --- The page ----------------------------------------------------------------

// Text made safe inside HTML and its attributes.
std::string htmlEscape(const std::string &text);

// The sections of the page, appended to out.
void searchDocs(const std::string &search, std::string &out);
void searchManuals(const std::string &search, std::string &out);
// The whole page for a query, its CGI header first.
std::string resultPage(const HelpQuery &query);

// --- Outside programs --------------------------------------------------------

// A program started without a shell (searched in PATH), its standard
// output read through a pipe. Its whole output is taken at once, and it is
// waited for until it ends, both within the request's time
// (beginRequest): a program that has not ended by then (grep reading a
// file on a stalled disk, or one that closed its output and runs on) is
// killed, and what it wrote until then is its output. Once that time is
// over, no program is started: it counts as stopped.
class ProgramOutput {
public:
    explicit ProgramOutput(const std::vector<std::string> &argv);
    ~ProgramOutput();
    ProgramOutput(const ProgramOutput &) = delete;
    ProgramOutput &operator=(const ProgramOutput &) = delete;

    bool started() const { return out_ != nullptr; }
    // The output, to read with stdio; null when the program did not start.
    FILE *output() const { return out_; }
    // The program ran out of time and was killed.
    bool stopped() const { return stopped_; }

private:
    std::string text_;
    FILE *out_ = nullptr;
    bool stopped_ = false;
};

// How long the outside programs of a request may run, all together:
// $QN_HELPFIND_WAIT seconds (tests), else 30.
int programWaitSeconds();
// Starts the request's time: every program after this must have ended
// within programWaitSeconds of now, however many files there are. Before
// the first call, each program gets that time from its own start.
void beginRequest();

#endif
