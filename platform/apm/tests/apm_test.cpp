// The APM state line reader against lines as kernels write them.
#include "apm.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Accepted rows come first, then rejected ones, which expect a fully zeroed record. "255%" parses
// as a number, but being above 100 it is stored as -1; the bare words "3 1 3 9" are read in base
// 16 just like those with 0x.
TEST(ApmParse, Lines) {
    struct Row {
        const char *line;
        // The expected return value of apm_parse, 0 or -1, not a truth value.
        int ok;
        const char *driver;
        int major, minor, flags, ac, status, bflags, percent, time, minutes;
    } rows[] = {
        {"1.16 1.2 0x03 0x01 0x03 0x09 100% -1 ?\n", 0, "1.16", 1, 2, 0x03, 0x01, 0x03, 0x09, 100, -1, 1},
        {"1.16 1.2 0x03 0x00 0x01 0x01 57% 143 min\n", 0, "1.16", 1, 2, 0x03, 0x00, 0x01, 0x01, 57, 143, 1},
        {"1.13 1.1 0x02 0x00 0x00 0x02 9% 420 sec", 0, "1.13", 1, 1, 0x02, 0, 0, 0x02, 9, 420, 0},
        {"1.16ac 1.2 0x23 0xff 0xff 0x80 -1% -1 ?\n", 0, "1.16ac", 1, 2, 0x23, 0xff, 0xff, 0x80, -1, -1, 1},
        {"1.16 1.2 3 1 3 9 255% 5 min\n", 0, "1.16", 1, 2, 3, 1, 3, 9, -1, 5, 1},
        {"", -1, "", 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"1.16 1.2 0x03 0x01 0x03 0x09 100% -1\n", -1, "", 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"1.16 12 0x03 0x01 0x03 0x09 100% -1 ?\n", -1, "", 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"1.16 1.2 0xzz 0x01 0x03 0x09 100% -1 ?\n", -1, "", 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"1.16 1.2 0x03 0x01 0x03 0x09 100 -1 ?\n", -1, "", 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"averyverylongversion 1.2 0x03 0x01 0x03 0x09 100% -1 ?\n", -1, "", 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"1.16 1.2 0x03 0x01 0x03 0x09 99999999999% -1 ?\n", -1, "", 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Row &r : rows) {
        apm_info i;
        // The record is passed in uninitialised on purpose: apm_parse overwrites all of it, even
        // on failure. For "1.16 12" the driver version is parsed before the missing dot is found,
        // so the empty driver expected there proves the clearing.
        ASSERT_EQ(apm_parse(r.line, &i), r.ok) << r.line;
        EXPECT_STREQ(i.driver_version, r.driver) << r.line;
        EXPECT_EQ(i.apm_version_major, r.major) << r.line;
        EXPECT_EQ(i.apm_version_minor, r.minor) << r.line;
        EXPECT_EQ(i.apm_flags, r.flags) << r.line;
        EXPECT_EQ(i.ac_line_status, r.ac) << r.line;
        EXPECT_EQ(i.battery_status, r.status) << r.line;
        EXPECT_EQ(i.battery_flags, r.bflags) << r.line;
        EXPECT_EQ(i.battery_percentage, r.percent) << r.line;
        EXPECT_EQ(i.battery_time, r.time) << r.line;
        EXPECT_EQ(i.using_minutes, r.minutes) << r.line;
    }
}

TEST(ApmRead, FollowsTheSettablePath) {
    char path[] = "/tmp/apm-test.XXXXXX";
    // mkstemp fills in the X's in place, so path has to be a writable array.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char line[] = "1.16 1.2 0x03 0x00 0x01 0x01 42% 77 min\n";
    ASSERT_EQ(write(fd, line, sizeof line - 1), static_cast<ssize_t>(sizeof line - 1));
    close(fd);

    // apm_proc_path asks the environment on each call, so the change takes effect within this
    // process.
    setenv("QN_APM_PROC", path, 1);
    EXPECT_STREQ(apm_proc_path(), path);
    apm_info i;
    ASSERT_EQ(apm_read(&i), 0);
    EXPECT_EQ(i.battery_percentage, 42);
    EXPECT_EQ(i.battery_time, 77);

    unlink(path);
    EXPECT_EQ(apm_read(&i), -1);
    unsetenv("QN_APM_PROC");
    EXPECT_STREQ(apm_proc_path(), "/proc/apm");
}

// The pipe has no writer, so a blocking open would hang this test instead of failing it. With
// O_NONBLOCK the open returns at once and the fstat check then turns the pipe away.
TEST(ApmRead, APipeIsPassedOver) {
    char dir[] = "/tmp/apm-test.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string pipe = std::string(dir) + "/apm";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    setenv("QN_APM_PROC", pipe.c_str(), 1);
    apm_info i;
    EXPECT_EQ(apm_read(&i), -1);
    unsetenv("QN_APM_PROC");
    // rmdir removes only an empty directory, so the pipe goes first.
    unlink(pipe.c_str());
    rmdir(dir);
}

} // namespace
