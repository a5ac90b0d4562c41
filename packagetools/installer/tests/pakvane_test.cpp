// pakvane's pieces without a display: dependency lines, fetch progress and
// its stream, URL names and the safe opening of package files.
#include "fetch.h"
#include "handoff.h"
#include "progress.h"
#include "transaction.h"
#include "../../common/tests/reply_bytes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// These tests exercise conflict lines, fetching and file opening without a window. Stream tests
// pass prepared bytes or a silent pipe straight to read_fetch_stream, while the fetch_url tests
// run a real perl script chosen through the environment. Fixtures give each test its own directory
// and remove it afterwards. Progress and environment variables are shared by the whole process, so
// tests read the former under the lock and put the latter back.
TEST(ConflictLinesTest, FlagsInTheirOrderAndBothSenses)
{
    struct Case {
        DepConflict c;
        const char *line;
    } cases[] = {
        {{"bar", "2.0", "1", "libfoo", "1.2", DEP_GREATER | DEP_EQUAL, DepConflict::Requires},
         "libfoo >= 1.2 is needed by bar-2.0-1"},
        {{"bar", "2.0", "1", "libfoo", "1.2", DEP_LESS, DepConflict::Requires},
         "libfoo < 1.2 is needed by bar-2.0-1"},
        {{"bar", "2.0", "1", "libfoo", "3", DEP_SERIAL | DEP_EQUAL | DEP_LESS, DepConflict::Requires},
         "libfoo <=S 3 is needed by bar-2.0-1"},
        {{"bar", "2.0", "1", "libfoo", "", 0, DepConflict::Requires}, "libfoo is needed by bar-2.0-1"},
        {{"qnapp", "1.0", "1", "qnlib", "2.0", DEP_EQUAL, DepConflict::Conflicts},
         "qnlib = 2.0 conflicts with qnapp-1.0-1"},
        // A package the library named only by its label.
        {{"qnapp-1.0-1.noarch", "", "", "qnlib", "", 0, DepConflict::Requires},
         "qnlib is needed by qnapp-1.0-1.noarch"},
    };
    // conflict_lines takes a pointer and a count, so the conflicts are gathered into one
    // contiguous block, in the order of the cases.
    std::vector<DepConflict> all;
    for (const auto &k : cases)
        all.push_back(k.c);
    std::vector<std::string> lines = conflict_lines(all.data(), static_cast<int>(all.size()));
    ASSERT_EQ(lines.size(), all.size());
    for (size_t i = 0; i < lines.size(); i++)
        EXPECT_EQ(lines[i], cases[i].line);
}

TEST(ConflictLinesTest, LongPackageDataIsNotCut)
{
    // The expected line is 6521 characters long, so formatting through a small fixed buffer would
    // show as a cut line.
    DepConflict c{std::string(3000, 'n'), "1", "1", std::string(2000, 'd'), std::string(1500, '9'),
                  DEP_EQUAL, DepConflict::Requires};
    std::string line = conflict_lines(&c, 1).at(0);
    EXPECT_EQ(line, c.needsName + " = " + c.needsVersion + " is needed by " + c.byName + "-1-1");
}

TEST(FetchTest, FileProgress)
{
    for (int n = 0; n < 10; n++)
        EXPECT_DOUBLE_EQ(file_progress(n, 10240), n / 10.0);
    EXPECT_EQ(file_progress(5, 0), 0);
    // 500 * 1024 / 1024 is 500, which is capped to 1.
    EXPECT_EQ(file_progress(500, 1024), 1) << "never above 1";
}

TEST(FetchTest, UrlsAndTheirNames)
{
    EXPECT_TRUE(is_url("http://mirror/x.rpm"));
    EXPECT_TRUE(is_url("ftp://mirror/x.rpm"));
    EXPECT_FALSE(is_url("https://mirror/x.rpm"));
    EXPECT_FALSE(is_url("/tmp/http://x"));
    EXPECT_EQ(base_name("http://m/a/b/pkg-1.0-1.i386.rpm"), "pkg-1.0-1.i386.rpm");
    EXPECT_EQ(base_name("http://m/dir/"), "");
}

struct StreamRun {
    FetchOutcome outcome;
    std::vector<double> progress;
};

// cancelAfter is how many times the cancel question is answered with no before the first yes; a
// negative value means no cancel at all.
StreamRun readStream(const std::string &bytes, int cancelAfter = -1)
{
    StreamRun run;
    int fd = replyFd(bytes);
    int asked = 0;
    run.outcome = read_fetch_stream(
        fd, [&] { return cancelAfter >= 0 && asked++ >= cancelAfter; },
        [&](double p) { run.progress.push_back(p); });
    close(fd);
    return run;
}

TEST(FetchTest, ProgressStreams)
{
    StreamRun ten = readStream(ReplyBytes().integer(10240).raw("0123456789").data);
    EXPECT_EQ(ten.outcome, FetchOutcome::Fetched);
    ASSERT_EQ(ten.progress.size(), 10u);
    EXPECT_DOUBLE_EQ(ten.progress[9], 0.9);

    StreamRun empty = readStream(ReplyBytes().integer(0).raw("x").data);
    EXPECT_EQ(empty.outcome, FetchOutcome::Fetched);
    EXPECT_EQ(empty.progress, std::vector<double>{0});

    // Byte index 2 already gives 2 * 1024 / 2048 = 1, and the 97 bytes after it stay at the cap
    // without failing the fetch.
    StreamRun oversized = readStream(ReplyBytes().integer(2048).raw(std::string(100, '.')).data);
    EXPECT_EQ(oversized.outcome, FetchOutcome::Fetched);
    EXPECT_EQ(oversized.progress.back(), 1);

    EXPECT_EQ(readStream(ReplyBytes().integer(-1).data).outcome, FetchOutcome::Failed);
    EXPECT_EQ(readStream(ReplyBytes().integer(-7).raw("...").data).outcome, FetchOutcome::Failed);
    // Two bytes are too few for the size, which counts as a failed fetch and not as a small
    // number.
    EXPECT_EQ(readStream(std::string("\x10\x00", 2)).outcome, FetchOutcome::Failed);
    EXPECT_EQ(readStream("").outcome, FetchOutcome::Failed);

    // Asked once before the size, then before each byte.
    StreamRun cancelled = readStream(ReplyBytes().integer(10240).raw("0123456789").data, 4);
    EXPECT_EQ(cancelled.outcome, FetchOutcome::Cancelled);
    // The four refusals cover the size and three bytes; the fifth question, before the fourth
    // byte, cancels.
    EXPECT_EQ(cancelled.progress.size(), 3u);
}

// A script that goes quiet, before the size (its server never answers),
// halfway through it, or after it: the writer stays open and silent, so
// only the cancel can end the read. Should the reader not hear the cancel,
// the writer is closed after a generous wait so that the test fails rather
// than hangs.
TEST(FetchTest, QuietScriptStillHearsCancel)
{
    int size = 4096;
    // The size travels as the raw bytes of an int in this machine's order, since the reader fills
    // an int directly.
    const std::string whole(reinterpret_cast<const char *>(&size), sizeof size);
    for (const std::string &sent : {std::string(), whole.substr(0, 2), whole}) {
        SCOPED_TRACE(sent.size());
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        ASSERT_EQ(write(p[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
        // Guards asked and done, which the reading thread and the watchdog would otherwise share
        // unprotected.
        std::mutex m;
        std::condition_variable changed;
        int asked = 0;
        bool done = false, writerClosed = false;
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> g(m);
            // The predicate matters when the read ends before the watchdog starts waiting: done is
            // then already true and the missed notification does no harm.
            if (!changed.wait_for(g, std::chrono::minutes(2), [&] { return done; })) {
                close(p[1]);
                writerClosed = true;
            }
        });
        FetchOutcome o = read_fetch_stream(
            p[0],
            [&] {
                std::lock_guard<std::mutex> g(m);
                // The fourth question gets the first yes, so the reader must keep asking while no
                // bytes arrive.
                return ++asked > 3;
            },
            [](double) {});
        {
            std::lock_guard<std::mutex> g(m);
            done = true;
        }
        changed.notify_all();
        // After the join writerClosed can be read without the mutex, and the thread no longer uses
        // locals that are about to go.
        watchdog.join();
        EXPECT_EQ(o, FetchOutcome::Cancelled);
        close(p[0]);
        // The watchdog may have closed this end already, and a second close could hit a reused
        // descriptor number.
        if (!writerClosed)
            close(p[1]);
    }
}

// A fresh directory per test, removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        // mkdtemp writes the final name into its argument, so this must be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/pakvane-test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { ASSERT_EQ(system(("rm -rf " + dir).c_str()), 0); }
};

// fetch_url with a small perl script in the fetch script's place: the
// arguments it gets, the shared progress state, and its exit status.
class FetchUrlTest : public TempDirTest {
protected:
    // The variable is dropped first, so no later test is pointed at a script in a removed
    // directory.
    void TearDown() override
    {
        unsetenv("PAKVANE_FETCH_SCRIPT");
        TempDirTest::TearDown();
    }
    void script(const std::string &body)
    {
        std::string path = dir + "/fetch.pm";
        FILE *f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // The prologue records the arguments joined by "|" before the body runs, so they are kept
        // even when the body exits at once. Unbuffered output lets progress bytes leave as they
        // are printed.
        fprintf(f, "binmode STDOUT; $| = 1;\nopen(my $a, '>', '%s/args'); print $a join('|', @ARGV);\n%s\n",
                dir.c_str(), body.c_str());
        fclose(f);
        // Each fetch_url call looks the path up again, so a test can call script several times and
        // replace the last body.
        setenv("PAKVANE_FETCH_SCRIPT", path.c_str(), 1);
    }
};

TEST_F(FetchUrlTest, FirstOfTwoUrlsFillsHalfTheFetchBar)
{
    if (system("command -v perl >/dev/null") != 0)
        GTEST_SKIP() << "no perl";
    // Three bytes for a size of 2048 give 0, 0.5 and 1. As the first of two URLs, the last makes
    // the fetch bar (1 + 0) / 2 = 0.5.
    script("print pack('l', 2048), 'abc'; exit 0;");
    EXPECT_EQ(fetch_url("http://m/dir/qnlib-2.0-1.noarch.rpm", 0, 2), FetchOutcome::Fetched);
    {
        std::lock_guard<std::mutex> g(lock);
        EXPECT_DOUBLE_EQ(pkgProgressVal, 1);
        EXPECT_DOUBLE_EQ(fetchProgressVal, 0.5);
    }
    FILE *f = fopen((dir + "/args").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char args[256] = {0};
    ASSERT_NE(fgets(args, sizeof args, f), nullptr);
    fclose(f);
    // A second argument would appear after a "|", so this also proves that the URL is passed
    // alone.
    EXPECT_STREQ(args, "http://m/dir/qnlib-2.0-1.noarch.rpm");
}

TEST_F(FetchUrlTest, ScriptFailuresAreFailedFetches)
{
    if (system("command -v perl >/dev/null") != 0)
        GTEST_SKIP() << "no perl";
    script("print pack('l', -1); exit 0;");
    EXPECT_EQ(fetch_url("http://m/a.rpm", 0, 1), FetchOutcome::Failed);
    // The stream by itself reads as Fetched, since it has a valid size and then ends; the exit
    // status of 3 turns it into a failure.
    script("print pack('l', 10), 'x'; exit 3;");
    EXPECT_EQ(fetch_url("http://m/a.rpm", 0, 1), FetchOutcome::Failed) << "a whole stream, a bad exit";
    script("exit 0;");
    EXPECT_EQ(fetch_url("http://m/a.rpm", 0, 1), FetchOutcome::Failed) << "no size at all";
    // Copied into a string because the pointer from getenv may not survive the setenv below.
    std::string path = getenv("PATH");
    setenv("PATH", dir.c_str(), 1);
    EXPECT_EQ(fetch_url("http://m/a.rpm", 0, 1), FetchOutcome::Failed) << "no perl on the path";
    setenv("PATH", path.c_str(), 1);
}

class OpenPackageTest : public TempDirTest {
protected:
    // Makes an empty file owned by the current user; open_package_file looks at type and owner,
    // not at content.
    std::string file(const char *name)
    {
        std::string p = dir + "/" + name;
        int fd = open(p.c_str(), O_CREAT | O_WRONLY, 0644);
        EXPECT_GE(fd, 0);
        close(fd);
        return p;
    }
    bool opens(const std::string &path, bool fetched)
    {
        struct stat st;
        int fd = open_package_file(path, fetched, &st);
        if (fd >= 0)
            close(fd);
        return fd >= 0;
    }
};

TEST_F(OpenPackageTest, FetchedFilesAreNeverReachedThroughLinks)
{
    std::string real = file("real.rpm");
    std::string link = dir + "/link.rpm";
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    EXPECT_TRUE(opens(real, true));
    EXPECT_FALSE(opens(link, true));
    EXPECT_TRUE(opens(link, false)) << "a path the user gave may be a link";
    // A directory can be opened read-only, so it is the regular-file check that refuses it.
    EXPECT_FALSE(opens(dir, false)) << "a directory is not a package";
    EXPECT_FALSE(opens(dir + "/missing.rpm", false));
    std::string fifo = dir + "/fifo.rpm";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // No writer has the FIFO open, so a blocking open would wait for one. The non-blocking open
    // returns at once and the file type is then refused.
    EXPECT_FALSE(opens(fifo, false)) << "and must not hang";
}

TEST_F(OpenPackageTest, FetchedFilesMustBeOurOwn)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another user";
    std::string other = file("other.rpm");
    ASSERT_EQ(chown(other.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(opens(other, true));
    // The owner is checked for fetched files alone, so the same file opens as a path the user
    // gave.
    EXPECT_TRUE(opens(other, false));
}

} // namespace
