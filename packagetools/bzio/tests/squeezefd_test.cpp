// squeezefd as built (build/lib/squeezefd.o, linked with a stand-in of the
// library's handle) against the real bzip2 program: round trips both ways,
// damaged streams, a full disk, and the handle's three words.
#include "fd_standin.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>

using qntest::readFile;
using qntest::runCommand;
using qntest::shellQuote;
using qntest::TempDir;
using qntest::writeFile;

namespace {

bool haveBzip2()
{
    return runCommand("command -v bzip2").status == 0;
}

#define REQUIRE_BZIP2()                                           \
    do {                                                          \
        if (!haveBzip2())                                         \
            GTEST_SKIP() << "the bzip2 program is not installed"; \
    } while (0)

std::string randomBytes(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto &c : s)
        c = static_cast<char>(gen());
    return s;
}

std::string text(size_t n)
{
    std::string s;
    for (int i = 0; s.size() < n; i++)
        s += "package " + std::to_string(i) + " of the update list, version 1." + std::to_string(i % 7) + "\n";
    s.resize(n);
    return s;
}

// Writes data through the layer in uneven pieces; the close's result.
int writeThrough(FD_t fd, const std::string &data)
{
    size_t at = 0, piece = 1;
    while (at < data.size()) {
        size_t n = std::min(piece, data.size() - at);
        if (bzdWrite(fd, data.data() + at, n) != static_cast<ssize_t>(n))
            return -100;
        at += n;
        piece = piece * 3 + 1;
    }
    return bzdClose(fd);
}

// Reads a stream to its end in pieces of `piece` bytes; false on an error
// (text then holds bzdStrerror's answer).
bool readThrough(FD_t fd, std::string *out, size_t piece = 7777)
{
    std::string buffer(piece, '\0');
    while (true) {
        ssize_t n = bzdRead(fd, &buffer[0], piece);
        if (n < 0) {
            *out = bzdStrerror(fd);
            return false;
        }
        if (n == 0)
            return true;
        out->append(buffer, 0, static_cast<size_t>(n));
    }
}

std::string bzip2Of(const TempDir &dir, const std::string &data, const std::string &options = "")
{
    writeFile(dir / "plain", data);
    auto r = runCommand("bzip2 -c " + options + " " + shellQuote(dir / "plain") + " > " +
                        shellQuote(dir / "packed.bz2"));
    EXPECT_EQ(r.status, 0) << r.output;
    return readFile(dir / "packed.bz2");
}

struct Sample {
    const char *name;
    std::string data;
    const char *writeMode;
    const char *readMode;
};

std::vector<Sample> samples()
{
    return {
        {"empty", "", "w", "r"},
        {"one byte", "x", "w9", "r"},
        {"text", text(300 * 1024), "w", "rs"},
        {"random over several blocks", randomBytes(1536 * 1024, 7), "w1", "r"},
    };
}

TEST(SqueezefdRoundTrip, LayerWritesBzip2Reads)
{
    REQUIRE_BZIP2();
    for (const auto &s : samples()) {
        SCOPED_TRACE(s.name);
        TempDir dir;
        FD_t fd = bzdOpen((dir / "out.bz2").c_str(), s.writeMode);
        ASSERT_NE(fd, nullptr);
        EXPECT_EQ(fd->fd_fd, -1);
        ASSERT_EQ(writeThrough(fd, s.data), 0);
        auto r = runCommand("bzip2 -dc " + shellQuote(dir / "out.bz2") + " > " + shellQuote(dir / "back"));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(readFile(dir / "back") == s.data);
    }
}

TEST(SqueezefdRoundTrip, Bzip2WritesLayerReads)
{
    REQUIRE_BZIP2();
    for (const auto &s : samples()) {
        SCOPED_TRACE(s.name);
        TempDir dir;
        bzip2Of(dir, s.data, s.data.size() > 1000000 ? "-1" : "");
        FD_t fd = bzdOpen((dir / "packed.bz2").c_str(), s.readMode);
        ASSERT_NE(fd, nullptr);
        std::string back;
        ASSERT_TRUE(readThrough(fd, &back)) << back;
        EXPECT_TRUE(back == s.data) << back.size() << " bytes back of " << s.data.size();
        EXPECT_EQ(bzdRead(fd, &back[0], 0), 0);
        EXPECT_EQ(bzdClose(fd), 0);
    }
}

TEST(SqueezefdRoundTrip, ConcatenatedStreamsAndTrailingGarbage)
{
    REQUIRE_BZIP2();
    TempDir dir;
    std::string first = text(5000), second = randomBytes(3000, 1);
    std::string packed = bzip2Of(dir, first) + bzip2Of(dir, second);
    struct Case {
        const char *name;
        std::string tail;
        bool ok;
    } cases[] = {
        {"two streams", "", true},
        {"garbage after them", "garbage after the streams\n", true},
        {"a third stream cut short", bzip2Of(dir, "third").substr(0, 20), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir / "multi.bz2", packed + c.tail);
        EXPECT_EQ(runCommand("bzip2 -dc " + shellQuote(dir / "multi.bz2") + " >/dev/null").status == 0, c.ok);
        FD_t fd = bzdOpen((dir / "multi.bz2").c_str(), "r");
        ASSERT_NE(fd, nullptr);
        std::string back;
        EXPECT_EQ(readThrough(fd, &back, 1000), c.ok) << back;
        if (c.ok)
            EXPECT_TRUE(back == first + second);
        EXPECT_EQ(bzdClose(fd), 0);
    }
}

TEST(SqueezefdDamage, TruncatedCorruptAndForeignStreamsFail)
{
    REQUIRE_BZIP2();
    TempDir dir;
    std::string good = bzip2Of(dir, text(200 * 1024));
    std::string corrupt = good;
    corrupt[corrupt.size() / 2] ^= 0x5a;
    struct Case {
        const char *name;
        std::string bytes;
        const char *error;
    } cases[] = {
        {"empty file", "", "UNEXPECTED_EOF"},
        {"cut in half", good.substr(0, good.size() / 2), "UNEXPECTED_EOF"},
        {"cut before its end mark", good.substr(0, good.size() - 3), "UNEXPECTED_EOF"},
        {"header only", good.substr(0, 4), "UNEXPECTED_EOF"},
        {"byte flipped", corrupt, "DATA_ERROR"},
        {"not bzip2", "PK\3\4 a zip file, say", "DATA_ERROR_MAGIC"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir / "bad.bz2", c.bytes);
        EXPECT_NE(runCommand("bzip2 -dc " + shellQuote(dir / "bad.bz2") + " >/dev/null 2>&1").status, 0);
        FD_t fd = bzdOpen((dir / "bad.bz2").c_str(), "r");
        ASSERT_NE(fd, nullptr);
        std::string back;
        EXPECT_FALSE(readThrough(fd, &back));
        EXPECT_EQ(back, c.error);
        char byte;
        EXPECT_EQ(bzdRead(fd, &byte, 1), -1) << "a failed stream stays failed";
        EXPECT_EQ(bzdClose(fd), 0);
    }
}

TEST(SqueezefdFullDisk, CloseReportsTheLostFinalWrite)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    // Small: every compressed byte waits for the close.
    FD_t fd = bzdOpen("/dev/full", "w");
    ASSERT_NE(fd, nullptr);
    std::string data = text(100 * 1024);
    EXPECT_EQ(bzdWrite(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    errno = 0;
    EXPECT_EQ(bzdClose(fd), -1);
    EXPECT_EQ(errno, ENOSPC);

    // Large: a block is written out already during the writes.
    fd = bzdOpen("/dev/full", "w1");
    ASSERT_NE(fd, nullptr);
    data = randomBytes(1024 * 1024, 3);
    ssize_t n = 0;
    for (int i = 0; i < 4 && n >= 0; i++)
        n = bzdWrite(fd, data.data(), data.size());
    EXPECT_EQ(n, -1);
    EXPECT_STREQ(bzdStrerror(fd), "IO_ERROR");
    EXPECT_EQ(bzdFlush(fd), 0) << "flushing a broken stream has nothing to hand on";
    errno = 0;
    EXPECT_EQ(bzdClose(fd), -1);
    EXPECT_EQ(errno, ENOSPC);
}

TEST(SqueezefdHandle, FdopenTakesTheDescriptorOver)
{
    REQUIRE_BZIP2();
    TempDir dir;
    int file = open((dir / "fd.bz2").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    int saved = fcntl(5, F_DUPFD_CLOEXEC, 100); // keep whatever 5 was
    ASSERT_EQ(dup2(file, 5), 5);
    close(file);
    FD_t fd = standinHandle(5);
    auto *whole = reinterpret_cast<standinFD *>(fd);
    whole->url = "http://mirror/x.bz2";
    ASSERT_EQ(bzdFdopen(fd, "w"), fd);
    EXPECT_EQ(fd->fd_fd, -1);
    EXPECT_NE(fd->fd_bzd, nullptr);
    EXPECT_EQ(fd->fd_gzd, nullptr);
    EXPECT_EQ(bzdFileno(fd), fd->fd_bzd);
    EXPECT_STREQ(whole->url, "http://mirror/x.bz2");
    EXPECT_EQ(fcntl(5, F_GETFD), -1) << "the stream owns the file; 5 is given up";
    if (saved >= 0) {
        dup2(saved, 5);
        close(saved);
    }
    ASSERT_EQ(writeThrough(fd, "through a descriptor\n"), 0);
    auto r = runCommand("bzip2 -dc " + shellQuote(dir / "fd.bz2"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "through a descriptor\n");

    // A handle without a descriptor cannot take a stream, and is unchanged.
    FD_t none = standinHandle(-1);
    EXPECT_EQ(bzdFdopen(none, "r"), nullptr);
    EXPECT_EQ(none->fd_fd, -1);
    EXPECT_EQ(none->fd_bzd, nullptr);
    free(none);
    EXPECT_EQ(bzdFdopen(nullptr, "r"), nullptr);
}

TEST(SqueezefdHandle, OpenGivesAStreamNotADescriptor)
{
    TempDir dir;
    int before = fdNewCount;
    FD_t fd = bzdOpen((dir / "s.bz2").c_str(), "w");
    ASSERT_NE(fd, nullptr);
    EXPECT_EQ(fdNewCount, before + 1);
    EXPECT_EQ(bzdFileno(fd), fd->fd_bzd);
    EXPECT_NE(bzdFileno(fd), nullptr);
    EXPECT_EQ(fd->fd_fd, -1);
    EXPECT_STREQ(bzdStrerror(fd), "OK");
    EXPECT_EQ(bzdClose(fd), 0);

    // Nothing to open, or no handle to put the stream in: null, nothing made.
    EXPECT_EQ(bzdOpen((dir / "missing/x.bz2").c_str(), "r"), nullptr);
    fdNewFails = 1;
    EXPECT_EQ(bzdOpen((dir / "s.bz2").c_str(), "r"), nullptr);
    fdNewFails = 0;
    EXPECT_EQ(fdNewCount, before + 1);
}

TEST(SqueezefdHandle, NullHandleOrStreamFailsWithoutCrashing)
{
    EXPECT_EQ(bzdClose(nullptr), -2);
    EXPECT_EQ(bzdFileno(nullptr), nullptr);
    char buffer[4];
    FD_t bare = standinHandle(-1);
    for (FD_t fd : {static_cast<FD_t>(nullptr), bare}) {
        EXPECT_EQ(bzdRead(fd, buffer, sizeof buffer), -1);
        EXPECT_EQ(bzdWrite(fd, "abc", 3), -1);
        EXPECT_EQ(bzdFlush(fd), -1);
        EXPECT_STREQ(bzdStrerror(fd), "PARAM_ERROR");
    }
    // Not freed: the caller still owns it (a double free would show here).
    EXPECT_EQ(bzdClose(bare), -2);
    EXPECT_EQ(bare->fd_fd, -1);
    free(bare);
}

TEST(SqueezefdHandle, WrongDirectionIsRefusedButHarmsNothing)
{
    REQUIRE_BZIP2();
    TempDir dir;
    FD_t fd = bzdOpen((dir / "w.bz2").c_str(), "w");
    ASSERT_NE(fd, nullptr);
    char byte;
    EXPECT_EQ(bzdRead(fd, &byte, 1), -1);
    EXPECT_STREQ(bzdStrerror(fd), "SEQUENCE_ERROR");
    EXPECT_EQ(bzdWrite(fd, "still fine\n", 11), 11);
    EXPECT_EQ(bzdFlush(fd), 0);
    EXPECT_EQ(bzdClose(fd), 0);
    EXPECT_EQ(runCommand("bzip2 -dc " + shellQuote(dir / "w.bz2")).output, "still fine\n");

    fd = bzdOpen((dir / "w.bz2").c_str(), "r");
    ASSERT_NE(fd, nullptr);
    EXPECT_EQ(bzdWrite(fd, "x", 1), -1);
    EXPECT_STREQ(bzdStrerror(fd), "SEQUENCE_ERROR");
    std::string back;
    EXPECT_TRUE(readThrough(fd, &back));
    EXPECT_EQ(back, "still fine\n");
    EXPECT_EQ(bzdClose(fd), 0);
}

// The deliverable leaves the library's two functions for the library.
TEST(SqueezefdObject, DefinesTheLayerAndLeavesFdNewToTheLibrary)
{
    const char *lib = getenv("QN_LIB");
    ASSERT_NE(lib, nullptr);
    auto r = runCommand("nm " + shellQuote(std::string(lib) + "/squeezefd.o"));
    ASSERT_EQ(r.status, 0) << r.output;
    for (const char *name : {"bzdFileno", "bzdOpen", "bzdFdopen", "bzdRead", "bzdWrite", "bzdFlush",
                             "bzdStrerror", "bzdClose"})
        EXPECT_NE(r.output.find(std::string(" T ") + name + "\n"), std::string::npos) << name;
    EXPECT_NE(r.output.find(" U fdNew\n"), std::string::npos);
    EXPECT_NE(r.output.find(" U fdFileno\n"), std::string::npos);
    r = runCommand("readelf -h " + shellQuote(std::string(lib) + "/squeezefd.o"));
    EXPECT_NE(r.output.find("REL (Relocatable file)"), std::string::npos) << r.output;
}

} // namespace
