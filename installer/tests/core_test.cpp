// The log and the system-error text rule.
#include "core/paths.h"
#include "core/log.h"
#include "core/windows.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace {

class InDirectory {
public:
    explicit InDirectory(const std::string &path) {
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

    unsetenv("DEBUG");
    logOpen(1);
    logLine("plain %d", 1);
    logDebugLine("hidden %d", 2);
    logClose();
    logLine("after close");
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
    for (const Case &c : cases)
        EXPECT_EQ(systemErrorText(c.text, c.error), c.expected) << c.text;
}

TEST(ProbePath, PrefixesTheProbeRootWhenSet) {
    probeRoot.clear();
    EXPECT_EQ(probePath("/proc/scsi/scsi"), "/proc/scsi/scsi");
    probeRoot = "/fixtures/a";
    EXPECT_EQ(probePath("/proc/scsi/scsi"), "/fixtures/a/proc/scsi/scsi");
    probeRoot.clear();
}

}  // namespace
