// Script reply readers: complete items, and replies that are cut short or
// lie about their lengths.
#include "reply.h"
#include "reply_bytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// These tests feed hand-built byte replies to the script reply readers and check what comes out.
// ReplyBytes lays out integers, length-prefixed blobs and raw bytes, and replyFd turns the result
// into a descriptor, from which successive readers carry on where the last one stopped.
// read_reply_string_array reports a bad reply through its result, while the get_ readers end the
// program with reply_failure_status.
struct ArrayCase {
    const char *what;
    std::string bytes;
    bool ok;
    std::vector<std::string> strings;
};

// The length is passed because a std::string made from a bare literal stops at its first NUL:
// "a\0b\0" would become "a" instead of four bytes.
std::string nul(const char *s, size_t n) { return std::string(s, n); }

TEST(ReplyTest, StringArrays)
{
    // A string array is a count, a blob length and the blob, with a NUL ending each string. Count
    // 2 over the three bytes "a\0b" fails because "b" has no NUL inside the blob.
    const ArrayCase cases[] = {
        {"empty", ReplyBytes().integer(0).blob("").data, true, {}},
        {"two one-letter strings", ReplyBytes().integer(2).blob(nul("a\0b\0", 4)).data, true, {"a", "b"}},
        {"empty strings", ReplyBytes().integer(3).blob(nul("\0\0\0", 3)).data, true, {"", "", ""}},
        {"bytes after the last string are ignored", ReplyBytes().integer(1).blob(nul("ab\0cd", 5)).data, true, {"ab"}},
        {"last string runs past the blob", ReplyBytes().integer(2).blob(nul("a\0b", 3)).data, false, {}},
        {"more strings than the blob holds", ReplyBytes().integer(3).blob(nul("a\0b\0", 4)).data, false, {}},
        {"count larger than the blob", ReplyBytes().integer(1000000).blob(nul("a\0", 2)).data, false, {}},
        {"negative count", ReplyBytes().integer(-1).blob("").data, false, {}},
        {"negative blob length", ReplyBytes().integer(1).integer(-5).data, false, {}},
        {"blob cut short", ReplyBytes().integer(1).integer(10).raw(nul("abc\0", 4)).data, false, {}},
        {"length announces 2 GB", ReplyBytes().integer(1).integer(0x7fffffff).raw(nul("a\0", 2)).data, false, {}},
        {"count cut short", std::string("\x01\x00", 2), false, {}},
        {"nothing at all", std::string(), false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int fd = replyFd(c.bytes);
        ASSERT_GE(fd, 0);
        char **array = nullptr;
        // No good reply leaves -1 here, so a reader that succeeds without setting the count fails
        // the size check.
        int count = -1;
        bool ok = read_reply_string_array(fd, &array, &count);
        close(fd);
        ASSERT_EQ(ok, c.ok);
        if (!ok)
            continue;
        ASSERT_EQ(count, static_cast<int>(c.strings.size()));
        for (int i = 0; i < count; i++)
            EXPECT_EQ(array[i], c.strings[i]);
        EXPECT_EQ(array[count], nullptr);
        free_string_array(array);
    }
}

TEST(ReplyTest, IntegersAndStringsInSequence)
{
    // The final 7 is read correctly only if each reader before it took exactly its own bytes.
    int fd = replyFd(ReplyBytes().integer(-1).integer(42).blob(nul("x\0y", 3)).integer(7).data);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(get_int(fd), -1);
    EXPECT_EQ(get_int(fd), 42);
    int length = 0;
    char *s = get_string(fd, &length);
    ASSERT_EQ(length, 3);
    EXPECT_EQ(std::string(s, 3), nul("x\0y", 3));
    EXPECT_EQ(s[3], '\0') << "a NUL follows the blob so text blobs are strings";
    free(s);
    EXPECT_EQ(get_int(fd), 7);
    close(fd);
}

TEST(ReplyTest, ReadsAcrossShortPipeWrites)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    std::string bytes = ReplyBytes().integer(2).blob(nul("hello\0world\0", 12)).data;
    // One byte per write: the reader must gather every item whole.
    for (char ch : bytes)
        ASSERT_EQ(write(p[1], &ch, 1), 1);
    close(p[1]);
    int count = 0;
    char **a = get_string_array(p[0], &count);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(a[0], "hello");
    EXPECT_STREQ(a[1], "world");
    free_string_array(a);
    close(p[0]);
}

using ReplyDeathTest = ::testing::Test;

TEST_F(ReplyDeathTest, UnreadableReplyEndsTheProgramWithAMessage)
{
    // The blob announces 50 bytes and five follow.
    int fd = replyFd(ReplyBytes().integer(1).integer(50).raw("short").data);
    ASSERT_GE(fd, 0);
    EXPECT_EXIT(get_string_array(fd, nullptr), ::testing::ExitedWithCode(1), "cut short or malformed");
    // The death test runs its statement in a forked child that shares this descriptor's offset, so
    // the bytes read there must be rewound here.
    lseek(fd, 0, SEEK_SET);
    reply_failure_status = 2;
    EXPECT_EXIT({ get_int(fd); get_string(fd, nullptr); }, ::testing::ExitedWithCode(2), "cut short");
    // The status is global, so later tests need it back at 1.
    reply_failure_status = 1;
    close(fd);
}

} // namespace
