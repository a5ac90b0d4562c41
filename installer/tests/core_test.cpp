// The log, the system-error text rule and the boot floppy's kickstart copy.
#include "core/install.h"
#include "core/paths.h"
#include "core/log.h"
#include "core/windows.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// Changes the working directory for the life of the object, because the log in test mode is
// written to debug.log relative to it. Declare it after the TempDir it enters: destruction runs in
// reverse, so the process leaves the directory before that is removed.
class InDirectory {
public:
    explicit InDirectory(const std::string &path) {
        // With a null buffer getcwd allocates the result itself, so the path is copied into
        // previous_ and the buffer then freed.
        char *old = getcwd(nullptr, 0);
        previous_ = old;
        std::free(old);
        EXPECT_EQ(chdir(path.c_str()), 0);
    }
    ~InDirectory() { EXPECT_EQ(chdir(previous_.c_str()), 0); }

private:
    std::string previous_;
};

TEST(Log, TestModeWritesStarLinesToDebugLogAndDebugLinesOnlyWithDebugSet) {
    qntest::TempDir dir;
    InDirectory in(dir.path());
    logLine("before %s", "open");  // no stream yet: nothing, no failure

    // A DEBUG variable inherited from the caller's environment would let the "hidden" line
    // through.
    unsetenv("DEBUG");
    logOpen(1);
    logLine("plain %d", 1);
    logDebugLine("hidden %d", 2);
    logClose();
    logLine("after close");
    // The log adds the star and the newline itself. The exact comparison also proves that the
    // lines written before logOpen and after logClose went nowhere.
    EXPECT_EQ(qntest::readFile(dir / "debug.log"), "* plain 1\n");

    setenv("DEBUG", "", 1);
    logOpen(1);
    logDebugLine("shown %d", 3);
    logClose();
    unsetenv("DEBUG");
    // Test mode truncates: one run, one log.
    EXPECT_EQ(qntest::readFile(dir / "debug.log"), "* shown 3\n");
}

TEST(SystemErrorText, PlaceholderTakesTheErrorTextOnceOtherwiseItFollowsAColon) {
    struct Case {
        const char *text;
        int error;
        const char *expected;
    } cases[] = {
        {"cannot create network config file: %s", ENOSPC,
         "cannot create network config file: No space left on device"},
        {"Error loading ramdisk.", EIO, "Error loading ramdisk.: Input/output error"},
        {"cannot open /etc/keymaps.gz: %s", ENOENT,
         "cannot open /etc/keymaps.gz: No such file or directory"},
        {"%s and %s", EACCES, "Permission denied and %s"},
    };
    // The last case has two placeholders and only the first is filled. The second must come out as
    // literal text, so the result is not run through a formatter again.
    for (const Case &c : cases)
        EXPECT_EQ(systemErrorText(c.text, c.error), c.expected) << c.text;
}

TEST(ProbePath, PrefixesTheProbeRootWhenSet) {
    // probeRoot is global to the process, so it is cleared both before and after. A value left
    // behind would redirect probe paths in later tests.
    probeRoot.clear();
    EXPECT_EQ(probePath("/proc/scsi/scsi"), "/proc/scsi/scsi");
    probeRoot = "/fixtures/a";
    EXPECT_EQ(probePath("/proc/scsi/scsi"), "/fixtures/a/proc/scsi/scsi");
    probeRoot.clear();
}

// A descriptor whose reads give `data` and then fail: a loopback TCP
// connection that its peer resets once all of the data has arrived.
int readFailingAfter(const std::string &data) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so bind picks a free one, and getsockname then writes it back into address
    // for the connect below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return -1;
    int reader = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The blocking connect succeeds before accept is called, because the kernel completes the
    // handshake for a listening socket. One thread can therefore play both ends.
    if (connect(reader, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return -1;
    int writer = accept(listener, nullptr, nullptr);
    close(listener);
    if (writer < 0 || write(writer, data.data(), data.size()) != ssize_t(data.size()))
        return -1;
    // A reset discards data that has not been delivered yet, so the loop waits until all of it is
    // queued at the reader. Once part of the data is there poll returns at once, otherwise after
    // 100 ms. The counter ends the wait if the data never arrives in full.
    for (int waited = 0, queued = 0; queued < int(data.size()); waited++) {
        pollfd in{reader, POLLIN, 0};
        if (waited > 600 || poll(&in, 1, 100) < 0 || ioctl(reader, FIONREAD, &queued) != 0)
            return -1;
    }
    // Lingering for zero seconds makes close send a reset. An ordinary close would end the stream
    // in an orderly way, and the reader would see an end of file instead of an error.
    linger reset{1, 0};
    setsockopt(writer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(writer);
    return reader;
}

// The copy the restarted installer reads is whole or not there: a read that
// fails part-way (the floppy) or a full /tmp leaves the file that was there,
// or none, and says so.
TEST(FloppyKickstart, TheCopyIsWholeOrTheOldFileStays) {
    // The text is 20026 bytes long and the failing descriptor delivers only 10000 of them, so the
    // error comes in the middle of the copy and the network line is never read.
    const std::string text = std::string(20000, '#') + "\nnetwork --bootproto dhcp\n";
    const std::string old = "lang fr\n";
    struct Case {
        const char *name;
        bool fullDisk;
        bool readFails;
        bool oldFile;
        const char *said;  // "" for a whole copy
    } cases[] = {
        {"whole", false, false, false, ""},
        {"whole over an old file", false, false, true, ""},
        {"read fails", false, true, false, "Error: Error copying kickstart file from floppy.\n"},
        {"read fails, old file", false, true, true,
         "Error: Error copying kickstart file from floppy.\n"},
        {"full disk", true, false, false, "Error: Error copying kickstart file from floppy.\n"},
        {"full disk, old file", true, false, true,
         "Error: Error copying kickstart file from floppy.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qntest::TempDir source;
        qntest::FullDisk disk;
        // Only the full-disk cases need the small disk; the others fall back to the temporary
        // directory. Skipping ends the whole test, and as these cases stand last in the table, the
        // earlier ones have run by then.
        if (c.fullDisk && !disk.error().empty())
            GTEST_SKIP() << disk.error();
        std::string target = disk.error().empty() ? disk / "ks.cfg" : source / "ks.cfg";
        if (c.oldFile)
            qntest::writeFile(target, old);
        // The disk is filled only after the old file has been written, since there would be no
        // room for that file otherwise.
        if (c.fullDisk)
            ASSERT_TRUE(disk.fill());
        int in;
        if (c.readFails) {
            in = readFailingAfter(text.substr(0, 10000));
        } else {
            qntest::writeFile(source / "floppy.cfg", text);
            in = open((source / "floppy.cfg").c_str(), O_RDONLY | O_CLOEXEC);
        }
        ASSERT_GE(in, 0);
        testing::internal::CaptureStderr();
        int rc = copyFloppyKickstart(in, target.c_str());
        std::string said = testing::internal::GetCapturedStderr();
        close(in);
        EXPECT_EQ(said, c.said);
        EXPECT_EQ(rc, *c.said ? 1 : 0);
        // A missing target reads as an empty string, so a copy that was never made fails the
        // comparison with the text instead of the read.
        std::string copy = qntest::fileExists(target) ? qntest::readFile(target) : "";
        // The comparison is wrapped in EXPECT_TRUE so that a failure reports the size and not
        // 20000 characters of text.
        if (!*c.said)
            EXPECT_TRUE(copy == text) << copy.size() << " bytes";
        else if (c.oldFile)
            EXPECT_TRUE(copy == old) << copy.size() << " bytes";
        else
            EXPECT_FALSE(qntest::fileExists(target));
        // Nothing half-written beside it either.
        if (disk.error().empty())
            EXPECT_EQ(disk.names(), *c.said && !c.oldFile ? "" : " ks.cfg");
    }
}

TEST(FloppyKickstart, FilesThatCannotBeOpened) {
    qntest::TempDir dir;
    struct Case {
        const char *name;
        const char *from;
        std::string to;
        const char *said;
    } cases[] = {
        {"no floppy file", "/nonexistent/ks.cfg", dir / "ks.cfg",
         "Error: Error opening files for kickstart copy: No such file or directory\n\n"},
        {"no directory for the copy", "/dev/null", dir / "missing/ks.cfg",
         "Error: Error opening files for kickstart copy: No such file or directory\n\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // In the first case open fails and -1 is passed on as the descriptor. In the second
        // /dev/null opens, and it is the target's missing directory that fails.
        int in = open(c.from, O_RDONLY | O_CLOEXEC);
        testing::internal::CaptureStderr();
        EXPECT_EQ(copyFloppyKickstart(in, c.to.c_str()), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
        if (in >= 0)
            close(in);
        // In the first case the target could have been created, so this checks that a bad source
        // leaves no empty copy behind.
        EXPECT_FALSE(qntest::fileExists(dir / "ks.cfg"));
    }
}

}  // namespace
