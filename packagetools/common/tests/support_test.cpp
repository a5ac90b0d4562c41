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
    };
    for (const auto &c : cases)
        EXPECT_EQ(one_line(c.text), c.shown) << c.text;
}

} // namespace
