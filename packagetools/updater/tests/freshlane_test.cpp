// freshlane's worker and database look-ups without a display: the update
// script's commands against the perl stand-in script, pakvane's run against
// a stand-in found through PATH, and the dependency marking against real
// packages installed into a database of the test's own. A stand-in GUI
// thread records the error windows the worker asks for.
#include "deps.h"
#include "handoff.h"
#include "state.h"
#include "worker.h"
#include "../../common/tests/reply_bytes.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <rpm/rpmlib.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using qntest::readFile;
using qntest::runCommand;
using qntest::shellQuote;
using qntest::TempDir;
using qntest::writeFile;

namespace {

std::string testsDir()
{
    return qntest::sourcePath("packagetools/updater/tests");
}

TEST(FreshlaneReplies, TriplesOrNothing)
{
    // Replies are built byte by byte. The strings carry explicit lengths because they contain
    // NULs, which would otherwise end them at the first one; the last case's 5 bytes leave "c"
    // without its NUL.
    struct Case {
        const char *name;
        ReplyBytes bytes;
        bool usable;
        size_t triples;
    } cases[] = {
        {"two triples", ReplyBytes().integer(6).blob(std::string("a\0b\0c\0d\0e\0f\0", 12)), true, 2},
        {"empty list", ReplyBytes().integer(0).blob(""), true, 0},
        {"count not a multiple of three", ReplyBytes().integer(4).blob(std::string("a\0b\0c\0d\0", 8)), false, 0},
        {"cut short", ReplyBytes().integer(3).integer(6).raw(std::string("a\0b\0", 4)), false, 0},
        {"no reply at all", ReplyBytes(), false, 0},
        {"strings past their blob", ReplyBytes().integer(3).blob(std::string("a\0b\0c", 5)), false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // One old entry tells the outcomes apart: a usable empty reply shrinks the list to 0,
        // while a refused reply leaves the 1.
        std::vector<Update> updates{{"old", "old", "old"}};
        int fd = replyFd(c.bytes.data);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(read_updates(fd, &updates), c.usable);
        close(fd);
        if (c.usable)
            EXPECT_EQ(updates.size(), c.triples);
        else
            EXPECT_EQ(updates.size(), 1u) << "an unusable reply leaves the list alone";
    }
    std::vector<Mirror> m;
    // The 26 bytes are 11, 7 and 8 for the three strings, each counted with its NUL.
    int fd = replyFd(ReplyBytes().integer(3).blob(std::string("http://m/u\0Server\0Country\0", 26)).data);
    ASSERT_TRUE(read_mirrors(fd, &m));
    close(fd);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].base, "http://m/u");
    EXPECT_EQ(m[0].server, "Server");
    EXPECT_EQ(m[0].country, "Country");
}

TEST(FreshlaneRequests, PostedBeforeTheWaitAndEndedByQuit)
{
    // The shared fields outlive a single test, so quit is cleared before next_request looks at it.
    quit = 0;
    // Nobody is waiting yet, so the notification reaches no one. The request must be found in
    // waiting4 instead.
    post_request(REQUEST_INSTALL);
    EXPECT_EQ(next_request(), REQUEST_INSTALL);
    // The delay makes it likely that next_request is already asleep when quit is set. If it is
    // not, its condition sees quit at once, so the result does not depend on timing.
    std::thread later([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        set_quit(-1);
        wake_worker();
    });
    EXPECT_EQ(next_request(), 0);
    later.join();
}

// Serves the worker's error requests as the GUI thread would, recording
// "message|second line" for each.
std::atomic<bool> guiStop{false};
// Guards errorsSeen, which the recording thread fills while the test thread reads and clears it.
std::mutex errorsLock;
std::vector<std::string> errorsSeen;

// Polls every 5 ms until guiStop is set, so the worker's commands can run on the test's own thread
// while their error requests are answered here.
void *recordingGui(void *)
{
    handoff_gui_ready();
    while (!guiStop) {
        ErrorRequest e;
        if (take_error_request(&e)) {
            {
                std::lock_guard<std::mutex> g(errorsLock);
                // The texts are copied and stored before the request is finished, because tests
                // read errors() as soon as a command returns. A null second line is recorded as an
                // empty one, leaving the entry ending in "|".
                errorsSeen.push_back(std::string(e.message) + "|" + (e.second ? e.second : ""));
            }
            finish_error_request();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    handoff_gui_finished();
    return nullptr;
}

// Runs the worker's commands on the test thread, with scripts and data files in a temporary
// directory. Several tests call TearDown and SetUp again between their cases, so both must work
// repeatedly on the same object and directory.
class FreshlaneWorker : public ::testing::Test {
protected:
    TempDir dir;
    // Taken when the fixture is constructed, before a test can change PATH, and put back by
    // TearDown.
    std::string savedPath = getenv("PATH");

    void SetUp() override
    {
        if (runCommand("command -v perl").status != 0)
            GTEST_SKIP() << "no perl";
        {
            std::lock_guard<std::mutex> g(lock);
            mirrors.clear();
            nb_mirrors = 0;
            mirror = 0;
            all.clear();
            nb_packages = 0;
            selected.clear();
            waiting4 = b_mirrors = b_what_to_update = b_go = 0;
        }
        {
            std::lock_guard<std::mutex> g(errorsLock);
            errorsSeen.clear();
        }
        // The directory is kept when SetUp runs again for another case, so the control files and
        // logs of the case before must go.
        for (const char *name : {"log", "break", "status", "updates2", "hang", "hanging"})
            unlink((dir / name).c_str());
        // Must be cleared before the thread starts: left set by the previous TearDown, it would
        // end the recording loop at once.
        guiStop = false;
        init_gtk_sync();
        ASSERT_TRUE(handoff_start(recordingGui, nullptr));
        setenv("FRESHLANE_SCRIPT", (testsDir() + "/update-standin.pl").c_str(), 1);
        setenv("FRESHLANE_TEST_DIR", dir.path().c_str(), 1);
        // Two mirrors and two updates are the default data, with fields separated by "|". A test
        // that needs other data overwrites the files after SetUp.
        mirrorsFile({"http://m1/u|one|France", "http://m2/u|two|Norway"});
        updatesFile("updates", {"qnlib-2.0-1.noarch.rpm|qnlib|2.0", "qnapp-1.0-1.noarch.rpm|qnapp|1.0"});
    }
    void TearDown() override
    {
        // Set before wait_gtk, since the recording loop has no other way to end.
        guiStop = true;
        wait_gtk();
        setenv("PATH", savedPath.c_str(), 1);
        unsetenv("FRESHLANE_SCRIPT");
    }
    void mirrorsFile(const std::vector<std::string> &lines) { linesFile("mirrors", lines); }
    void updatesFile(const std::string &name, const std::vector<std::string> &lines) { linesFile(name, lines); }
    void linesFile(const std::string &name, const std::vector<std::string> &lines)
    {
        std::string text;
        for (const auto &l : lines)
            text += l + "\n";
        writeFile(dir / name, text);
    }
    // No log file means that no command was logged, which reads as "" instead of an error.
    std::string log() { return qntest::fileExists(dir / "log") ? readFile(dir / "log") : ""; }
    std::vector<std::string> errors()
    {
        std::lock_guard<std::mutex> g(errorsLock);
        return errorsSeen;
    }
    // Reads a shared flag under the hand-off's lock, as the rule for the state fields asks.
    int flag(int &f)
    {
        std::lock_guard<std::mutex> g(lock);
        return f;
    }
};

const std::string mirrorFailure = "Fetching of mirror list failed :(|Try again later";
const std::string listFailure = "Error while fetching the list of upgrade packages,|try with another mirror";

TEST_F(FreshlaneWorker, MirrorListFromTheScript)
{
    get_mirrors();
    get_mirrors_norc();
    // Each run of the script leaves one line: "-" for get_mirrors and "mirrors_norc" for
    // get_mirrors_norc.
    EXPECT_EQ(log(), "-\nmirrors_norc\n");
    EXPECT_TRUE(errors().empty());
    std::lock_guard<std::mutex> g(lock);
    EXPECT_EQ(b_mirrors, 1);
    // Still two after two fetches: the second list replaces the first and is not appended to it.
    ASSERT_EQ(nb_mirrors, 2);
    EXPECT_EQ(mirrors[1].base, "http://m2/u");
    EXPECT_EQ(mirrors[1].server, "two");
    EXPECT_EQ(mirrors[1].country, "Norway");
    EXPECT_EQ(quit, 0);
}

TEST_F(FreshlaneWorker, MirrorListFailuresAreFatal)
{
    // Each case spoils one stage of the fetch: the data, the reply's length or shape, the script,
    // or the interpreter that runs it. All must end in the same window.
    struct Case {
        const char *name;
        std::function<void()> arrange;
    } cases[] = {
        {"empty list", [this] { mirrorsFile({}); }},
        {"cut short", [this] { linesFile("break", {"mirrors cut"}); }},
        {"not triples", [this] { linesFile("break", {"mirrors notthree"}); }},
        {"no script", [this] { setenv("FRESHLANE_SCRIPT", (dir / "missing.pm").c_str(), 1); }},
        {"no perl", [this] { setenv("PATH", dir.path().c_str(), 1); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Restarts the recording thread and restores PATH, the script and the data files, so that
        // one case's damage does not reach the next. The arranging comes after SetUp, which would
        // undo it.
        TearDown();
        SetUp();
        c.arrange();
        get_mirrors();
        EXPECT_EQ(errors(), std::vector<std::string>{mirrorFailure});
        std::lock_guard<std::mutex> g(lock);
        EXPECT_EQ(quit, 1);
        // The completion flag stays 0, so nothing tells the GUI thread that there is a list to
        // read.
        EXPECT_EQ(b_mirrors, 0);
    }
}

TEST_F(FreshlaneWorker, UpdateListByMirrorThenByFileNames)
{
    get_mirrors();
    {
        std::lock_guard<std::mutex> g(lock);
        mirror = 1;
    }
    get_what_to_update();
    EXPECT_EQ(flag(b_what_to_update), 1);
    // Answers the second request. One entry fewer than the default file, so that a replaced list
    // can be told from an unchanged one.
    updatesFile("updates2", {"qnapp-1.0-1.noarch.rpm|qnapp|1.0"});
    get_what_to_update();
    // With no updates held, the command sends "rpms" and the mirror's base. Once a list is held,
    // it sends "rpms2" and the file names from that list.
    EXPECT_EQ(log(), "-\nrpms http://m2/u\nrpms2 qnlib-2.0-1.noarch.rpm qnapp-1.0-1.noarch.rpm\n");
    EXPECT_TRUE(errors().empty());
    std::lock_guard<std::mutex> g(lock);
    ASSERT_EQ(nb_packages, 1);
    EXPECT_EQ(all[0].file, "qnapp-1.0-1.noarch.rpm");
    EXPECT_EQ(all[0].name, "qnapp");
    EXPECT_EQ(all[0].version, "1.0");
    // The selection follows the new list's length, down from 2 flags to 1.
    EXPECT_EQ(selected.size(), 1u);
}

TEST_F(FreshlaneWorker, FailedOrUnusableUpdateList)
{
    get_mirrors();
    // The status and the list are judged separately: a failed status opens the error window, yet
    // the list that follows it is still taken.
    linesFile("status", {"0"});
    get_what_to_update();
    EXPECT_EQ(errors(), std::vector<std::string>{listFailure});
    {
        std::lock_guard<std::mutex> g(lock);
        EXPECT_EQ(nb_packages, 2) << "the list after a failed status is still read";
        EXPECT_EQ(b_what_to_update, 1);
        b_what_to_update = 0;
        // With the two updates still held, the next call would ask for "rpms2", and the "rpms"
        // break modes below would not apply.
        all.clear();
        nb_packages = 0;
    }
    linesFile("status", {"1"});
    for (const char *mode : {"rpms cut", "rpms notthree"}) {
        SCOPED_TRACE(mode);
        linesFile("break", {mode});
        get_what_to_update();
        std::lock_guard<std::mutex> g(lock);
        EXPECT_EQ(nb_packages, 0);
        // The flag is set even though no list was read, so a window watching it does not wait
        // forever.
        EXPECT_EQ(b_what_to_update, 1);
        EXPECT_EQ(quit, 0) << "an update list's failure is not fatal";
    }
    // One window from the failed status and one from each of the two broken replies.
    EXPECT_EQ(errors().size(), 3u);
}

// The user gives up the wait (quit is set, as closing the waiting window
// does) at any point of the script's run: before its first byte, in the
// middle of its reply, after it with its output closed and the script
// running on, and with a script that ignores SIGTERM. The command ends
// without a window or a list, and the script is ended and reaped.
TEST_F(FreshlaneWorker, GivingUpTheWaitEndsTheScript)
{
    // Each case pairs the point where the script hangs with the command that runs it and the
    // completion flag that must stay 0.
    struct Case {
        const char *hang;
        std::function<void()> command;
        int *flag;
    } cases[] = {
        {"mirrors before", get_mirrors, &b_mirrors},
        {"mirrors middle stubborn", get_mirrors, &b_mirrors},
        {"mirrors after", get_mirrors_norc, &b_mirrors},
        {"rpms middle", get_what_to_update, &b_what_to_update},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.hang);
        TearDown();
        SetUp();
        linesFile("hang", {c.hang});
        std::string pid;
        // ended tells the user thread that the command returned. released records that the script
        // had to be let go, which fails the case.
        std::atomic<bool> ended{false}, released{false};
        // Plays the user while the command blocks the test thread. It waits up to 12000 times 10
        // ms, two minutes, for the script to report that it has stopped.
        std::thread user([&] {
            for (int i = 0; i < 12000 && !qntest::fileExists(dir / "hanging"); i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Read before quit is set, while the script is sure to be still held at its stopping
            // point.
            pid = readFile(dir / "hanging");
            set_quit(1);
            // Two minutes for a busy machine; then the script is let go, so
            // that a command that does not give up is reported, not hung.
            for (int i = 0; i < 1200 && !ended; i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!ended) {
                released = true;
                unlink((dir / "hang").c_str());
            }
        });
        c.command();
        ended = true;
        // The join comes before pid is looked at, because pid is a plain string written by the
        // other thread.
        user.join();
        EXPECT_FALSE(released) << "the command did not give up";
        ASSERT_FALSE(pid.empty()) << "the script did not stop as asked";
        // Cuts the last character so that the path holds only the process number. With a line end
        // left in it, the path would never exist and the check below could not fail.
        pid.pop_back();
        // A process that has ended but has not been waited for keeps its /proc entry, so a missing
        // entry proves reaping as well as the end.
        EXPECT_FALSE(qntest::fileExists("/proc/" + pid)) << "the script was left behind";
        EXPECT_TRUE(errors().empty());
        EXPECT_EQ(flag(*c.flag), 0);
    }
}

// Steps a save as the GUI thread's polls do until it is over (up to two
// minutes, for a busy machine); false when it never ended.
bool stepUntilOver(MirrorSave &save)
{
    // The steady clock is used because a change of the system time must not shorten or stretch the
    // limit.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // step gives true once the save is over, whether it succeeded or failed. The caller learns
    // which from failure().
    while (!save.step()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST_F(FreshlaneWorker, SaveWritesTheChosenBaseAndANewline)
{
    get_mirrors();
    {
        std::lock_guard<std::mutex> g(lock);
        mirror = 1;
    }
    MirrorSave save;
    ASSERT_TRUE(stepUntilOver(save));
    EXPECT_EQ(save.failure(), "");
    // The doubled backslash stands for a backslash and an "n" in the log: the newline that the
    // script received after the base is logged in escaped form, and the last newline ends the log
    // line.
    EXPECT_EQ(log(), "-\nsave http://m2/u\\n\n");
}

// A save that does not complete is said to have failed, and why; one still
// running when stopped is ended and reaped, even when it ignores SIGTERM.
TEST_F(FreshlaneWorker, SaveThatDoesNotComplete)
{
    // freshlane ignores SIGPIPE: a script that stops reading ends only
    // its own command.
    signal(SIGPIPE, SIG_IGN);
    // 200,009 characters, well over the 64 KiB that a Linux pipe holds by default, so the base
    // cannot be written in full while the script reads nothing.
    const std::string longBase = "http://m/" + std::string(200000, 'm');
    struct Case {
        const char *what;
        std::function<void()> arrange;
        std::string base;
        // True where the script runs on until the test calls stop(). The other saves fail by
        // themselves and are stepped to their end.
        bool stopped;
        std::string failure;
    } cases[] = {
        {"no script", [this] { setenv("FRESHLANE_SCRIPT", (dir / "missing.pm").c_str(), 1); }, "http://m/u",
         false, "the update script failed"},
        {"no perl", [this] { setenv("PATH", dir.path().c_str(), 1); }, "http://m/u", false,
         "the update script could not be run"},
        {"never reads, base larger than a pipe holds", [this] { linesFile("hang", {"save before"}); }, longBase,
         true, "the update script did not end"},
        {"output closed, runs on", [this] { linesFile("hang", {"save after"}); }, "http://m/u", true,
         "the update script did not end"},
        {"ignores SIGTERM", [this] { linesFile("hang", {"save before stubborn"}); }, "http://m/u", true,
         "the update script did not end"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        unlink((dir / "hanging").c_str());
        {
            std::lock_guard<std::mutex> g(lock);
            // The mirror is put in place directly, without a fetch, so a case can use a base of
            // its own and its broken script or PATH affects only the save.
            mirrors = {{c.base, "m", "here"}};
            nb_mirrors = 1;
            mirror = 0;
        }
        // Arranged before the save is created, so that the save meets the broken script, PATH or
        // hang from its start.
        c.arrange();
        MirrorSave save;
        if (c.stopped) {
            // The script stops, as "hang" asks; the steps never block.
            for (int i = 0; i < 12000 && !qntest::fileExists(dir / "hanging"); i++) {
                // Every step while the script runs must return false. With the long base this
                // includes steps taken while part of the data is still unwritten.
                EXPECT_FALSE(save.step());
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            std::string pid = readFile(dir / "hanging");
            ASSERT_FALSE(pid.empty());
            // The script has reached its stopping point. In the "save after" case its output is
            // already closed, and that alone must not count as the end.
            EXPECT_FALSE(save.step());
            save.stop();
            pid.pop_back();
            // Checked straight after stop() without a pause, so stop() itself has to see the
            // process gone, even one that ignores SIGTERM.
            EXPECT_FALSE(qntest::fileExists("/proc/" + pid)) << "the script was left behind";
        } else {
            ASSERT_TRUE(stepUntilOver(save));
        }
        EXPECT_EQ(save.failure(), c.failure);
        setenv("FRESHLANE_SCRIPT", (testsDir() + "/update-standin.pl").c_str(), 1);
        setenv("PATH", savedPath.c_str(), 1);
        unlink((dir / "hang").c_str());
    }
}

TEST_F(FreshlaneWorker, LocalMirrorIsTheCurrentDirectory)
{
    char here[4096];
    // The current directory belongs to the whole process, so it is remembered here and restored
    // before the test ends.
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    set_local_mirror();
    {
        std::lock_guard<std::mutex> g(lock);
        ASSERT_EQ(nb_mirrors, 1);
        EXPECT_EQ(mirrors[0].base, dir.path());
        EXPECT_EQ(b_mirrors, 1);
    }
    // A directory that is gone cannot be read: the mirror list's failure.
    std::string gone = dir / "gone";
    ASSERT_EQ(mkdir(gone.c_str(), 0755), 0);
    ASSERT_EQ(chdir(gone.c_str()), 0);
    // Linux lets an empty directory be removed while it is the current one; getcwd then fails,
    // which is the failure wanted here.
    ASSERT_EQ(rmdir(gone.c_str()), 0);
    {
        std::lock_guard<std::mutex> g(lock);
        // Cleared after the successful call, so that the 0 expected at the end shows that the
        // failed call did not set it.
        b_mirrors = 0;
    }
    set_local_mirror();
    ASSERT_EQ(chdir(here), 0);
    // A single entry, although set_local_mirror ran twice: the first call succeeded and opened no
    // window.
    EXPECT_EQ(errors(), std::vector<std::string>{mirrorFailure});
    std::lock_guard<std::mutex> g(lock);
    EXPECT_EQ(quit, 1);
    EXPECT_EQ(b_mirrors, 0);
}

// Runs body with standard output and error going to files; what they got.
std::pair<std::string, std::string> captured(const TempDir &dir, const std::function<void()> &body)
{
    // Text buffered earlier is written out first, or it would land in the capture file.
    fflush(nullptr);
    int out = dup(1), err = dup(2);
    // The file descriptors themselves are replaced, not just the stdio streams, so output from a
    // program started by body is caught too. Descriptors 1 and 2 made by dup2 stay open across an
    // exec, while o and e are closed by it.
    int o = open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int e = open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    dup2(o, 1);
    dup2(e, 2);
    body();
    // Flushed before the old descriptors return, or buffered text from body would go to the real
    // output.
    fflush(nullptr);
    dup2(out, 1);
    dup2(err, 2);
    for (int fd : {out, err, o, e})
        close(fd);
    return {readFile(dir / "stdout"), readFile(dir / "stderr")};
}

TEST_F(FreshlaneWorker, InstallerGetsOneUrlPerSelectedUpdate)
{
    std::string bin = dir / "bin";
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    ASSERT_EQ(symlink((testsDir() + "/pakvane-standin.sh").c_str(), (bin + "/pakvane").c_str()), 0);
    // The old directories stay behind the new one, because the fetches below still need perl.
    setenv("PATH", (bin + ":" + savedPath).c_str(), 1);
    get_mirrors();
    get_what_to_update();
    {
        std::lock_guard<std::mutex> g(lock);
        mirror = 1;
        selected = {1, 1};
    }
    auto out = captured(dir, run_installer);
    // Each line is ">", the chosen mirror's base, "/" and the update's file name, in list order.
    EXPECT_EQ(out.first, ">http://m2/u/qnlib-2.0-1.noarch.rpm\n>http://m2/u/qnapp-1.0-1.noarch.rpm\n");
    EXPECT_EQ(readFile(dir / "pakvane.log"),
              "http://m2/u/qnlib-2.0-1.noarch.rpm\nhttp://m2/u/qnapp-1.0-1.noarch.rpm\n--\n");
    EXPECT_EQ(flag(b_go), 1);
    EXPECT_TRUE(errors().empty());
}

TEST_F(FreshlaneWorker, MissingInstallerIsFatal)
{
    // The temporary directory, which holds no pakvane, is the whole search path. The lists are
    // filled by hand because perl cannot be found either.
    setenv("PATH", dir.path().c_str(), 1);
    {
        std::lock_guard<std::mutex> g(lock);
        mirrors = {{"http://m/u", "m", "here"}};
        nb_mirrors = 1;
        all = {{"a-1-1.rpm", "a", "1"}, {"b-1-1.rpm", "b", "1"}};
        nb_packages = 2;
        // Only the second update is chosen, so an installer call that ignored the flags would
        // print a-1-1.rpm too.
        selected = {0, 1};
    }
    auto out = captured(dir, run_installer);
    // The address is printed even though the installer turns out to be missing.
    EXPECT_EQ(out.first, ">http://m/u/b-1-1.rpm\n");
    EXPECT_EQ(out.second, "oops pakvane not found\n");
    EXPECT_EQ(errors(), std::vector<std::string>{"Installation program not found :(|Check your installation"});
    std::lock_guard<std::mutex> g(lock);
    EXPECT_EQ(quit, 1);
    // b_go stays 0: it reports an installer that ran, not an attempt.
    EXPECT_EQ(b_go, 0);
}

// pakvane is there but cannot be run: the error of the exec is shown, not
// "not found", and the end is as fatal (status 2 once the window closes).
// An argument longer than the system takes (a file name of 200,000
// characters from the update server), a pakvane that is no executable, and
// executable ones whose "#!" interpreter is missing (the exec says "not
// found" then too), the interpreter's name escaped where it holds control
// characters.
TEST_F(FreshlaneWorker, InstallerThatCannotBeRunSaysWhy)
{
    std::string bin = dir / "bin";
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    ASSERT_EQ(symlink((testsDir() + "/pakvane-standin.sh").c_str(), (bin + "/pakvane").c_str()), 0);
    // Creates a directory with a pakvane of the given text and mode and returns its path, ready to
    // be put in PATH.
    auto pakvaneIn = [&](const char *name, const std::string &text, mode_t mode) {
        std::string d = dir / name;
        EXPECT_EQ(mkdir(d.c_str(), 0755), 0);
        writeFile(d + "/pakvane", text);
        EXPECT_EQ(chmod((d + "/pakvane").c_str(), mode), 0);
        return d;
    };
    // The content is a valid script, so the missing execute permission is the only reason for the
    // failure.
    std::string plain = pakvaneIn("plain", "#!/bin/sh\nexit 0\n", 0644);
    std::string orphan = pakvaneIn("orphan", "#!/nonexistent/qn-interpreter -w\nexit 0\n", 0755);
    // The interpreter's name holds the bytes 0x1B and 0x07, which the expected message shows as
    // the visible text \x1B and \x07.
    std::string steering = pakvaneIn("steering", "#! /nonexistent/qn\x1b]2;x\x07\nexit 0\n", 0755);
    // Expected texts come from strerror, so they match the system's own wording.
    const std::string notFound = strerror(ENOENT);
    struct Case {
        const char *what;
        std::string path;
        std::string file;
        std::string error;
    } cases[] = {
        {"argument too long", bin, std::string(200000, 'x') + ".rpm", strerror(E2BIG)},
        {"not executable", plain, "a-1-1.rpm", strerror(EACCES)},
        {"interpreter missing", orphan, "a-1-1.rpm",
         orphan + "/pakvane: interpreter \"/nonexistent/qn-interpreter\": " + notFound},
        {"interpreter named with control characters", steering, "a-1-1.rpm",
         steering + "/pakvane: interpreter \"/nonexistent/qn\\x1B]2;x\\x07\": " + notFound},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        // The case's directory comes first, so its pakvane is met before the system directories
        // are searched.
        setenv("PATH", (c.path + ":/usr/bin:/bin").c_str(), 1);
        {
            std::lock_guard<std::mutex> g(lock);
            mirrors = {{"http://m/u", "m", "here"}};
            nb_mirrors = 1;
            all = {{c.file, "a", "1"}};
            nb_packages = 1;
            selected = {1};
        }
        auto out = captured(dir, run_installer);
        EXPECT_EQ(out.first.substr(0, 200), (">http://m/u/" + c.file + "\n").substr(0, 200));
        EXPECT_EQ(out.second, "oops pakvane: " + c.error + "\n");
        EXPECT_EQ(errors(), std::vector<std::string>{"Installation program could not be run :(|pakvane: " + c.error});
        EXPECT_FALSE(qntest::fileExists(dir / "pakvane.log"));
        std::lock_guard<std::mutex> g(lock);
        EXPECT_EQ(quit, 1);
        EXPECT_EQ(b_go, 0);
    }
}

// pakvane ran and ended with 254 (no superuser rights through elevix): read
// as before, since the installer's own status is all there is to go by.
TEST_F(FreshlaneWorker, InstallerEndingWith254)
{
    std::string bin = dir / "bin";
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    ASSERT_EQ(symlink((testsDir() + "/pakvane-standin.sh").c_str(), (bin + "/pakvane").c_str()), 0);
    setenv("PATH", (bin + ":" + savedPath).c_str(), 1);
    setenv("PAKVANE_STANDIN_STATUS", "254", 1);
    {
        std::lock_guard<std::mutex> g(lock);
        mirrors = {{"http://m/u", "m", "here"}};
        nb_mirrors = 1;
        all = {{"a-1-1.rpm", "a", "1"}};
        nb_packages = 1;
        selected = {1};
    }
    auto out = captured(dir, run_installer);
    unsetenv("PAKVANE_STANDIN_STATUS");
    // Standard error tells this case from a missing installer: the window is the same, but no
    // "oops" line is printed.
    EXPECT_EQ(out.second, "");
    EXPECT_EQ(readFile(dir / "pakvane.log"), "http://m/u/a-1-1.rpm\n--\n");
    EXPECT_EQ(errors(), std::vector<std::string>{"Installation program not found :(|Check your installation"});
    std::lock_guard<std::mutex> g(lock);
    EXPECT_EQ(quit, 1);
    EXPECT_EQ(b_go, 0);
}

// Real packages in a database of the suite's own: qnlib-1.0, qnfile-1.0
// (needs qnlib's file), qnshared-1.0 (provides libqnshared.so.1) and
// qnplug-1.0 (needs libqnshared.so.1 and libqnghost.so.9) are installed.
class FreshlaneDatabase : public ::testing::Test {
protected:
    // Static, because building and installing the packages is slow and is done once for the whole
    // suite.
    static TempDir *dir;
    // The reason why the database could not be set up, or empty when it is ready. Each test's
    // SetUp reads it and skips itself.
    static std::string skip;

    static void SetUpTestSuite()
    {
        if (runCommand("command -v rpmbuild && command -v rpm").status != 0) {
            skip = "rpm and rpmbuild are not installed";
            return;
        }
        dir = new TempDir;
        // Both the rpm commands started below and librpm in this process find .rpmmacros through
        // HOME, so all of them use the database inside the temporary directory.
        setenv("HOME", dir->path().c_str(), 1);
        writeFile(*dir / ".rpmmacros", "%_dbpath " + (*dir / "db") + "\n");
        std::string pkgs = *dir / "pkgs";
        // --nodeps is needed because qnplug requires libqnghost.so.9, which none of the packages
        // provides.
        auto r = runCommand(shellQuote(qntest::sourcePath("packagetools/tests/make-packages.sh")) + " " +
                            shellQuote(pkgs) + " " + shellQuote(*dir / "root") + " && rpm -i --nodeps " + pkgs +
                            "/qnlib-1.0-1.noarch.rpm " + pkgs + "/qnfile-1.0-1.noarch.rpm " + pkgs +
                            "/qnshared-1.0-1.noarch.rpm " + pkgs + "/qnplug-1.0-1.noarch.rpm");
        if (r.status != 0) {
            skip = "could not install the test packages: " + r.output;
            return;
        }
        // Must follow the writing of .rpmmacros, or the library would not take up the test's
        // _dbpath and would look in another database.
        rpmReadConfigFiles(nullptr, nullptr);
    }
    static void TearDownTestSuite()
    {
        // Also right when the suite was skipped early: dir is then still null, and deleting null
        // does nothing.
        delete dir;
        dir = nullptr;
    }
    void SetUp() override
    {
        if (!skip.empty())
            GTEST_SKIP() << skip;
    }
};
TempDir *FreshlaneDatabase::dir = nullptr;
std::string FreshlaneDatabase::skip;

// The order fixes the columns of the selections and marks below, from 0 for qnfile to 5 for the
// last. The last entry's name is "ghost" while its file name contains libqnghost.so.9, which shows
// that marking goes by the file name.
const std::vector<Update> offered = {
    {"qnfile-1.1-1.noarch.rpm", "qnfile", "1.1"},   {"qnlib-2.0-1.noarch.rpm", "qnlib", "2.0"},
    {"qnplug-1.1-1.noarch.rpm", "qnplug", "1.1"},   {"qnshared-1.1-1.noarch.rpm", "qnshared", "1.1"},
    {"qnapp-1.0-1.noarch.rpm", "qnapp", "1.0"},     {"libqnghost.so.9-compat-1.rpm", "ghost", "1"},
};

TEST_F(FreshlaneDatabase, MarkingOneLevelDeep)
{
    // In the first case qnfile requires a file owned by qnlib, so "qnlib" marks column 1. In the
    // second, libqnshared.so.1 leads to qnshared, column 3, and the unprovided libqnghost.so.9
    // matches column 5 by its own text. The selected updates' own columns stay 0.
    struct Case {
        const char *name;
        std::vector<char> selection;
        std::vector<char> marks;
        bool warned;
    } cases[] = {
        {"a file's owner", {1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}, false},
        {"a .so's provider, and an unprovided .so by its own text", {0, 0, 1, 0, 0, 0}, {0, 0, 0, 1, 0, 1}, true},
        {"a package that requires nothing of note", {0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, false},
        {"a package that is not installed", {0, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 0}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Captured anew for each case, so a warning from one cannot satisfy the next.
        testing::internal::CaptureStderr();
        std::vector<char> marks = get_deps(offered, c.selection);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(marks, c.marks);
        EXPECT_EQ(err.find("warning: failed dependencie libqnghost.so.9\n") != std::string::npos, c.warned) << err;
    }
}

TEST_F(FreshlaneDatabase, LookUps)
{
    Database db;
    EXPECT_EQ(getsummary_rpmdb(db, "qnfile"), "Quenrith test package qnfile");
    // qnapp is offered as an update but is not installed, so the database has no summary for it.
    EXPECT_EQ(getsummary_rpmdb(db, "qnapp"), "");
    // The path lies under the root directory given to make-packages.sh, which is where the
    // installed qnlib records its file.
    EXPECT_EQ(get_whatcontains(db, *dir / "root/qnlib.txt"), std::vector<std::string>{"qnlib"});
    EXPECT_TRUE(get_whatcontains(db, *dir / "root/nobody.txt").empty());
    std::vector<std::string> names;
    EXPECT_TRUE(get_whatprovides(db, "libqnshared.so.1", &names));
    EXPECT_EQ(names, std::vector<std::string>{"qnshared"});
    // names still holds "qnshared" from the call before; get_whatprovides overwrites it, so an old
    // result cannot turn a miss into a hit.
    EXPECT_FALSE(get_whatprovides(db, "libqnghost.so.9", &names));

    std::vector<char> marks(offered.size(), 0);
    mark_matching_updates(offered, "", &marks);
    EXPECT_EQ(marks, std::vector<char>(offered.size(), 0)) << "an empty text marks nothing";
    // The same marks are used again. Had the empty text marked anything, it would still show in
    // the final comparison.
    mark_matching_updates(offered, "qnlib", &marks);
    EXPECT_EQ(marks, (std::vector<char>{0, 1, 0, 0, 0, 0}));
}

} // namespace
