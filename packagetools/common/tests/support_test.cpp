// String joining: strput's limit is the joined length without the NUL.
#include "support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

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

} // namespace
