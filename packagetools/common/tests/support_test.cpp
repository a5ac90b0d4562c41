// String joining: strput's limit is the joined length without the NUL.
// Outside text on one line: control characters and stray bytes escaped.
#include "screentext.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

TEST(SupportTest, StrputWritesOnlyWithinTheLimit)
{
    struct Case {
        const char *a, *b, *c;
        size_t limit;
        int result;
        const char *written;
    } cases[] = {
        {"abc", "de", nullptr, 5, 1, "abcde"},
        {"abc", "de", nullptr, 4, 0, ""},
        {"abc", "de", nullptr, 100, 1, "abcde"},
        {"", "", nullptr, 0, 1, ""},
        {"ab", "c", "de", 5, 1, "abcde"},
        {"ab", "c", "de", 4, 0, ""},
    };
    for (const auto &k : cases) {
        char buffer[16];
        memset(buffer, 0, sizeof buffer);
        int r = k.c ? strput3(buffer, k.a, k.b, k.c, k.limit) : strput(buffer, k.a, k.b, k.limit);
        EXPECT_EQ(r, k.result) << k.a << "+" << k.b << " limit " << k.limit;
        EXPECT_STREQ(buffer, k.written);
        // Nothing past the NUL of the joined text is touched.
        size_t used = strlen(k.written) + 1;
        for (size_t i = k.result ? used : 0; i < sizeof buffer; i++)
            ASSERT_EQ(buffer[i], 0);
    }
}

TEST(SupportTest, ConcatenationsAreNewBlocks)
{
    char *two = strconcat("/tmp/", "pkg.rpm");
    char *three = strconcat3("a", "", "c");
    EXPECT_STREQ(two, "/tmp/pkg.rpm");
    EXPECT_STREQ(three, "ac");
    EXPECT_TRUE(streq(two, "/tmp/pkg.rpm"));
    EXPECT_FALSE(streq(two, "/tmp/pkg.rp"));
    free(two);
    free(three);
}

TEST(SupportTest, OneLineEscapesWhatWouldBreakOrSteerTheLine)
{
    struct Case {
        std::string text, shown;
    } cases[] = {
        {"qnlib-2.0-1.noarch.rpm", "qnlib-2.0-1.noarch.rpm"},
        {"line1\nline2\r\n", "line1\\x0Aline2\\x0D\\x0A"},
        {"a\x1b[31mb\tc\x7f", "a\\x1B[31mb\\x09c\\x7F"},
        {std::string("a\0b", 3), "a\\x00b"},
        // C1 (NEL, CSI) and the line separator, each byte of the character.
        {"a\u0085b\u009bc\u2028d", "a\\xC2\\x85b\\xC2\\x9Bc\\xE2\\x80\\xA8d"},
        // Bytes that are no UTF-8, one escape each; what follows is kept.
        {"caf\xe9.rpm", "caf\\xE9.rpm"},
        {"\xe2\x80", "\\xE2\\x80"},
        {"caf\u00e9 \u6587", "caf\u00e9 \u6587"},
        // The bidirectional controls, which would make a name read as
        // another ("abc\u202egpj.rpm" as "abcmpr.jpg"); right-to-left
        // letters themselves are text.
        {"abc\u202egpj.rpm", "abc\\xE2\\x80\\xAEgpj.rpm"},
        {"\u061c\u200e\u200f\u202a\u202b\u202c\u202d\u2066\u2067\u2068\u2069",
         "\\xD8\\x9C\\xE2\\x80\\x8E\\xE2\\x80\\x8F\\xE2\\x80\\xAA\\xE2\\x80\\xAB\\xE2\\x80\\xAC\\xE2\\x80\\xAD"
         "\\xE2\\x81\\xA6\\xE2\\x81\\xA7\\xE2\\x81\\xA8\\xE2\\x81\\xA9"},
        {"\u05d0\u05d1 \u0627", "\u05d0\u05d1 \u0627"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(one_line(c.text), c.shown) << c.text;
}

// Texts shown in labels and lists (names, versions and summaries from a
// server or a package) keep their lines, but neither bytes that are no
// UTF-8 nor a bidirectional control that would reorder what is around it.
TEST(SupportTest, ValidTextKeepsNoByteThatCouldMislead)
{
    struct Case {
        std::string text, shown;
    } cases[] = {
        {"qnlib >= 2.0 is needed by qnapp-1.0-1", "qnlib >= 2.0 is needed by qnapp-1.0-1"},
        {"two\nlines", "two\nlines"},
        {"caf\xe9", "caf\ufffd"},
        {"qnapp\u202e1.0-1", "qnapp\\xE2\\x80\\xAE1.0-1"},
        {"\u2066a\u2069\u200f", "\\xE2\\x81\\xA6a\\xE2\\x81\\xA9\\xE2\\x80\\x8F"},
        {"\u05d0\u05d1 \u0627", "\u05d0\u05d1 \u0627"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(valid_text(c.text.c_str()), c.shown) << c.text;
}

} // namespace
