// The hard-drive installation source end to end: `install` lists the
// partitions of a disk image partitioned by sfdisk, in test mode through the
// disk layer's image map, and in real mode inside a private root where the
// disk is a loop device and its ext2 partition (made by mke2fs, holding the
// tree) a second loop device over the partition's sectors; the second stage
// gets DEVICE, TYPE and DIR.
#include "installer_testing.h"
#include "loopdisks.h"
#include "testsupport.h"
#include "treedisk.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using installertest::installProgram;
using installertest::sampleData;
using installertest::screenEnvironment;
using qntest::readFile;
using qntest::runCommand;
using qntest::shellQuote;
using qntest::TempDir;
using qntest::TmuxSession;
using qntest::writeFile;

namespace {

// The second stage's RAM disk as the tree's stage2.img: a gzip-compressed
// ext2 image holding the stand-in second stage and the libraries it needs,
// for once the installer has linked /usr/bin and /lib into the RAM disk;
// `cut`, only its first half.
void makeStageTwoImage(const std::string &tmp, bool cut) {
    std::string root = tmp + "/ramtree", standin = shellQuote(qntest::toolPath("secundor-standin"));
    qntest::CommandResult r = runCommand(
        "mkdir -p " + root + "/usr/bin " + root + "/usr/etc " + root + "/etc " + root + "/sbin " +
        root + "/lib/x86_64-linux-gnu && cp " + standin + " " + root +
        "/usr/bin/secundor && for l in $(ldd " + standin +
        " | awk '$3 ~ /^\\// {print $3}') /lib64/ld-linux-x86-64.so.2; do cp -L $l " + root +
        "/lib/x86_64-linux-gnu/ || exit 1; done && mke2fs -q -F -t ext2 -d " + root + " " + tmp + "/stage2.ext2 8M && gzip -c " +
        tmp + "/stage2.ext2 > " + tmp + "/tree/dist/Quenrith/base/stage2.img && rm -r " + root +
        " " + tmp + "/stage2.ext2" +
        (cut ? " && cd " + tmp + "/tree/dist/Quenrith/base && head -c $(($(stat -c %s "
               "stage2.img) / 2)) stage2.img > cut && mv cut stage2.img"
             : ""));
    ASSERT_EQ(r.status, 0) << r.output;
}

// /tmp of the private root: the sample data in /tmp/work, a probe root with
// the IDE disk hda in /tmp/probe, and the disk of treedisk.h, whose tree's
// stage2.img is a real RAM-disk image when asked for (cut short with
// `cutImage`).
void prepareState(const TempDir &state, bool stageTwoImage = false, bool cutImage = false) {
    std::string tmp = state / "tmp";
    runCommand("mkdir -p " + tmp + "/work " + tmp + "/probe/proc " + tmp + "/probe/modules " + tmp +
               "/tree/dist/Quenrith/base");
    for (const char *name : {"install1.tr", "keymaps.gz"})
        runCommand("cp " + shellQuote(sampleData(name)) + " " + tmp + "/work/");
    writeFile(tmp + "/probe/proc/filesystems", "nodev\tproc\n\text2\n");
    writeFile(tmp + "/probe/modules/modules.dep", "");
    if (stageTwoImage)
        makeStageTwoImage(tmp, cutImage);
    installertest::makeTreeDisk(tmp, tmp + "/probe");
}

std::string sandbox(const TempDir &state, const std::string &extra, const std::string &command) {
    return shellQuote(qntest::toolPath("privroot")) + " --state " + shellQuote(state.path()) +
           " --cwd /tmp/work " + extra + " -- sh -c " + shellQuote(command);
}

// From the first window to the hard-drive source's partition window: the
// welcome window in real mode, the language window in test mode.
void reachPartitionWindow(TmuxSession &screen, bool welcome = true) {
    if (welcome) {
        ASSERT_TRUE(screen.waitFor("Linux Quenrith")) << screen.lastScreen();
        screen.keys({"Enter"});
    }
    ASSERT_TRUE(screen.waitFor("Choose a Language")) << screen.lastScreen();
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.waitFor("Keyboard Type")) << screen.lastScreen();
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.waitFor("Installation Method")) << screen.lastScreen();
    screen.keys({"Down", "Enter"});  // with --local: Local CDROM, Hard drive
    ASSERT_TRUE(screen.waitFor("SCSI Configuration")) << screen.lastScreen();
    screen.keys({"Enter"});  // No
    ASSERT_TRUE(screen.waitFor("Select Partition")) << screen.lastScreen();
}

// Picks the first listed partition with the directory /dist.
void choosePartition(TmuxSession &screen) {
    EXPECT_TRUE(screen.waitFor("hda3")) << screen.lastScreen();
    EXPECT_EQ(screen.lastScreen().find("hda2"), std::string::npos);  // swap is not offered
    installertest::chooseTheTreePartition(screen);
}

// Adds an extended partition behind the tree disk's three primaries whose
// chain holds `records` boot records 2048 sectors apart, each with a Linux
// partition; the last links to `lastLink` sectors into the extended
// partition (-1: to nothing).
void addLogicalChain(const std::string &image, int records, long lastLink) {
    std::string script =
        "import struct, sys\n"
        "image, records, last = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])\n"
        "ext, size = 59392, 131072 - 59392\n"
        "def entry(kind, start, length):\n"
        "    return struct.pack('<B3sB3sII', 0, bytes(3), kind, bytes(3), start, length)\n"
        "with open(image, 'r+b') as f:\n"
        "    f.seek(446 + 3 * 16); f.write(entry(5, ext, size))\n"
        "    for i in range(records):\n"
        "        link = (i + 1) * 2048 if i + 1 < records else last\n"
        "        table = entry(0x83, 1, 1000) + (entry(5, link, 2048) if link >= 0 else bytes(16))\n"
        "        f.seek((ext + 2048 * i) * 512 + 446)\n"
        "        f.write(table + bytes(32) + b'\\x55\\xaa')\n";
    qntest::CommandResult r = runCommand("python3 -c " + shellQuote(script) + " " +
                                         shellQuote(image) + " " + std::to_string(records) + " " +
                                         std::to_string(lastLink));
    ASSERT_EQ(r.status, 0) << r.output;
}

// The tree disk as it is, and with extended chains that end in a fault: the
// partitions read before the fault are offered all the same (the kernel
// and partx list them too), the tree's among them.
TEST(HardDriveRoad, TestModeListsThePartitionsOfTheMappedImage) {
    QN_REQUIRE_ROOT();
    QN_REQUIRE_TMUX();
    struct Case {
        const char *what;
        int records;
        long lastLink;
        const char *logged;  // "" no fault
    } cases[] = {
        {"an intact table", 0, -1, ""},
        {"more logical partitions than the table holds", 14, -1, "(20)"},
        {"a chain that links back to its first record", 3, 0, "(20)"},
        {"a link past the end of the disk", 2, 200000, "(-1)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir state;
        prepareState(state);
        if (c.records)
            ASSERT_NO_FATAL_FAILURE(addLogicalChain(state / "tmp/disk.img", c.records, c.lastLink));
        runCommand("mkdir -p " + state.path() + "/tmp/qvimage/Quenrith/base && touch " +
                   state.path() + "/tmp/qvimage/Quenrith/base/stage2.img");
        TmuxSession screen({sandbox(state, "",
                                    "QN_DISKIO_MAP=hda=/tmp/disk.img@255/63 " +
                                        shellQuote(installProgram()) +
                                        " --test --local --forcesupp --probe-root /tmp/probe"),
                            state.path(), screenEnvironment});
        reachPartitionWindow(screen, false);  // test mode
        if (c.records)
            EXPECT_TRUE(screen.waitFor("hda5")) << screen.lastScreen();
        choosePartition(screen);
        ASSERT_TRUE(screen.waitFor("Test mount")) << screen.lastScreen();
        EXPECT_TRUE(screen.waitFor("I would mount /dev/hda1 on /tmp/hdimage using a(n) ext2"))
            << screen.lastScreen();
        screen.keys({"Enter"});
        // Forced, the second stage is the supplemental disks' (test mode loads
        // none).
        ASSERT_TRUE(screen.waitFor("This install method requires two additional disks."))
            << screen.lastScreen();
        screen.keys({"Enter"});
        EXPECT_EQ(screen.waitExit(), 0) << screen.lastScreen();

        std::string log = readFile(state / "tmp/work/debug.log");
        for (const char *line : {"* test mode: not making block node 3/0 for hda at /tmp/hda\n",
                                 "* mounting hda1 on /tmp/hdimage as type ext2\n",
                                 "* method selection completed\n"})
            EXPECT_NE(log.find(line), std::string::npos) << line << log;
        std::string fault = std::string("* the partition table of hda was read up to a fault ") +
                            c.logged + "\n";
        EXPECT_EQ(log.find(fault) != std::string::npos, *c.logged != 0) << log;
        // Test mode made no node and mounted nothing.
        EXPECT_FALSE(qntest::fileExists(state / "tmp/hda"));
        EXPECT_FALSE(qntest::fileExists(state / "tmp/hdimage/dist"));
    }
}

// A kickstart "harddrive" command picks the partition without the window;
// one naming a partition no disk has is said, and the window asks instead.
TEST(HardDriveRoad, KickstartCommandsInTestMode) {
    QN_REQUIRE_ROOT();
    QN_REQUIRE_TMUX();
    struct Case {
        std::string partition;
        bool known;
    } cases[] = {{"hda1", true}, {"hda9", false}};
    for (const Case &c : cases) {
        TempDir state;
        prepareState(state);
        writeFile(state / "tmp/work/ks.cfg", "harddrive --partition " + c.partition + " --dir /dist\n");
        TmuxSession screen({sandbox(state, "",
                                    "QN_DISKIO_MAP=hda=/tmp/disk.img@255/63 " +
                                        shellQuote(installProgram()) +
                                        " --test --ks ks.cfg --probe-root /tmp/probe"),
                            state.path(), screenEnvironment});
        ASSERT_TRUE(screen.waitFor("Choose a Language")) << screen.lastScreen();
        screen.keys({"Enter"});
        if (c.known) {
            ASSERT_TRUE(screen.waitFor("I would mount /dev/hda1 on /tmp/hdimage using a(n) ext2"))
                << screen.lastScreen();
            EXPECT_NE(readFile(state / "tmp/work/debug.log").find("* mounting hda1 on /tmp/hdimage"),
                      std::string::npos);
        } else {
            ASSERT_TRUE(screen.waitFor("HD device hda9 not found")) << screen.lastScreen();
            screen.keys({"Enter"});
            EXPECT_TRUE(screen.waitFor("Select Partition")) << screen.lastScreen();
        }
    }
}

// Real mode in a private root: `options` are the installer's further
// options, `ramdisk` maps ram3 to a loop device too. The installer's process
// id is left in /tmp/install.pid, the record of the stand-in second stage in
// /tmp/secundor.record.
std::string realRoadCommand(const TempDir &state, const std::string &options, bool ramdisk) {
    std::string extra = "--loop-devices --bind " + shellQuote(installProgram() + ":/sbin/install") +
                        " --bind " +
                        shellQuote(qntest::toolPath("secundor-standin") + ":/usr/bin/secundor") +
                        " --copy " + shellQuote(sampleData("install1.tr") + ":/etc/install1.tr") +
                        " --copy " + shellQuote(sampleData("keymaps.gz") + ":/etc/keymaps.gz");
    std::string command =
        installertest::attachTreeDisk() +
        (ramdisk ? "truncate -s 8M /tmp/ram3.disk; " +
                       qntest::attachLoop("ram", "", "/tmp/ram3.disk") +
                       "map=$map,ram3=$ram; "
                 : std::string()) +
        "export QN_DISKIO_MAP=$map QN_CONSOLE_RECORD=/tmp/console.record QN_PORTIO_SIM=nothing; "
        "sh -c 'echo $$ > /tmp/install.pid; exec /sbin/install --force --local --probe-root "
        "/tmp/probe " + options + "'; "
        "echo status=$? > /tmp/status; grep -c hdimage /proc/mounts > /tmp/mounted; "
        "readlink /lib > /tmp/lib; true";
    return sandbox(state, extra, command);
}

// Real mode up to the hand-over.
void runRealRoad(const TempDir &state, const std::string &options, bool ramdisk) {
    TmuxSession screen({realRoadCommand(state, options, ramdisk), state.path(), screenEnvironment});
    ASSERT_NO_FATAL_FAILURE(reachPartitionWindow(screen));
    choosePartition(screen);
    ASSERT_EQ(screen.waitExit(60), 0) << screen.lastScreen();

    EXPECT_EQ(readFile(state / "tmp/status"), "status=0\n");
    std::string record = readFile(state / "tmp/secundor.record");
    EXPECT_EQ(record.rfind("arg /usr/bin/secundor\narg --method\narg hd\nenv ", 0), 0u) << record;
    for (const char *line : {"env DEVICE=hda1\n", "env TYPE=ext2\n", "env DIR=/dist\n"})
        EXPECT_NE(record.find(line), std::string::npos) << line << record;
    EXPECT_EQ(readFile(state / "tmp/mounted"), "0\n");
    // Once loaded, the RAM disk's libraries serve the second stage.
    EXPECT_EQ(readFile(state / "tmp/lib") == "/tmp/image/lib\n", ramdisk) << readFile(state / "tmp/lib");
    // /tmp/qvimage is a link into the partition, which the second stage mounts again.
    EXPECT_EQ(runCommand("readlink " + shellQuote(state / "tmp/qvimage")).output,
              "/tmp/hdimage//dist\n");

    std::string log = readFile(state / "tty3");
    for (const char *line : {"* hda is mapped to the block device 7/",
                             "* calling mount(/tmp/hda1, /tmp/hdimage, ext2, "})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
}

// With --forcesupp no second-stage RAM disk is loaded, and the stand-in
// bound on /usr/bin/secundor is found, so no supplemental disk is asked for;
// the second stage mounts the partition itself from DEVICE, TYPE and DIR, so
// /tmp/hdimage is unmounted again.
TEST(HardDriveRoad, RealModeInAPrivateRootUpToTheHandOver) {
    QN_REQUIRE_ROOT();
    QN_REQUIRE_TMUX();
    TempDir state;
    qntest::RecordedLoops loops(state);
    prepareState(state);
    runRealRoad(state, "--forcesupp", false);
}

// Real mode in a root whose /usr is made replaceable and that has no second
// stage of its own: the one a RAM disk or the supplemental disks bring is
// reached through their links. `disks` are attached beside the tree's disk.
std::string replaceableRoadCommand(const TempDir &state, const methodstest::LoopDisks &disks,
                                   const std::string &options) {
    std::string extra = "--loop-devices --bind " + shellQuote(installProgram() + ":/sbin/install") +
                        " --copy " + shellQuote(sampleData("install1.tr") + ":/etc/install1.tr") +
                        " --copy " + shellQuote(sampleData("keymaps.gz") + ":/etc/keymaps.gz");
    std::string command =
        disks.attach() + installertest::attachTreeDisk() + methodstest::replaceableUsr +
        "export QN_DISKIO_MAP=$QN_DISKIO_MAP,$map QN_CONSOLE_RECORD=/tmp/console.record "
        "QN_PORTIO_SIM=nothing; exec /sbin/install --force --local " + options +
        " --probe-root /tmp/probe";
    return sandbox(state, extra, command);
}

// With --forcesupp the second stage is the supplemental disk's: its
// question comes once the tree is found (Back there leads to the partition
// window again), and the run is handed over only once the supplemental and
// driver disks (fd0, ram3 and ram4 on loop devices) are loaded. This root
// has no second stage of its own, and its /usr is made replaceable for the
// supplemental disk's links.
TEST(HardDriveRoad, RealModeForcedSupplementalDisksCarryTheSecondStage) {
    QN_REQUIRE_ROOT();
    QN_REQUIRE_TMUX();
    TempDir state;
    prepareState(state);
    methodstest::makeSupplementalFloppy(state / "tmp");
    {
        methodstest::LoopDisks disks(
            state, {{"fd0", "floppy.img"}, {"ram3", "ram3.disk"}, {"ram4", "ram4.disk"}}, "4M");
        TmuxSession screen({replaceableRoadCommand(state, disks, "--forcesupp"), state.path(),
                            screenEnvironment});
        ASSERT_NO_FATAL_FAILURE(reachPartitionWindow(screen));
        choosePartition(screen);
        const char *supplemental = "This install method requires two additional disks.";
        ASSERT_TRUE(screen.waitFor(supplemental)) << screen.lastScreen();
        screen.keys({"Tab", "Enter"});  // Back
        ASSERT_TRUE(screen.waitFor("Select Partition")) << screen.lastScreen();
        EXPECT_TRUE(screen.waitFor("/dist")) << screen.lastScreen();
        screen.keys({"Tab", "Tab", "Enter"});  // Ok, hda1 and /dist kept
        ASSERT_TRUE(screen.waitFor(supplemental)) << screen.lastScreen();
        screen.keys({"Enter"});
        ASSERT_TRUE(screen.waitFor("This install method requires a driver disk."))
            << screen.lastScreen();
        screen.keys({"Enter"});
        EXPECT_EQ(screen.waitExit(120), 0) << screen.lastScreen();
    }
    std::string record = readFile(state / "tmp/secundor.record");
    EXPECT_EQ(record.rfind("arg /usr/bin/secundor\narg --method\narg hd\nenv ", 0), 0u) << record;
    for (const char *line : {"env DEVICE=hda1\n", "env TYPE=ext2\n", "env DIR=/dist\n"})
        EXPECT_NE(record.find(line), std::string::npos) << line << record;
    EXPECT_TRUE(methodstest::diskStartsWith(state / "tmp/ram3.disk", state / "tmp/supp.img"));
    std::string log = readFile(state / "tty3");
    EXPECT_NE(log.find("* calling mount(/tmp/ram3, /tmp/supp, ext2, "), std::string::npos) << log;
    EXPECT_EQ(log.find("* calling mount(/tmp/ram3, /tmp/image, "), std::string::npos) << log;
}

// Without it the tree's stage2.img is loaded into ram3 and mounted on
// /tmp/image, and /lib is linked into it (this machine's /usr/bin is a
// directory, not a link, so it stays, and the stand-in second stage bound
// there runs on the RAM disk's libraries).
TEST(HardDriveRoad, RealModeLoadsTheSecondStageRamDiskFromThePartition) {
    QN_REQUIRE_ROOT();
    QN_REQUIRE_TMUX();
    TempDir state;
    qntest::RecordedLoops loops(state);
    prepareState(state, true);
    runRealRoad(state, "", true);
    std::string log = readFile(state / "tty3");
    EXPECT_NE(log.find("* calling mount(/tmp/ram3, /tmp/image, ext2, "), std::string::npos) << log;
}

// What a run that is still going has mounted below /tmp.
std::string mountsBelowTmp(const TempDir &state) {
    std::string pid = readFile(state / "tmp/install.pid");
    pid.erase(pid.find_last_not_of("\n") + 1);
    std::string mounts = readFile("/proc/" + pid + "/mounts"), found;
    for (const char *point : {" /tmp/hdimage ", " /tmp/image "})
        if (mounts.find(point) != std::string::npos)
            found += point;
    return found;
}

// A source that gives up leaves nothing of itself: the partition is
// unmounted again and /tmp/qvimage is no link into it (a CD-ROM or NFS
// source chosen next mounts there).
void expectNothingLeft(const TempDir &state) {
    EXPECT_EQ(mountsBelowTmp(state), "");
    EXPECT_NE(runCommand("test -L " + shellQuote(state / "tmp/qvimage")).status, 0)
        << runCommand("readlink " + shellQuote(state / "tmp/qvimage")).output;
    EXPECT_FALSE(qntest::fileExists(state / "tmp/secundor.record"));
}

// A second-stage image cut short: the window says why the load failed, and
// the method menu comes back; there is nothing to hand over.
TEST(HardDriveRoad, ACutSecondStageImageLeadsBackToTheMethodMenu) {
    QN_REQUIRE_ROOT();
    QN_REQUIRE_TMUX();
    TempDir state;
    qntest::RecordedLoops loops(state);
    prepareState(state, true, true);
    TmuxSession screen({realRoadCommand(state, "", true), state.path(), screenEnvironment});
    ASSERT_NO_FATAL_FAILURE(reachPartitionWindow(screen));
    choosePartition(screen);
    ASSERT_TRUE(screen.waitFor("Error loading ramdisk.")) << screen.lastScreen();
    EXPECT_TRUE(screen.waitFor("unexpected end of file")) << screen.lastScreen();
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.waitFor("Installation Method")) << screen.lastScreen();
    expectNothingLeft(state);
    std::string log = readFile(state / "tty3");
    EXPECT_NE(log.find("* error reading from device: unexpected end of file\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("* method selection completed"), std::string::npos) << log;
}

// A second stage that cannot be started, in a second-stage image below
// /dist: none at all, or one the hand-over's exec cannot run.
struct UnusableSecondStage {
    const char *name;
    std::vector<std::pair<std::string, std::string>> files;  // beside the image's directories
    const char *prepare;  // shell text run in the image's root before it is made
    const char *reason;   // in the window, after "/usr/bin/secundor: "
    bool exec;            // found only by the exec itself, which then fails
};

void PrintTo(const UnusableSecondStage &c, std::ostream *out) { *out << c.name; }

class HardDriveSecondStage : public ::testing::TestWithParam<UnusableSecondStage> {};

// The image below /dist holds no second stage that can be started, the one
// below /whole a good one. The first hands over to nothing: "No second stage
// was found" says why (found before the hand-over, or by the exec that
// failed), its RAM disk and the partition are given back with their links,
// and the method menu asks again (never the endless pause after a failed
// exec); the whole image then loads into ram3 again and hands over, its
// links made as on a fresh run. This root's /usr is made replaceable and
// holds no second stage of its own: it is reached only through the RAM
// disk's links.
TEST_P(HardDriveSecondStage, IsGivenBackForTheNextSource) {
    QN_REQUIRE_ROOT();
    QN_REQUIRE_TMUX();
    const UnusableSecondStage &c = GetParam();
    TempDir state;
    std::string tmp = state / "tmp";
    std::vector<std::pair<std::string, std::string>> files = {
        {"lib/.keep", ""},     {"etc/.keep", ""},  {"usr/bin/.keep", ""},
        {"usr/etc/.keep", ""}, {"sbin/.keep", ""}, {"modules/modules.dep", ""}};
    runCommand("mkdir -p " + tmp + "/tree/dist/Quenrith/base " + tmp + "/tree/whole/Quenrith/base");
    std::vector<std::pair<std::string, std::string>> unusable = files;
    unusable.insert(unusable.end(), c.files.begin(), c.files.end());
    methodstest::makeExt2Image(tmp + "/unusable.img", unusable, 1024, true, c.prepare);
    files.push_back({"usr/bin/secundor", "@" + qntest::toolPath("secundor-static")});
    methodstest::makeExt2Image(tmp + "/whole.img", files, 1024);
    runCommand("mv " + tmp + "/unusable.img.gz " + tmp +
               "/tree/dist/Quenrith/base/stage2.img && mv " + tmp + "/whole.img.gz " + tmp +
               "/tree/whole/Quenrith/base/stage2.img");
    prepareState(state);
    {
        methodstest::LoopDisks disks(state, {{"ram3", "ram3.disk"}}, "4M");
        TmuxSession screen(
            {replaceableRoadCommand(state, disks, ""), state.path(), screenEnvironment});
        ASSERT_NO_FATAL_FAILURE(reachPartitionWindow(screen));
        choosePartition(screen);
        ASSERT_TRUE(screen.waitFor("No second stage was found")) << screen.lastScreen();
        EXPECT_TRUE(screen.waitFor(std::string("/usr/bin/secundor: ") + c.reason))
            << screen.lastScreen();
        screen.keys({"Enter"});
        ASSERT_TRUE(screen.waitFor("Installation Method")) << screen.lastScreen();
        screen.keys({"Enter"});  // Hard drive again
        ASSERT_TRUE(screen.waitFor("SCSI Configuration")) << screen.lastScreen();
        screen.keys({"Enter"});  // No
        ASSERT_TRUE(screen.waitFor("Select Partition")) << screen.lastScreen();
        EXPECT_TRUE(screen.waitFor("/dist")) << screen.lastScreen();
        screen.keys({"Tab", "C-u"});
        screen.type("/whole");
        screen.keys({"Tab", "Enter"});
        EXPECT_EQ(screen.waitExit(120), 0) << screen.lastScreen();
    }
    std::string record = readFile(state / "tmp/secundor.record");
    EXPECT_EQ(record.rfind("arg /usr/bin/secundor\narg --method\narg hd\nenv ", 0), 0u) << record;
    for (const char *line :
         {"env DIR=/whole\n", "link /lib -> /tmp/image/lib\n", "link /sbin -> /tmp/image/sbin\n",
          "link /usr/bin -> /tmp/image/usr/bin\n", "link /modules -> /tmp/image/modules\n"})
        EXPECT_NE(record.find(line), std::string::npos) << line << record;
    EXPECT_TRUE(methodstest::diskStartsWith(state / "tmp/ram3.disk", state / "tmp/whole.img"));
    std::string log = readFile(state / "tty3");
    for (const char *line : {"* the hd source left no second stage to start\n",
                             "* gave back the second stage ramdisk\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    EXPECT_EQ(log.find("* error in exec of second stage loader :-(\n") != std::string::npos,
              c.exec)
        << log;
    // Both loads were mounted: the second found ram3 free.
    size_t first = log.find("* calling mount(/tmp/ram3, /tmp/image, ext2, ");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find("* calling mount(/tmp/ram3, /tmp/image, ext2, ", first + 1),
              std::string::npos)
        << log;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, HardDriveSecondStage,
    ::testing::Values(
        UnusableSecondStage{"Missing", {}, "", "No such file or directory", false},
        UnusableSecondStage{"OnlyReadable",
                            {{"usr/bin/secundor", "@" + qntest::toolPath("secundor-static")}},
                            "chmod 0644 usr/bin/secundor", "Permission denied", false},
        UnusableSecondStage{"ADirectory", {{"usr/bin/secundor/.keep", ""}}, "", "a directory",
                            false},
        UnusableSecondStage{"AScriptWithoutItsInterpreter",
                            {{"usr/bin/secundor", "#!/nowhere/sh\nexit 0\n"}}, "",
                            "its interpreter /nowhere/sh: No such file or directory", false},
        // Neither a script nor a program the kernel knows: only the exec
        // says so.
        UnusableSecondStage{"NoProgramAtAll", {{"usr/bin/secundor", "just text\n"}}, "",
                            "Exec format error", true}),
    [](const ::testing::TestParamInfo<UnusableSecondStage> &info) { return info.param.name; });

// A directory without the tree, then Cancel: the link made for the attempt
// goes with it. So with a tree whose stage2.img is a pipe (opening it would
// wait for a writer for ever) or a directory: neither is a tree.
TEST(HardDriveRoad, CancelAfterADirectoryWithoutTheTreeLeavesNoLink) {
    QN_REQUIRE_ROOT();
    QN_REQUIRE_TMUX();
    for (const char *directory : {"/elsewhere", "/pipe", "/folder"}) {
        SCOPED_TRACE(directory);
        TempDir state;
        qntest::RecordedLoops loops(state);
        std::string tree = state / "tmp/tree";
        runCommand("mkdir -p " + tree + "/pipe/Quenrith/base " + tree +
                   "/folder/Quenrith/base/stage2.img && mkfifo " + tree +
                   "/pipe/Quenrith/base/stage2.img");
        prepareState(state);
        TmuxSession screen(
            {realRoadCommand(state, "--forcesupp", false), state.path(), screenEnvironment});
        ASSERT_NO_FATAL_FAILURE(reachPartitionWindow(screen));
        ASSERT_TRUE(screen.waitFor("hda1")) << screen.lastScreen();
        screen.keys({"Tab", "BSpace"});
        screen.type(directory);
        screen.keys({"Tab", "Enter"});
        ASSERT_TRUE(screen.waitFor("Device hda1 does not appear to contain a Linux Quenrith"))
            << screen.lastScreen();
        screen.keys({"Enter"});
        ASSERT_TRUE(screen.waitFor("Select Partition")) << screen.lastScreen();
        screen.keys({"Tab", "Tab", "Tab", "Enter"});  // Cancel
        ASSERT_TRUE(screen.waitFor("Installation Method")) << screen.lastScreen();
        expectNothingLeft(state);
    }
}

}  // namespace
