// apmPresent, apmHasTime and apmUsable. The first two keep their first
// answer for the life of a process, so every case runs in a child process.
#include "laptopsettings.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Points the APM functions at made-up files through environment variables and compares their
// answers with tables of expected ones. A case writes its file in a scratch directory, sets the
// variable in the parent and forks, so that the child inherits it. The child's exit status carries
// the answer back. The parent must not call apmPresent or apmHasTime itself, or its children would
// inherit the kept answer.
class Scratch {
public:
    Scratch() {
        char tmpl[] = "/tmp/kvoltline-apm.XXXXXX";
        path_ = mkdtemp(tmpl);
        chmod(path_.c_str(), 0755);  // reachable by the unprivileged child
    }
    ~Scratch() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    // Writing an existing name again replaces its text. The mode is set after the file is made,
    // because fopen gives no execute or set-user-id bit and the umask would cut others.
    std::string file(const std::string &name, const std::string &text, mode_t mode = 0644) const {
        std::string p = path_ + "/" + name;
        FILE *f = std::fopen(p.c_str(), "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
        chmod(p.c_str(), mode);
        return p;
    }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Runs f in a child process (as "nobody" when asked and possible) and
// returns its exit status.
template <class F>
int inChild(F f, bool asNobody = false) {
    pid_t pid = fork();
    if (pid == 0) {
        // The group goes first: once the user is changed, the process may no longer change its
        // group.
        if (asNobody && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(99);
        // Leaves without the parent's exit handlers or a second flush of its buffered output.
        _exit(f());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // 98 for a child ended by a signal and 99 for a failed change of user lie outside the answers
    // 0 to 3, so neither passes for a result.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

// Both answers in one exit status: 3 for APM with a known time, 1 for APM without one, 0 for
// neither.
int answers() { return (apmPresent() ? 1 : 0) | (apmHasTime() ? 2 : 0); }

TEST(ApmTests, PresentAndTimeFromTheApmLine) {
    Scratch s;
    // Flags 0x23 contain 0x20, so that row expects 0 although its line gives 143 minutes. A time
    // of -1 is unknown and gives 1, while a time of 0 is known and gives 3.
    struct {
        const char *name;
        const char *line;  // null: no APM file at all
        bool present, hasTime;
    } rows[] = {
        {"no APM file", nullptr, false, false},
        {"APM disabled (flag 0x20)", "1.16 1.2 0x23 0x00 0x01 0x01 57% 143 min\n", false, false},
        {"time known in minutes", "1.16 1.2 0x03 0x00 0x01 0x01 57% 143 min\n", true, true},
        {"time known in seconds", "1.16 1.2 0x03 0x00 0x01 0x01 57% 3600 sec\n", true, true},
        {"time not known", "1.16 1.2 0x03 0x01 0x03 0x09 100% -1 ?\n", true, false},
        {"time 0", "1.16 1.2 0x03 0x00 0x01 0x01 3% 0 min\n", true, true},
        {"not an APM line", "no apm here\n", false, false},
    };
    for (const auto &r : rows) {
        std::string path = r.line ? s.file("apm", r.line) : s / "missing";
        setenv("QN_APM_PROC", path.c_str(), 1);
        EXPECT_EQ(inChild(answers), (r.present ? 1 : 0) | (r.hasTime ? 2 : 0)) << r.name;
    }
    unsetenv("QN_APM_PROC");
}

TEST(ApmTests, FirstAnswerIsKeptForTheProcess) {
    Scratch s;
    const std::string present = "1.16 1.2 0x03 0x00 0x01 0x01 57% 143 min\n";
    const std::string disabled = "1.16 1.2 0x23 0x00 0x01 0x01 57% -1 ?\n";
    std::string path = s.file("apm", present);
    setenv("QN_APM_PROC", path.c_str(), 1);
    // Both calls must run in the same child, with the file changed between them. The child reports
    // by its status, since a failed expectation inside it would not reach the parent.
    EXPECT_EQ(inChild([&] {
                  int first = answers();
                  s.file("apm", disabled);
                  return first == 3 && answers() == 3 ? 0 : 1;
              }),
              0);
    // The file goes before the fork, so this child's first answer is that APM is absent.
    std::remove(path.c_str());
    EXPECT_EQ(inChild([&] {
                  int first = answers();
                  s.file("apm", present);  // APM appears later: still absent
                  return first == 0 && answers() == 0 ? 0 : 1;
              }),
              0);
    unsetenv("QN_APM_PROC");
}

TEST(ApmTests, UsableForTheSuperuserOrWhenSetUserId) {
    Scratch s;
    const std::string plain = s.file("apm-plain", "#!/bin/sh\n", 0755);
    const std::string setuid = s.file("apm-setuid", "#!/bin/sh\n", 04755);
    const bool root = getuid() == 0;
    struct {
        const char *name;
        std::string path;
        bool superuser;  // run as the superuser (else as an ordinary user)
        bool usable;
    } rows[] = {
        {"plain file, superuser", plain, true, true},
        {"plain file, ordinary user", plain, false, false},
        {"set-user-id file, ordinary user", setuid, false, true},
        {"set-user-id file, superuser", setuid, true, true},
        {"no file, superuser", s / "none", true, false},
        {"no file, ordinary user", s / "none", false, false},
    };
    for (const auto &r : rows) {
        if (r.superuser && !root)
            continue;  // cannot become the superuser here
        setenv("QN_APM_COMMAND", r.path.c_str(), 1);
        // The user is changed only when the tests run as root; otherwise the child is an ordinary
        // user already.
        EXPECT_EQ(inChild([] { return apmUsable() ? 1 : 0; }, root && !r.superuser), r.usable ? 1 : 0) << r.name;
    }
    unsetenv("QN_APM_COMMAND");
    // Comes after the loop, so the ordinary user's three rows have been checked before the test is
    // marked as skipped.
    if (!root)
        GTEST_SKIP() << "the superuser's cases need root; ordinary-user cases passed";
}

} // namespace
