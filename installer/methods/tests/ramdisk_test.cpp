// RAM-disk images and extra floppies, for real inside private roots: images
// copied into loop-backed RAM disks and compared with cmp, the second-stage
// RAM disk mounted and linked, and the floppy prompts driven through tmux.
#include "loopdisks.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

using methodstest::diskStartsWith;
using methodstest::LoopDisks;
using methodstest::makeExt2Image;
using qntest::readFile;
using qntest::runCommand;
using qntest::shellQuote;
using qntest::TempDir;
using qntest::TmuxSession;
using qntest::writeFile;

namespace {

const std::vector<std::string> environment = {"LANG", "LC_ALL", "LINGUAS", "DEBUG",
                                              "TERM=screen"};

std::string driver() { return shellQuote(qntest::toolPath("sources-driver")); }

std::string privroot(const TempDir &state, const std::string &command,
                     const std::string &options = "") {
    return shellQuote(qntest::toolPath("privroot")) + " --state " + shellQuote(state.path()) +
           " --loop-devices " + options + " -- sh -c " + shellQuote(command);
}

// The first `length` bytes of a file.
std::string head(const std::string &path, size_t length) {
    std::ifstream in(path, std::ios::binary);
    std::string out(length, '\0');
    in.read(&out[0], length);
    out.resize(in.gcount());
    return out;
}

TEST(RamdiskImages, EachImageEndsInItsRamDiskAsRead) {
    QN_REQUIRE_ROOT();
    struct Case {
        std::string name;
        std::string make;      // shell text making /tmp/image and /tmp/image.gz in the root's /tmp
        std::string options;   // of the driver
        std::string rc;
        std::string logged;    // a line the log must hold ("" none)
        bool loaded;           // the disk holds the image
    } cases[] = {
        // An image that fills its RAM disk exactly: no empty block follows.
        {"exact", "", "", "rc=0", "* removing device file /tmp/ram3\n", true},
        {"odd size", "head -c 1500 /dev/urandom > IMG && gzip -n -c IMG > IMG.gz", "", "rc=0", "",
         true},
        {"too large", "head -c 1100000 /dev/urandom > IMG && gzip -n -c IMG > IMG.gz", "", "rc=1",
         "* error writing to device: No space left on device\n", false},
        {"cut short", "head -c $(($(stat -c %s IMG.gz) / 2)) IMG.gz > IMG.cut && mv IMG.cut IMG.gz",
         "", "rc=1",
         "* error reading from device: unexpected end of file\n", false},
        // Cut where the inflated data just fills zlib's own output buffer:
        // gzread then reports a clean end.
        {"cut as a buffer fills", "cp " + shellQuote(QN_RAMDISK_FIXTURES "/cut-as-a-buffer-fills.gz") + " IMG.gz",
         "", "rc=1", "* error reading from device: unexpected end of file\n", false},
        // An empty image holds no filesystem: a RAM disk left from an
        // earlier load must not pass for it.
        {"empty", ": > IMG.gz", "", "rc=1", "* error reading from device: the image is empty\n",
         false},
        {"empty gzip", "gzip -n -c < /dev/null > IMG.gz", "", "rc=1",
         "* error reading from device: the image is empty\n", false},
        // Not compressed, from a source that stated no length: the
        // filesystem's own size tells a cut image.
        {"plain", "cp IMG IMG.gz", "", "rc=0", "", true},
        {"plain cut short", "head -c 600000 IMG > IMG.gz", "", "rc=1",
         "* error reading from device: the image ends early\n", false},
        // Test mode writes nothing and makes no node.
        {"test mode", "", "--test", "rc=0", "", false},
    };
    for (const Case &c : cases) {
        TempDir state;
        runCommand("mkdir -p " + state.path() + "/tmp");
        std::string image = state / "tmp/IMG";
        makeExt2Image(image, {{"etc/greeting", "hello\n"}}, 1024);
        if (!c.make.empty()) {
            ASSERT_EQ(runCommand("cd " + shellQuote(state / "tmp") + " && " + c.make).status, 0)
                << c.name;
        }
        qntest::CommandResult r;
        {
            LoopDisks disks(state, {{"ram3", "ram3.disk"}});
            r = runCommand(privroot(state, disks.attach() + "cd /tmp && " + driver() + " " +
                                               c.options + " ramdisk /tmp/IMG.gz 0 - ram3"));
        }
        EXPECT_EQ(r.output.substr(0, r.output.find('\n')), c.rc) << c.name << r.output;
        std::string disk = state / "tmp/ram3.disk";
        size_t size = head(image, 1 << 22).size();
        if (c.loaded) {
            EXPECT_TRUE(diskStartsWith(disk, image)) << c.name;
            EXPECT_EQ(head(disk, 1 << 22).substr(size), std::string((1 << 20) - size, '\0'))
                << c.name;
        } else {
            // Nothing of a failed load stays behind to be mounted later.
            EXPECT_EQ(head(disk, 1 << 22).find_first_not_of('\0'), std::string::npos) << c.name;
        }
        if (c.options == "--test")
            EXPECT_EQ(readFile(state / "tmp/debug.log"), "") << c.name;
        if (!c.logged.empty())
            EXPECT_NE(readFile(state / "tty3").find(c.logged), std::string::npos)
                << c.name << readFile(state / "tty3");
        EXPECT_FALSE(qntest::fileExists(state / "tmp/ram3")) << c.name;
    }
}

// Signals that restart no call arrive all through a slow load (as a resize
// of the screen would): the load still completes. Only the writer is sent
// to the background (the pipe exists before the driver looks for it), and
// opening the pipe at the end frees a writer the driver never met, so a
// failed run cannot keep the test waiting for its output. An image that is not
// compressed is whole only when it is as long as its server said.
TEST(RamdiskImages, SignalsAndStatedLengths) {
    QN_REQUIRE_ROOT();
    struct Case {
        std::string name;
        std::string command;  // of the driver, after the root's /tmp holds IMG and IMG.gz
        std::string rc;
        std::string logged;
        bool loaded;
    } cases[] = {
        {"signals through a slow pipe",
         "mkfifo pipe && { (head -c 3000 IMG.gz; sleep 0.5; tail -c +3001 IMG.gz) > pipe & } && " +
             driver() + " --interrupt 1000 ramdisk /tmp/pipe 0 - ram3; : 3<> pipe",
         "rc=0", "", true},
        {"a plain image shorter than stated",
         driver() + " ramdisk /tmp/IMG 0 - ram3 $(($(stat -c %s IMG) + 512))", "rc=1",
         "* error reading from device: unexpected end of file\n", false},
        {"a plain image as long as stated",
         driver() + " ramdisk /tmp/IMG 0 - ram3 $(stat -c %s IMG)", "rc=0", "", true},
    };
    for (const Case &c : cases) {
        TempDir state;
        runCommand("mkdir -p " + state.path() + "/tmp");
        std::string image = state / "tmp/IMG";
        makeExt2Image(image, {{"etc/greeting", std::string(100000, 'g')}}, 1024);
        qntest::CommandResult r;
        {
            LoopDisks disks(state, {{"ram3", "ram3.disk"}});
            r = runCommand(privroot(state, disks.attach() + "cd /tmp && " + c.command));
        }
        EXPECT_EQ(r.output.substr(0, r.output.find('\n')), c.rc) << c.name << r.output;
        if (c.loaded)
            EXPECT_TRUE(diskStartsWith(state / "tmp/ram3.disk", image)) << c.name;
        if (!c.logged.empty())
            EXPECT_NE(readFile(state / "tty3").find(c.logged), std::string::npos)
                << c.name << readFile(state / "tty3");
    }
}

// The image arrives through a pipe that the test holds open half-way, so the
// window can be read while it loads.
TEST(RamdiskImages, TheLoadingWindowWithAndWithoutItsScale) {
    QN_REQUIRE_ROOT();
    QN_REQUIRE_TMUX();
    for (bool sized : {true, false}) {
        TempDir state;
        runCommand("mkdir -p " + state.path() + "/tmp && mkfifo " + state.path() + "/tmp/pipe");
        std::string image = state / "tmp/stage2.img";
        makeExt2Image(image, {{"usr/bin/big", std::string(400000, 'b')}}, 1024);
        std::string packed = readFile(image + ".gz");
        LoopDisks disks(state, {{"ram3", "ram3.disk"}});
        std::string size = sized ? std::to_string(packed.size()) : "0";
        TmuxSession screen({privroot(state, disks.attach() + driver() +
                                                " --out /tmp/out ramdisk /tmp/pipe " + size +
                                                " 'Loading second stage ramdisk...' ram3"),
                            state.path(), environment});
        int pipe = open((state / "tmp/pipe").c_str(), O_WRONLY);
        ASSERT_GE(pipe, 0);
        size_t half = packed.size() / 2;
        ASSERT_EQ(write(pipe, packed.data(), half), ssize_t(half));
        ASSERT_TRUE(screen.waitFor("Loading second stage ramdisk...")) << screen.lastScreen();
        std::string shown = screen.lastScreen();
        EXPECT_NE(shown.find("Loading"), std::string::npos);
        // The window: its title line, then 5 rows (3 without a size), then
        // its lower border.
        size_t title = shown.find("Loading ├");
        size_t bottom = shown.find("└", title);
        ASSERT_NE(title, std::string::npos) << shown;
        ASSERT_NE(bottom, std::string::npos) << shown;
        int rows = 0;
        for (size_t at = title; at < bottom; at++)
            rows += shown[at] == '\n';
        EXPECT_EQ(rows, sized ? 6 : 4) << shown;
        EXPECT_EQ(shown.find('%') != std::string::npos, sized) << shown;
        ASSERT_EQ(write(pipe, packed.data() + half, packed.size() - half),
                  ssize_t(packed.size() - half));
        close(pipe);
        EXPECT_EQ(screen.waitExit(), 0) << screen.lastScreen();
        EXPECT_EQ(readFile(state / "tmp/out").substr(0, 5), "rc=0\n");
        EXPECT_TRUE(diskStartsWith(state / "tmp/ram3.disk", image));
    }
}

// " NAME->TARGET" when the loaders can make that link here: a name this
// machine has as a directory with contents stays as it is.
std::string linkIfFree(const std::string &name, const std::string &target) {
    bool taken = runCommand("test -d " + name + " && ! test -L " + name + " && test -n \"$(ls -A " +
                            name + ")\"")
                     .status == 0;
    return taken ? "" : " " + name + "->" + target;
}

// The text after "links:" or "mounts:" in the driver's report.
std::string reported(const std::string &out, const std::string &what) {
    size_t at = out.find("\n" + what + ":");
    if (at == std::string::npos)
        return "(none)";
    at += what.size() + 2;
    return out.substr(at, out.find('\n', at) - at);
}

// The second-stage image: its directories become the root's (a real
// directory such as /etc or /usr/bin here stays; only links and missing
// names are replaced), so no program of this machine runs after it: the
// driver reports what it left. /modules becomes the image's whatever it was:
// the boot disk's directory is emptied and goes; a link goes itself, also
// one into a tree given back, and what a link leads to is left as it is.
TEST(StageTwoRamdisk, LoadedMountedAndLinkedIntoTheRoot) {
    QN_REQUIRE_ROOT();
    struct Case {
        const char *name;
        std::string modules;  // shell text that makes the root's /modules
    } cases[] = {
        {"no /modules", ""},
        {"the boot disk's directory", "mkdir /modules && echo m > /modules/modules.cgz && "},
        {"a link into a tree given back", "ln -s /tmp/qvimage/Quenrith/instimage/modules /modules && "},
        {"a link to a directory", "mkdir /tmp/elsewhere && echo o > /tmp/elsewhere/kept.o && "
                                  "ln -s /tmp/elsewhere /modules && "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir state;
        runCommand("mkdir -p " + state.path() + "/tmp");
        std::string image = state / "tmp/stage2.img";
        makeExt2Image(image, {{"usr/bin/tool", "#!/bin/sh\n"}, {"lib/libx", "x"}, {"etc/greeting", "hi\n"},
                              {"usr/etc/conf", "c"}, {"sbin/init", "i"}, {"modules/modules.dep", ""}},
                      1024);
        qntest::CommandResult r;
        {
            LoopDisks disks(state, {{"ram3", "ram3.disk"}});
            r = runCommand(privroot(state, disks.attach() + c.modules + driver() +
                                               " stage2 /tmp/stage2.img.gz"));
        }
        EXPECT_EQ(r.output.substr(0, r.output.find('\n')), "rc=0 ready=1") << r.output;
        EXPECT_EQ(reported(r.output, "links"),
                  " /lib->/tmp/image/lib" + linkIfFree("/usr/etc", "/tmp/image/usr/etc") +
                      " /sbin->/tmp/image/sbin /modules->/tmp/image/modules")
            << r.output;
        EXPECT_EQ(reported(r.output, "mounts"), " /tmp/image") << r.output;
        EXPECT_TRUE(diskStartsWith(state / "tmp/ram3.disk", image));
        std::string log = readFile(state / "tty3");
        EXPECT_NE(log.find("* calling mount(/tmp/ram3, /tmp/image, ext2, 3236757505, (nil))\n"),
                  std::string::npos)
            << log;
        if (std::string(c.name) == "a link to a directory")
            EXPECT_EQ(readFile(state / "tmp/elsewhere/kept.o"), "o\n");
    }
}

TEST(StageTwoRamdisk, TestModeFailedCopiesAndFailedMounts) {
    QN_REQUIRE_ROOT();
    struct Case {
        std::string name;
        std::string options;
        std::string make;  // run in the root's /tmp after the image is made
        int status;
        std::string output;
    } cases[] = {
        // Test mode shows the mount and makes nothing.
        {"test mode", "--test", "", 0,
         "Test mount: I would mount /dev/ram3 on /tmp/image using a(n) ext2 filesystem.\n"
         "rc=0 ready=1\nlinks:\nmounts:\n"},
        {"cut short", "",
         "head -c $(($(stat -c %s stage2.img.gz) / 2)) stage2.img.gz > cut && mv cut stage2.img.gz",
         0,
         "Error: Error loading ramdisk."},
        // Whole, but no filesystem (a server's page where the image was
        // asked): refused as a cut image is, the program goes on.
        {"not ext2", "", "head -c 5000 /dev/urandom | gzip -n > stage2.img.gz", 0,
         "Error: Error loading ramdisk.: the image is no ext2 filesystem\n"},
        // An ext2 superblock the kernel refuses.
        {"a damaged ext2", "",
         "gzip -dc stage2.img.gz > damaged && printf '\\377\\377\\377\\377' | dd of=damaged bs=1 "
         "seek=1120 conv=notrunc status=none && gzip -n -c damaged > stage2.img.gz",
         0, "Error: Error loading ramdisk.: the image cannot be mounted: Invalid argument\n"},
    };
    for (const Case &c : cases) {
        TempDir state;
        runCommand("mkdir -p " + state.path() + "/tmp");
        makeExt2Image(state / "tmp/stage2.img", {{"etc/greeting", "hi\n"}}, 1024);
        if (!c.make.empty())
            runCommand("cd " + shellQuote(state / "tmp") + " && " + c.make);
        qntest::CommandResult r;
        {
            LoopDisks disks(state, {{"ram3", "ram3.disk"}});
            r = runCommand(privroot(state, disks.attach() + "cd /tmp && " + driver() + " " +
                                               c.options + " stage2 /tmp/stage2.img.gz; echo status=$?"));
        }
        EXPECT_NE(r.output.find(c.output), std::string::npos) << c.name << "\n" << r.output;
        EXPECT_NE(r.output.find("status=" + std::to_string(c.status)), std::string::npos)
            << c.name << "\n" << r.output;
        EXPECT_EQ(r.output.find("mounts: /tmp/image"), std::string::npos) << c.name;
        // Nothing of a refused image stays for a later mount to find.
        if (c.name != "test mode")
            EXPECT_NE(r.output.find("rc=1 ready=0\n"), std::string::npos) << c.name << "\n" << r.output;
        EXPECT_EQ(head(state / "tmp/ram3.disk", 1 << 22), std::string(1 << 20, '\0')) << c.name;
    }
}

// The second stage's image over HTTP (the tests' server on the root's own
// loopback, the client's waits 10 seconds): a server that stops half-way
// and keeps its connection open runs into the time-out, and the window says
// so; the server dialog asks again, and a server that keeps its connection
// open after the whole image and its stated length has sent it whole.
TEST(StageTwoRamdisk, AServerThatFallsSilentIsATimeOutAndAWholeBodyNeedsNoHangUp) {
    QN_REQUIRE_ROOT();
    QN_REQUIRE_TMUX();
    TempDir state;
    std::string tmp = state / "tmp";
    runCommand("mkdir -p " + tmp + "/tree/dist/Quenrith/base");
    makeExt2Image(tmp + "/stage2.img", {{"etc/greeting", std::string(300000, 'g')}}, 1024);
    runCommand("mv " + tmp + "/stage2.img.gz " + tmp + "/tree/dist/Quenrith/base/stage2.img");
    writeFile(tmp + "/ks.cfg", "url --url http://127.0.0.1:8080/stall/dist\n");
    LoopDisks disks(state, {{"ram3", "ram3.disk"}});
    std::string command =
        disks.attach() + "cd /tmp && python3 " +
        shellQuote(qntest::sourcePath("installer/net/tests/servers/http_server.py")) +
        " /tmp/tree /tmp/http.log 8080 > /dev/null & " +
        shellQuote(qntest::toolPath("url-driver")) + " wait-port 8080 > /dev/null && " +
        driver() + " --timeout 10 --ks /tmp/ks.cfg --out /tmp/out source http";
    TmuxSession screen({privroot(state, command), state.path(), environment});
    ASSERT_TRUE(screen.waitFor("Error loading ramdisk.: timed out waiting for the image's data"))
        << screen.lastScreen();
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.waitFor("HTTP Setup")) << screen.lastScreen();
    screen.type("127.0.0.1:8080");
    screen.keys({"Tab"});
    screen.type("keep-open/dist");
    screen.keys({"Tab", "Tab", "Enter"});
    EXPECT_EQ(screen.waitExit(), 0) << screen.lastScreen();
    std::string out = readFile(tmp + "/out");
    EXPECT_EQ(out.substr(0, out.find('\n')), "rc=0 ready=1") << out;
    EXPECT_TRUE(diskStartsWith(tmp + "/ram3.disk", tmp + "/stage2.img"));
    EXPECT_EQ(readFile(tmp + "/http.log"), "GET /stall/dist/Quenrith/base/stage2.img HTTP/1.0\n"
                                           "GET /keep-open/dist/Quenrith/base/stage2.img HTTP/1.0\n");
}

// Floppies: "fd0" is a loop device over an ext2 floppy image holding the
// compressed images; the RAM disks are loop devices too.
class Floppies : public ::testing::Test {
protected:
    void SetUp() override {
        runCommand("mkdir -p " + state.path() + "/tmp");
        makeExt2Image(state / "tmp/supp.img",
                      {{"lib/libsupp", "s"}, {"etc/supp", "s"}, {"usr/bin/secundor", "#!/bin/sh\n"},
                       {"usr/etc/supp", "s"}},
                      1024);
        makeExt2Image(state / "tmp/modules.img", {{"modules.dep", "extra:\n"}, {"extra.o", "o"}},
                      512);
        makeExt2Image(state / "tmp/pcmcia.img",
                      {{"sbin/cardmgr", "#!/bin/sh\n"}, {"sbin/sh", "#!/bin/sh\n"},
                       {"etc/pcmcia/config", "c"}},
                      512);
    }
    // The floppy image of these files (copies of images made above);
    // `prepare` runs in its root before it is made.
    void makeFloppy(const std::vector<std::pair<std::string, std::string>> &files,
                    const std::string &prepare = "") {
        makeExt2Image(state / "tmp/floppy.img", files, 1440, false, prepare);
    }
    std::string image(const std::string &name) { return "@" + state / ("tmp/" + name); }
    // The links the supplemental and driver disks leave, as reported.
    static std::string supplementalLinks() {
        return " /lib->/tmp/supp/lib" + linkIfFree("/usr/etc", "/tmp/supp/usr/etc") +
               " /modules->/tmp/modules";
    }
    // Both disks loaded from the floppy and mounted.
    void expectBothDisksLoaded(const std::string &out) {
        EXPECT_EQ(reported(out, "mounts"), " /tmp/supp /tmp/modules") << out;
        EXPECT_TRUE(diskStartsWith(state / "tmp/ram3.disk", state / "tmp/supp.img"));
        EXPECT_TRUE(diskStartsWith(state / "tmp/ram4.disk", state / "tmp/modules.img"));
    }
    // Runs the driver on a screen, after the shell text `setup`; `answer`
    // reacts to its windows.
    std::string run(const std::string &command, const std::function<void(TmuxSession &)> &answer,
                    const std::string &options = "", const std::string &setup = "") {
        LoopDisks disks(state, {{"fd0", "floppy.img"}, {"ram2", "ram2.disk"}, {"ram3", "ram3.disk"},
                                {"ram4", "ram4.disk"}});
        // Never the report of a run before.
        runCommand("rm -f " + shellQuote(state / "tmp/out"));
        TmuxSession screen({privroot(state,
                                     disks.attach() + setup + driver() + " --out /tmp/out " + command,
                                     options),
                            state.path(), environment});
        answer(screen);
        EXPECT_EQ(screen.waitExit(), 0) << screen.lastScreen();
        return qntest::fileExists(state / "tmp/out") ? readFile(state / "tmp/out") : "(none)";
    }
    TempDir state;
};

TEST_F(Floppies, SupplementalAndDriverDisksLoadOnceAndAreLinked) {
    QN_REQUIRE_ROOT();
    QN_REQUIRE_TMUX();
    makeFloppy({{"stage2.img", image("supp.img.gz")}, {"modules.img", image("modules.img.gz")}});
    std::string out = run("supplemental", [](TmuxSession &s) {
        ASSERT_TRUE(s.waitFor("This install method requires a driver disk. Please remove the "
                              "supplemental disk currently in your drive and replace it with the "
                              "Linux Quenrith Modules disk."))
            << s.lastScreen();
        EXPECT_TRUE(s.waitFor("Driver Disk"));
        s.keys({"Enter"});
    });
    // The second call finds the second stage ready and asks nothing.
    EXPECT_EQ(out.substr(0, out.find('\n')), "rc=0 again=0 ready=1") << out;
    EXPECT_EQ(reported(out, "links"), supplementalLinks()) << out;
    expectBothDisksLoaded(out);
}

// Back at the driver disk's question, then Ok to the supplemental disk
// again: the RAM disk of the first load is given back (not left mounted, so
// not busy for the second), and the second try loads both disks.
TEST_F(Floppies, BackAtTheDriverDiskThenTheSupplementalDiskAgain) {
    QN_REQUIRE_ROOT();
    QN_REQUIRE_TMUX();
    makeFloppy({{"stage2.img", image("supp.img.gz")}, {"modules.img", image("modules.img.gz")}});
    std::string out = run("ensure", [](TmuxSession &s) {
        const char *supplemental = "This install method requires two additional disks.";
        const char *driver = "This install method requires a driver disk.";
        ASSERT_TRUE(s.waitFor(supplemental)) << s.lastScreen();
        s.keys({"Enter"});
        ASSERT_TRUE(s.waitFor(driver)) << s.lastScreen();
        s.keys({"Tab", "Enter"});  // Back
        ASSERT_TRUE(s.waitFor(supplemental)) << s.lastScreen();
        s.keys({"Enter"});
        ASSERT_TRUE(s.waitFor(driver)) << s.lastScreen();
        s.keys({"Enter"});
    });
    EXPECT_EQ(out.substr(0, out.find('\n')), "rc=0 ready=1") << out;
    expectBothDisksLoaded(out);
}

// The supplemental and driver disks given back (a source left after it
// loaded them): unmounted and unlinked, the second stage no longer ready.
// While a file of the supplemental disk is open, both stay.
TEST_F(Floppies, TheSupplementalDisksGivenBack) {
    QN_REQUIRE_ROOT();
    QN_REQUIRE_TMUX();
    struct Case {
        const char *command, *result, *links, *mounts;
    } cases[] = {
        {"release", "rc=0 released=1 ready=0", "", ""},
        {"release held", "rc=0 released=0 ready=1", "supplemental", " /tmp/supp /tmp/modules"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        makeFloppy(
            {{"stage2.img", image("supp.img.gz")}, {"modules.img", image("modules.img.gz")}});
        std::string out = run(c.command, [](TmuxSession &s) {
            ASSERT_TRUE(s.waitFor("This install method requires a driver disk.")) << s.lastScreen();
            s.keys({"Enter"});
        });
        EXPECT_EQ(out.substr(0, out.find('\n')), c.result) << out;
        std::string links = std::string(c.links).empty() ? "" : supplementalLinks();
        EXPECT_EQ(reported(out, "links"), links) << out;
        EXPECT_EQ(reported(out, "mounts"), c.mounts) << out;
    }
}

// The tree's tools linked by the CD-ROM or NFS source (here a tree bound on
// /tmp/qvimage), then the tree given back (its installation image lacks the
// second stage): no link into it stays, /modules neither, so the next
// source links its own as on a fresh run. Supplemental disks loaded before
// and still in use stay the second stage: the tree's tools are not linked
// over theirs, and the tree's or a source's own RAM disk is not loaded over
// ram3, which holds them.
TEST_F(Floppies, TreeToolsAndTheSupplementalDisksInUse) {
    QN_REQUIRE_ROOT();
    QN_REQUIRE_TMUX();
    std::string tree = "/tmp/cd/Quenrith/instimage";
    std::string bindTree = "mkdir -p " + tree + "/lib " + tree + "/usr/bin " + tree + "/usr/etc " +
                           tree + "/modules /tmp/qvimage && mount --bind /tmp/cd /tmp/qvimage && ";
    std::string treeLinks = " /lib->/tmp/qvimage/Quenrith/instimage/lib" +
                            linkIfFree("/usr/bin", "/tmp/qvimage/Quenrith/instimage/usr/bin") +
                            linkIfFree("/usr/etc", "/tmp/qvimage/Quenrith/instimage/usr/etc") +
                            " /modules->/tmp/qvimage/Quenrith/instimage/modules";
    std::string suppLinks = supplementalLinks();
    makeExt2Image(state / "tmp/stage2.img", {{"lib/libx", "x"}, {"modules/modules.dep", ""}}, 1024);
    struct Case {
        std::string command, setup, result, linked, links, mounts;
    } cases[] = {
        {"tree", bindTree, "ready=0", treeLinks, "", ""},
        {"tree held", bindTree, "supplemental=0 ready=1", suppLinks, suppLinks,
         " /tmp/supp /tmp/modules"},
        {"stage2 /tmp/stage2.img.gz held", "", "supplemental=0 rc=0 ready=1", "(none)", suppLinks,
         " /tmp/supp /tmp/modules"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        makeFloppy(
            {{"stage2.img", image("supp.img.gz")}, {"modules.img", image("modules.img.gz")}});
        bool held = c.command.find("held") != std::string::npos;
        std::string out = run(
            c.command,
            [held](TmuxSession &s) {
                if (!held)
                    return;
                ASSERT_TRUE(s.waitFor("This install method requires a driver disk."))
                    << s.lastScreen();
                s.keys({"Enter"});
            },
            "", c.setup);
        EXPECT_EQ(out.substr(0, out.find('\n')), c.result) << out;
        EXPECT_EQ(reported(out, "linked"), c.linked) << out;
        EXPECT_EQ(reported(out, "links"), c.links) << out;
        EXPECT_EQ(reported(out, "mounts"), c.mounts) << out;
        if (held)
            EXPECT_TRUE(diskStartsWith(state / "tmp/ram3.disk", state / "tmp/supp.img"));
    }
}

// The PCMCIA disk loaded a second time (the step run again after Back): the
// first load's mount is given back before its RAM disk is written again.
// While something of it is in use (the card manager runs from it) it cannot
// be: the support loaded before stays and serves.
TEST_F(Floppies, ThePcmciaDiskLoadedAgain) {
    QN_REQUIRE_ROOT();
    QN_REQUIRE_TMUX();
    for (const char *how : {"again", "again-held"}) {
        SCOPED_TRACE(how);
        makeFloppy({{"pcmcia.img", image("pcmcia.img.gz")}});
        std::string out = run(std::string("pcmcia ") + how, [](TmuxSession &) {});
        EXPECT_EQ(out.substr(0, out.find('\n')), "rc=0 again=0") << out;
        EXPECT_EQ(reported(out, "mounts"), " /tmp/pcmcia") << out;
        EXPECT_TRUE(diskStartsWith(state / "tmp/ram2.disk", state / "tmp/pcmcia.img"));
    }
}

// A floppy image cut short, or whole but no filesystem: the supplemental
// disk is asked for again and nothing is mounted; the PCMCIA disk's step
// says why and fails. An image that is a pipe (opening it would wait for a
// writer for ever) is no image: both disks are asked for again. Nothing
// ends the program.
TEST_F(Floppies, ADiskWhoseImageFailedIsAskedForAgainAndNeverMounted) {
    QN_REQUIRE_ROOT();
    QN_REQUIRE_TMUX();
    const char *pcmciaPrompt = "I failed to mount the floppy. Please insert the Linux Quenrith "
                               "PCMCIA disk, or choose Cancel to pick a different installation "
                               "process.";
    struct Case {
        const char *what, *make, *reason;
        bool pipe;  // the floppy's image is a pipe by that name instead
    } cases[] = {
        {"cut short", "head -c $(($(stat -c %s supp.img.gz) / 2)) supp.img.gz > bad.gz",
         "unexpected end of file", false},
        {"no filesystem", "head -c 5000 /dev/urandom | gzip -n > bad.gz",
         "the image is no ext2 filesystem", false},
        {"a pipe", "cp supp.img.gz bad.gz", "not a regular file", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        runCommand("cd " + shellQuote(state / "tmp") + " && " + c.make);
        makeFloppy({{"stage2.img", image("bad.gz")}, {"modules.img", image("modules.img.gz")}},
                   c.pipe ? "rm stage2.img && mkfifo stage2.img" : "");
        std::string out = run("supplemental", [](TmuxSession &s) {
            ASSERT_TRUE(s.waitFor("I failed to mount the floppy. Please insert the Linux Quenrith "
                                  "Supplementary Install disk, or choose Cancel to pick a different "
                                  "installation process."))
                << s.lastScreen();
            s.keys({"Tab", "Enter"});  // Cancel
        });
        EXPECT_EQ(out.substr(0, out.find('\n')), "rc=-1 again=-1 ready=0") << out;
        EXPECT_EQ(reported(out, "mounts"), "") << out;
        EXPECT_NE(readFile(state / "tty3").find(c.reason), std::string::npos)
            << readFile(state / "tty3");
        EXPECT_EQ(head(state / "tmp/ram3.disk", 1 << 22).find_first_not_of('\0'),
                  std::string::npos);

        makeFloppy({{"pcmcia.img", image("bad.gz")}},
                   c.pipe ? "rm pcmcia.img && mkfifo pcmcia.img" : "");
        std::string window = c.pipe ? pcmciaPrompt
                                    : std::string("Could not load PCMCIA ramdisk: ") + c.reason;
        out = run("pcmcia", [&window, &c](TmuxSession &s) {
            ASSERT_TRUE(s.waitFor(window)) << s.lastScreen();
            s.keys(c.pipe ? std::vector<std::string>{"Tab", "Enter"}  // Cancel
                          : std::vector<std::string>{"Enter"});
        });
        EXPECT_EQ(out.substr(0, out.find('\n')), c.pipe ? "rc=-1" : "rc=1") << out;
        EXPECT_EQ(reported(out, "mounts"), "") << out;
    }
}

TEST_F(Floppies, CancelInTheFloppyPromptsGivesMinusOne) {
    QN_REQUIRE_ROOT();
    QN_REQUIRE_TMUX();
    // No driver disk image on the floppy.
    makeFloppy({{"stage2.img", image("supp.img.gz")}});
    std::string out = run("supplemental", [](TmuxSession &s) {
        ASSERT_TRUE(s.waitFor("Linux Quenrith Modules disk.")) << s.lastScreen();
        s.keys({"Enter"});
        ASSERT_TRUE(s.waitFor("I failed to mount the floppy. Please insert the Linux Quenrith "
                              "Module disk, or choose Cancel to pick a different installation "
                              "process."))
            << s.lastScreen();
        s.keys({"Tab", "Enter"});
    });
    EXPECT_EQ(out.substr(0, out.find('\n')), "rc=-1 again=-1 ready=0") << out;
    // The supplemental disk without its driver disk is given back.
    EXPECT_EQ(reported(out, "mounts"), "") << out;

    out = run("pcmcia", [](TmuxSession &s) {
        ASSERT_TRUE(s.waitFor("I failed to mount the floppy. Please insert the Linux Quenrith "
                              "PCMCIA disk, or choose Cancel to pick a different installation "
                              "process."))
            << s.lastScreen();
        EXPECT_TRUE(s.waitFor("PCMCIA Disk"));
        s.keys({"Tab", "Enter"});
    });
    EXPECT_EQ(out.substr(0, out.find('\n')), "rc=-1") << out;
}

TEST_F(Floppies, ThePcmciaDiskIsLoadedAndLinked) {
    QN_REQUIRE_ROOT();
    QN_REQUIRE_TMUX();
    makeFloppy({{"pcmcia.img", image("pcmcia.img.gz")}});
    std::string out = run("pcmcia", [](TmuxSession &) {});
    EXPECT_EQ(out.substr(0, out.find('\n')), "rc=0") << out;
    EXPECT_EQ(reported(out, "links"),
              " /sbin/cardmgr->/tmp/pcmcia/sbin/cardmgr /sbin/sh->/tmp/pcmcia/sbin/sh "
              "/etc/pcmcia->/tmp/pcmcia/etc/pcmcia")
        << out;
    EXPECT_EQ(reported(out, "mounts"), " /tmp/pcmcia") << out;
    EXPECT_TRUE(diskStartsWith(state / "tmp/ram2.disk", state / "tmp/pcmcia.img"));
}

TEST_F(Floppies, TheSecondStageIsAskedForOnlyWhenItIsMissing) {
    QN_REQUIRE_ROOT();
    QN_REQUIRE_TMUX();
    std::string out = run("ensure", [](TmuxSession &) {},
                          "--bind " + shellQuote(qntest::toolPath("sources-driver")) +
                              ":/usr/bin/secundor");
    EXPECT_EQ(out.substr(0, out.find('\n')), "rc=0 ready=1") << out;

    // An empty drive: Cancel in the floppy prompt comes back to the
    // question, whose Back ends the search.
    makeFloppy({});
    runCommand("truncate -s 0 " + shellQuote(state / "tmp/floppy.img") + " && truncate -s 1440K " +
               shellQuote(state / "tmp/floppy.img"));
    out = run("ensure", [](TmuxSession &s) {
        const char *question = "This install method requires two additional disks. Please remove "
                               "the boot disk currently in your drive and replace it with the "
                               "Linux Quenrith Supplementary Install disk.";
        ASSERT_TRUE(s.waitFor(question)) << s.lastScreen();
        s.keys({"Enter"});
        ASSERT_TRUE(s.waitFor("I failed to mount the floppy.")) << s.lastScreen();
        s.keys({"Tab", "Enter"});
        ASSERT_TRUE(s.waitFor(question)) << s.lastScreen();
        s.keys({"Tab", "Enter"});  // Back
    });
    EXPECT_EQ(out.substr(0, out.find('\n')), "rc=-1 ready=0") << out;
}

TEST_F(Floppies, TestModeLoadsNothing) {
    QN_REQUIRE_ROOT();
    QN_REQUIRE_TMUX();
    for (const char *command : {"supplemental", "pcmcia"}) {
        std::string out = run(std::string("--test ") + command, [](TmuxSession &) {});
        EXPECT_EQ(out.substr(0, out.find(' ') == std::string::npos ? 4 : out.find(' ')), "rc=0")
            << out;
        EXPECT_EQ(reported(out, "mounts"), "") << out;
        EXPECT_EQ(reported(out, "links"), "") << out;
    }
}

}  // namespace
