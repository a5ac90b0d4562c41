// helpfind's parts in the process: the query decoder, the field names and
// categories, the words, the match order, page titles and manual references.
#include "helpfind.h"

#include "testsupport.h"

#include <gtest/gtest.h>

namespace {

// Table-driven checks of the query decoder, query parser, word splitter, match list, reference
// finder, title reader and HTML escaper, each called directly in the process. A table consists of
// a row struct, a fixture parameterized over it and a TEST_P body that gets one row at a time
// through GetParam(). The rows pin odd input as well as ordinary input, so a changed result there
// is a change of behaviour. The tests share no state, and the title rows each write a file into a
// temporary directory of their own.
struct DecodeRow {
    const char *in, *out;
};

class Decode : public testing::TestWithParam<DecodeRow> {};

TEST_P(Decode, AsTheFormSentIt) { EXPECT_EQ(urlDecode(GetParam().in), GetParam().out); }

// An escape takes up to two characters even when they are no hex digits: in "%4Gx" the G is
// swallowed and only x follows byte 4. A zero byte is dropped, so "%00x" gives "x", and "%GG."
// gives "." because no digit was read. The same holds for "%+1x", where the plus sign ends the
// number before the 1 counts.
INSTANTIATE_TEST_SUITE_P(Texts, Decode,
                         testing::Values(DecodeRow{"hello+world", "hello world"}, DecodeRow{"%41%62c", "Abc"},
                                         DecodeRow{"%4G", "\x04"},  // '4' read, 'G' stops: byte 4
                                         DecodeRow{"%4Gx", "\x04x"}, DecodeRow{"%GG.", "."},
                                         DecodeRow{"%00x", "x"}, DecodeRow{"a%4", "a\x04"}, DecodeRow{"a%", "a"},
                                         DecodeRow{"%+1x", "x"}, DecodeRow{"%e9t%E9", "\xe9t\xe9"},
                                         DecodeRow{"%2B+%25", "+ %"}, DecodeRow{"", ""}));

struct QueryRow {
    const char *query;
    const char *search;
    bool docs, manuals;
};

// GoogleTest finds this by argument lookup and names the failing row by its query instead of
// dumping the struct's bytes.
void PrintTo(const QueryRow &r, std::ostream *os) { *os << '"' << r.query << '"'; }

class Query : public testing::TestWithParam<QueryRow> {};

TEST_P(Query, NamesAndCategories) {
    const QueryRow &r = GetParam();
    const HelpQuery q = parseQuery(r.query);
    EXPECT_EQ(q.search, r.search);
    EXPECT_EQ(q.docs, r.docs);
    EXPECT_EQ(q.manuals, r.manuals);
}

// Case is ignored in names and categories. "Search" must match whole ("Searchx=y" sets nothing),
// while "Categoryfoo" still counts as a category and "Manual" or "kdelibs" match by their first
// three letters. Categories add up, but a later Search replaces an earlier one. Names are decoded
// before the comparison, as "Se%61rch" shows, and only the first '=' of a pair separates.
INSTANTIATE_TEST_SUITE_P(
    Queries, Query,
    testing::Values(QueryRow{"Search=hello+world&Category=KDE", "hello world", true, false},
                    QueryRow{"Category=man&Category=kde&Search=x", "x", true, true},
                    QueryRow{"search=x", "x", false, false}, QueryRow{"SEARCH=x&Searchx=y", "x", false, false},
                    QueryRow{"Searchx=y", "", false, false}, QueryRow{"Categoryfoo=man", "", false, true},
                    QueryRow{"Category=Manual", "", false, true}, QueryRow{"CATEGORY=kdelibs", "", true, false},
                    QueryRow{"Category=info", "", false, false}, QueryRow{"Category=ma", "", false, false},
                    QueryRow{"Categor=man", "", false, false}, QueryRow{"Search=a&Search=b", "b", false, false},
                    QueryRow{"=x&Search&Search=", "", false, false}, QueryRow{"Se%61rch=%61", "a", false, false},
                    QueryRow{"&&Search=a+b&", "a b", false, false}, QueryRow{"Search=a=b", "a=b", false, false},
                    QueryRow{"", "", false, false}));

TEST(QueryPair, ReturnsTheRestOrNull) {
    std::string name, value;
    const char *rest = parseQueryPair("a=1&b=2", name, value);
    EXPECT_EQ(name, "a");
    EXPECT_EQ(value, "1");
    ASSERT_NE(rest, nullptr);
    EXPECT_STREQ(rest, "b=2");
    // The last pair has no '&' behind it, which is what null reports.
    EXPECT_EQ(parseQueryPair(rest, name, value), nullptr);
    const char *text = "=v&";
    // A trailing '&' gives a pointer to the terminating NUL, not null, so a caller's loop meets
    // one more, empty pair. The outputs still hold "b" and "2" from the call before, so the checks
    // below prove that a pair without a name clears both.
    EXPECT_EQ(parseQueryPair(text, name, value), text + 3);
    EXPECT_EQ(name, "");
    EXPECT_EQ(value, "");
}

TEST(Words, SplitAtBlanksAtMostNineteen) {
    EXPECT_EQ(searchWords("  a  b c ", maxSearchWords), (std::vector<std::string>{"a", "b", "c"}));
    // Twenty-five words go in; those after the nineteenth are dropped, not joined to the last.
    std::string many;
    for (int i = 1; i <= 25; i++)
        many += "w" + std::to_string(i) + " ";
    const auto words = searchWords(many, maxSearchWords);
    ASSERT_EQ(words.size(), 19u);
    EXPECT_EQ(words.back(), "w19");
    EXPECT_TRUE(searchWords("   ", maxSearchWords).empty());
    EXPECT_EQ(searchWords("a\tb").size(), 1u) << "only blanks separate";
}

TEST(Matches, HighestFirstAndLaterAmongEquals) {
    MatchList list;
    // The list owns the matches allocated below and frees them when it is destroyed.
    list.setAutoDelete(true);
    for (auto [path, score] : {std::pair{"a", 2}, {"b", 4}, {"c", 2}, {"d", 6}, {"e", 2}, {"f", 4}})
        list.inSort(new Match{path, score});
    std::string order;
    for (const Match *m : list)
        order += m->path;
    // Scores run 6, 4, 4, 2, 2, 2; within a score the later insertion comes first, so f stands
    // before b, and e before c before a.
    EXPECT_EQ(order, "dfbeca");
    // These two live on the stack and are only compared; inserting them would make the list delete
    // them.
    Match x{"x", 3}, y{"y", 3};
    EXPECT_EQ(list.compareItems(&x, &y), 1) << "never equal";
    // Passes by returning: deleting a null item must do no harm.
    list.deleteItem(nullptr);
}

struct ReferenceRow {
    const char *text;
    long start;  // -1: none
};

void PrintTo(const ReferenceRow &r, std::ostream *os) { *os << '"' << r.text << '"'; }

class Reference : public testing::TestWithParam<ReferenceRow> {};

TEST_P(Reference, StartOfTheFirstManualReference) {
    // The result is an offset into the text, or npos, which the table writes as -1.
    const size_t found = findManReference(GetParam().text);
    if (GetParam().start < 0)
        EXPECT_EQ(found, std::string::npos);
    else
        EXPECT_EQ(found, size_t(GetParam().start));
}

// At most one blank may stand between name and parenthesis. In "see also ls(1)" the result 9 is
// the offset of the name, not of the parenthesis. Sections such as "3pm" and "n" are accepted,
// while "0", "l", an empty one and "12345" are not.
INSTANTIATE_TEST_SUITE_P(
    Texts, Reference,
    testing::Values(ReferenceRow{"ls(1)", 0}, ReferenceRow{"ls (1)         - list", 0},
                    ReferenceRow{"see also ls(1)", 9}, ReferenceRow{"see  ls (1)", 5},
                    ReferenceRow{"ls  (1)", -1}, ReferenceRow{"(1) x", -1}, ReferenceRow{"ls()", -1},
                    ReferenceRow{"ls(12345)", -1}, ReferenceRow{"ls(3pm)", 0}, ReferenceRow{"tcl(n)", 0},
                    ReferenceRow{"x(0)", -1}, ReferenceRow{"x(l)", -1}, ReferenceRow{"x(1", -1},
                    ReferenceRow{"a(b) c(1)", -1},  // only the first '(' counts
                    ReferenceRow{"x) y(1)", 3}, ReferenceRow{"", -1}));

struct TitleRow {
    const char *what, *content, *title;
    bool fromPath;
};

void PrintTo(const TitleRow &r, std::ostream *os) { *os << r.what; }

class Title : public testing::TestWithParam<TitleRow> {};

TEST_P(Title, FromTheDocument) {
    const TitleRow &r = GetParam();
    qntest::TempDir dir;
    const std::string path = dir / "page.html";
    qntest::writeFile(path, r.content);
    // Starts as the opposite of the expected value, so the check fails if htmlTitle leaves the
    // flag unwritten.
    bool fromPath = !r.fromPath;
    const std::string title = htmlTitle(path, &fromPath);
    EXPECT_EQ(fromPath, r.fromPath);
    // When the path serves as title, the row's own title is not compared.
    EXPECT_EQ(title, r.fromPath ? path : std::string(r.title));
}

// Lines are joined without their ends, so "Two" and "Lines" become "TwoLines", and a carriage
// return goes with its newline. Gathered text is cut at the first end tag. Markup and entities
// stay as they are, so the title is HTML, not plain text.
INSTANTIATE_TEST_SUITE_P(
    Files, Title,
    testing::Values(TitleRow{"one line", "<html><TITLE>Hello</TITLE>\nx\n", "Hello", false},
                    TitleRow{"any case", "<Title>Mixed</tItLe> rest\nx\n", "Mixed", false},
                    TitleRow{"empty title", "<TITLE></TITLE>\nx\n", "", false},
                    TitleRow{"over two lines", "<title>Two\nLines</title>\nx\n", "TwoLines", false},
                    TitleRow{"end tag in gathered text", "<title>A\nB</title>C</TITLE>\nx\n", "AB", false},
                    TitleRow{"closing line is the last", "<title>Two\nLines</title>\n", "TwoLines</title>", false},
                    TitleRow{"never closed", "<title>Open\nmore\nend\n", "Openmoreend", false},
                    TitleRow{"on the last line", "x\n<TITLE>Last</TITLE>\n", "", true},
                    TitleRow{"last line without end", "x\n<TITLE>Last</TITLE>", "", true},
                    TitleRow{"no title", "a\nb\n", "", true}, TitleRow{"empty file", "", "", true},
                    TitleRow{"line ends of two bytes", "<TITLE>Dos\r\nx\r\n</TITLE>\r\ny\r\n", "Dosx", false},
                    TitleRow{"title stays HTML", "<TITLE>A &amp; <b>B</b></TITLE>\n\n", "A &amp; <b>B</b>", false}));

TEST(Title, UnreadableFileHasNone) {
    // Set to true so that the false expected below must come from the call. An empty title with
    // false tells an unreadable file from an untitled one, which gives its path.
    bool fromPath = true;
    EXPECT_EQ(htmlTitle("/nonexistent/page.html", &fromPath), "");
    EXPECT_FALSE(fromPath);
}

TEST(Escape, EveryCharacterThatMeansSomethingInHtml) {
    EXPECT_EQ(htmlEscape("a<b>&\"c'd"), "a&lt;b&gt;&amp;&quot;c&#39;d");
    // A lone byte 0xE9 is not valid UTF-8 and must still pass through unchanged.
    EXPECT_EQ(htmlEscape("\xe9 plain"), "\xe9 plain");
}

}  // namespace
