// The application's configuration written to a disk that cannot take it: a
// full tmpfs (with and without the file there before) and a read-only one,
// in a mount namespace of the test's own. A failed write says so, keeps
// the old file, never hangs a later write, and says why; once the disk
// has room again, the next write is there. Each case runs in a child
// process (one thread, so it can have the namespace), whose end the test
// awaits with a bound: a write that waits for ever fails the case.
#include "kdesk.h"
#include "scratchdisk.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using kdesktest::ScratchDisk;

// Runs the case in a child; what it found wrong, or why it could not run.
std::string inChild(const std::function<std::string()> &body) {
    int out[2];
    if (pipe(out) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        const std::string found = body();
        ssize_t rc = write(out[1], found.data(), found.size());
        (void)rc;
        _exit(0);
    }
    close(out[1]);
    std::string found;
    char buf[4096];
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            found += "the child did not end: a write waits for ever";
            kill(child, SIGKILL);
            break;
        }
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        found.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    waitpid(child, nullptr, 0);
    return found;
}

class KDeskConfigDisk : public testing::Test {
protected:
    void SetUp() override {
        if (!qntest::isRoot())
            GTEST_SKIP() << "needs the superuser for a mount namespace of its own";
        config = dir / "config";
    }
    void TearDown() override { kSetAppConfigFile(QString()); }

    qntest::TempDir dir;
    std::string config;
};

const char *const oldText = "[G]\nk=old\n";

// Writes the value into the application's configuration and syncs it.
bool write(const QString &value) {
    KConfigGroup(kAppConfig(), "G").writeEntry("k", value);
    return kSyncAppConfig();
}

TEST_F(KDeskConfigDisk, AFailedWriteKeepsTheFileAndTheNextWriteComes) {
    enum Kind { Full, FullWithoutFile, ReadOnly };
    const struct {
        const char *name;
        Kind kind;
        const char *why;
    } cases[] = {
        {"a full disk", Full, "No space left on device"},
        {"a full disk without the file", FullWithoutFile, "No space left on device"},
        {"a read-only disk", ReadOnly, "Read-only file system"},
    };
    for (const auto &c : cases) {
        const std::string found = inChild([&]() -> std::string {
            ScratchDisk disk(config);
            if (!disk.error().empty())
                return "skip: " + disk.error();
            const std::string rc = config + "/testrc";
            if (c.kind != FullWithoutFile)
                qntest::writeFile(rc, oldText);
            if (!(c.kind == ReadOnly ? disk.makeReadOnly() : disk.fill()))
                return "the disk was not made ready";
            kSetAppConfigFile(QString::fromStdString(rc), KConfig::SimpleConfig);
            const QString big(8192, QLatin1Char('n'));
            std::string wrong;
            for (int i = 0; i < 2; i++)
                if (write(big))
                    wrong += "write " + std::to_string(i + 1) + " said it was done; ";
            const std::string kept = c.kind == FullWithoutFile ? "" : oldText;
            if (qntest::readFile(rc) != kept || qntest::fileExists(rc) != (c.kind != FullWithoutFile))
                wrong += "the old file changed: " + qntest::readFile(rc) + "; ";
            const QString told = kAppConfigNotSaved();
            for (const QString &part : {QString("not saved"), QString::fromStdString(rc), QString(c.why)})
                if (!told.contains(part))
                    wrong += "the message lacks " + part.toStdString() + ": " + told.toStdString() + "; ";

            if (!(c.kind == ReadOnly ? disk.makeWritable() : disk.makeRoom()))
                return wrong + "the disk was not made writable";
            if (!write(big))
                wrong += "the write with room failed; ";
            KConfig written(QString::fromStdString(rc), KConfig::SimpleConfig);
            if (KConfigGroup(&written, "G").readEntry("k", QString()) != big)
                wrong += "the write with room is not in the file; ";
            return wrong;
        });
        if (found.rfind("skip: ", 0) == 0)
            GTEST_SKIP() << found;
        EXPECT_EQ(found, "") << c.name;
    }
}

TEST(KDeskConfigPlace, APipeOrADirectoryInTheFilesPlaceIsNoFile) {
    // Neither is opened: KConfig's read before its write would wait on the
    // pipe for a writer for ever.
    qntest::TempDir dir;
    const std::string pipe = dir / "piperc", directory = dir / "dirrc";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    for (const std::string &rc : {pipe, directory}) {
        const std::string found = inChild([&]() -> std::string {
            kSetAppConfigFile(QString::fromStdString(rc), KConfig::SimpleConfig);
            std::string wrong;
            for (int i = 0; i < 2; i++)
                if (write(QStringLiteral("v")))
                    wrong += "write " + std::to_string(i + 1) + " said it was done; ";
            if (!kAppConfigNotSaved().contains(QString::fromStdString(rc)))
                wrong += "the message lacks the file: " + kAppConfigNotSaved().toStdString();
            return wrong;
        });
        EXPECT_EQ(found, "") << rc;
    }
    // A writer for a reader still waiting, if any.
    const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0)
        close(fd);
}

} // namespace
