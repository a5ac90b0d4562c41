// The disk lists and the partitioning dialog: partitions of sfdisk-made
// images in test mode (the disk layer serves them without nodes), the same
// through loop devices in a private root, and the "Partition Disks" dialog
// through tmux, in test mode and running the real fdisk on a loop device.
#include "testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qntest::inPrivateRoot;
using qntest::readFile;
using qntest::runCommand;
using qntest::shellQuote;
using qntest::TempDir;
using qntest::TmuxSession;
using qntest::writeFile;

namespace {

std::string driver() { return shellQuote(qntest::toolPath("disks-driver")); }

const std::vector<std::string> environment = {"LANG", "LC_ALL", "LINGUAS", "TERM=screen"};

// An image of `megabytes` partitioned by sfdisk with `script`.
void partitionedImage(const std::string &image, int megabytes, const std::string &script) {
    qntest::CommandResult r = runCommand(
        "truncate -s " + std::to_string(megabytes) + "M " + shellQuote(image) + " && printf '" +
        script + "' | sfdisk -q --no-reread --no-tell-kernel " + shellQuote(image));
    ASSERT_EQ(r.status, 0) << r.output;
}

const char *const mixedScript =
    "label: dos\\n"
    "start=2048, size=2049, type=83\\n"
    "start=8192, size=40960, type=5\\n"
    "start=10240, size=4096, type=82\\n"
    "start=16384, size=4096, type=42\\n"
    "start=51200, size=8192, type=c\\n";

// A probe root with IDE disks hda (and hdb when asked) and a CD-ROM drive.
void probeRoot(const std::string &root, bool secondDisk) {
    runCommand("mkdir -p " + root + "/proc/ide/hda " + root + "/proc/ide/hdb " + root +
               "/proc/ide/hdc " + root + "/var/log");
    writeFile(root + "/var/log/dmesg", "");
    writeFile(root + "/proc/ide/hda/media", "disk\n");
    writeFile(root + "/proc/ide/hda/model", "QUANTUM FIREBALL ST6.4A OF A VERY LONG MODEL NAME\n");
    writeFile(root + "/proc/ide/hdb/media", secondDisk ? "disk\n" : "cdrom\n");
    writeFile(root + "/proc/ide/hdb/model", "SECOND\n");
    writeFile(root + "/proc/ide/hdc/media", "cdrom\n");
    writeFile(root + "/proc/ide/hdc/model", "CD-540E\n");
}

TEST(DiskLists, RowsOfEveryDiskWithTheirTypesInTestMode) {
    TempDir dir;
    partitionedImage(dir / "a.img", 64, mixedScript);
    partitionedImage(dir / "b.img", 8, "label: dos\\nstart=2048, size=4096, type=83\\n");
    runCommand("truncate -s 1M " + shellQuote(dir / "blank.img"));
    std::string map = "QN_DISKIO_MAP=" + shellQuote("hda=" + dir / "a.img" + "@255/63,rd/c0d0=" +
                                                    dir / "b.img" + "@64/32,hdb=" + dir / "blank.img");
    qntest::CommandResult r = runCommand("cd " + shellQuote(dir.path()) + " && " + map + " " +
                                         driver() + " --test scan hda hdb rd/c0d0 hdz");
    // Without a screen the status window is said on standard output.
    EXPECT_EQ(r.output,
              "Hard Drives: Scanning hard drives...\nrc=0\n"
              "hda1 1024 0x1 2048 0 Linux native\n"  // 2049 sectors: 1024 KB
              "hda2 20480 0x100 8192 0 Extended\n"
              "hda3 4096 0x20 51200 0 Win95 FAT32\n"
              "hda5 2048 0x2 10240 0 Linux swap\n"
              "hda6 2048 0 16384 0 \n"  // an unknown type
              "rd/c0d0p1 2048 0x1 2048 0 Linux native\n");
    std::string log = readFile(dir / "debug.log");
    EXPECT_NE(log.find("* test mode: not making block node 3/0 for hda at /tmp/hda\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("* no partition table read on hdb (12)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("* test mode: no node for hdz, its partitions are not read\n"),
              std::string::npos)
        << log;

    // Without a list of disks the probes supply them; a failed probe gives 1.
    probeRoot(dir / "probe", true);
    r = runCommand("cd " + shellQuote(dir.path()) + " && " + map + " " + driver() +
                   " --test --probe-root probe scan 2>&1 | head -3");
    EXPECT_EQ(r.output, "Hard Drives: Scanning hard drives...\nrc=0\nhda1 1024 0x1 2048 0 Linux native\n");
    r = runCommand("cd " + shellQuote(dir.path()) + " && " + driver() +
                   " --test --probe-root probe names");
    EXPECT_EQ(r.output, "rc=0 names=hda hdb \n");
}

// Real mode: the disk is a loop device with a stated geometry (loop devices
// have none of their own); its node is made under /tmp and removed again.
TEST(DiskLists, ALoopDeviceThroughItsNodeInAPrivateRoot) {
    QN_REQUIRE_ROOT();
    TempDir state;
    runCommand("mkdir -p " + state.path() + "/tmp");
    partitionedImage(state / "tmp/a.img", 64, mixedScript);
    qntest::CommandResult r = inPrivateRoot(
        state,
        "loop=$(losetup -f --show /tmp/a.img) || exit 9; QN_DISKIO_MAP=hda=$loop@255/63 " +
            driver() + " scan hda; test -e /tmp/hda || echo node-removed; losetup -d $loop",
        "--loop-devices");
    EXPECT_EQ(r.output,
              "Hard Drives: Scanning hard drives...\nrc=0\n"
              "hda1 1024 0x1 2048 0 Linux native\n"
              "hda2 20480 0x100 8192 0 Extended\n"
              "hda3 4096 0x20 51200 0 Win95 FAT32\n"
              "hda5 2048 0x2 10240 0 Linux swap\n"
              "hda6 2048 0 16384 0 \n"
              "node-removed\n");
    std::string log = readFile(state / "tty3");
    EXPECT_NE(log.find("* hda is mapped to the block device 7/"), std::string::npos) << log;

    // Without a stated geometry the loop device cannot be opened as a disk.
    r = inPrivateRoot(state,
                      "loop=$(losetup -f --show /tmp/a.img) || exit 9; QN_DISKIO_MAP=hda=$loop " +
                          driver() + " scan hda; losetup -d $loop",
                      "--loop-devices");
    EXPECT_EQ(r.output, "Hard Drives: Scanning hard drives...\nrc=0\n");
    EXPECT_NE(readFile(state / "tty3").find("* cannot open hda to read its partitions: "),
              std::string::npos);
}

// An extended boot record that holds only its link (the first one here,
// left by an older partitioning tool) takes no number: the rows are named as
// the kernel names the partitions of the same table on a loop device (as
// partx names them, on a kernel that reads no DOS tables).
TEST(DiskLists, LogicalPartitionsAreNamedAsTheKernelNamesThem) {
    QN_REQUIRE_ROOT();
    TempDir state;
    runCommand("mkdir -p " + state.path() + "/tmp");
    std::string image = state / "tmp/a.img";
    partitionedImage(image, 64,
                     "label: dos\\nstart=2048, size=40960, type=5\\n"
                     "start=12288, size=4096, type=83\\nstart=22528, size=4096, type=82\\n");
    // The first boot record keeps only a link to a record of its own before
    // the first partition, which links on to the second partition's record.
    qntest::CommandResult edit = runCommand(
        "python3 -c " +
        shellQuote("import struct, sys\n"
                   "def record(entries):\n"
                   "    s = bytearray(512)\n"
                   "    for i, (kind, start, size) in enumerate(entries):\n"
                   "        struct.pack_into('<B3xB3xII', s, 446 + 16 * i, 0, kind, start, size)\n"
                   "    s[510:512] = b'\\x55\\xaa'\n"
                   "    return bytes(s)\n"
                   "with open(sys.argv[1], 'r+b') as f:\n"
                   "    f.seek(2048 * 512); f.write(record([(5, 8192, 8192)]))\n"
                   "    f.seek(10240 * 512)\n"
                   "    f.write(record([(0x83, 2048, 4096), (5, 18432, 8192)]))\n") +
        " " + shellQuote(image));
    ASSERT_EQ(edit.status, 0) << edit.output;
    qntest::CommandResult r = inPrivateRoot(
        state,
        "loop=$(losetup -f --show -P /tmp/a.img) || exit 9; d=${loop#/dev/}; "
        "if [ -e /sys/block/$d/${d}p1 ]; then "
        "for p in /sys/block/$d/${d}p*; do echo hda${p##*p} $(cat $p/start); done; "
        "else partx -g -o NR,START $loop | while read n s; do echo hda$n $s; done; fi; "
        "QN_DISKIO_MAP=hda=$loop@255/63 " +
            driver() + " scan hda; losetup -d $loop",
        "--loop-devices");
    EXPECT_EQ(r.output,
              "hda1 2048\nhda5 12288\nhda6 22528\n"
              "Hard Drives: Scanning hard drives...\nrc=0\n"
              "hda1 20480 0x100 2048 0 Extended\n"
              "hda5 2048 0x1 12288 0 Linux native\n"
              "hda6 2048 0x2 22528 0 Linux swap\n");
}

// Tables written to a loop device: the kernel's re-read succeeds when the
// device scans partitions; otherwise it fails after the tables were written.
TEST(DiskLists, WrittenTablesReachTheKernelOrTheReReadFails) {
    QN_REQUIRE_ROOT();
    struct Case {
        std::string losetupOptions, output;
    } cases[] = {{"-P", "rc=0\npartscan=1\n"}, {"", "rc=-1\npartscan=0\n"}};
    for (const Case &c : cases) {
        TempDir state;
        runCommand("mkdir -p " + state.path() + "/tmp");
        partitionedImage(state / "tmp/a.img", 64, mixedScript);
        qntest::CommandResult r = inPrivateRoot(
            state,
            "loop=$(losetup -f --show " + c.losetupOptions +
                " /tmp/a.img) || exit 9; QN_DISKIO_MAP=hda=$loop@255/63 " + driver() +
                " rewrite hda 5; echo partscan=$(cat /sys/block/${loop#/dev/}/partscan); losetup -d $loop",
            "--loop-devices");
        EXPECT_EQ(r.output, c.output) << c.losetupOptions;
        // Either way the table lost its first logical partition.
        qntest::CommandResult dump = runCommand("sfdisk -d " + shellQuote(state / "tmp/a.img"));
        EXPECT_EQ(dump.output.find("start=       10240"), std::string::npos) << dump.output;
        EXPECT_NE(dump.output.find("a.img5 : start=       16384, size=        4096, type=42"),
                  std::string::npos)
            << dump.output;
    }
}

TEST(PartitionDialog, TestModeShowsTheProgramInTheRunnersWindow) {
    QN_REQUIRE_TMUX();
    TempDir dir;
    probeRoot(dir / "probe", true);
    TmuxSession screen({driver() + " --test --probe-root probe --out out partition", dir.path(),
                        environment});
    ASSERT_TRUE(screen.waitFor("Partition Disks")) << screen.lastScreen();
    EXPECT_TRUE(screen.waitFor("at least one partition of 150 MB dedicated to Linux"));
    // Lines are cut at 50 characters.
    EXPECT_TRUE(screen.waitFor("/dev/hda - Model QUANTUM FIREBALL ST6.4A OF A VERY")) << screen.lastScreen();
    EXPECT_EQ(screen.lastScreen().find("OF A VERY LONG"), std::string::npos);
    EXPECT_TRUE(screen.waitFor("/dev/hdb - Model SECOND"));
    screen.keys({"Down", "Enter"});  // Enter on hdb edits it
    ASSERT_TRUE(screen.waitFor("Running")) << screen.lastScreen();
    EXPECT_TRUE(screen.waitFor("I would run: /sbin/fdisk /sbin/fdisk /tmp/hdb")) << screen.lastScreen();
    screen.keys({"Tab", "Enter"});  // Succeed
    ASSERT_TRUE(screen.waitFor("Partition Disks")) << screen.lastScreen();
    screen.keys({"Tab", "Enter"});  // Done
    EXPECT_EQ(screen.waitExit(), 0) << screen.lastScreen();
    EXPECT_EQ(readFile(dir / "out"), "rc=0\n");
    EXPECT_NE(readFile(dir / "debug.log").find("* test mode: partition tables are not re-read\n"),
              std::string::npos);

    // Back gives -1; a machine without disks is told so.
    TmuxSession back({driver() + " --test --probe-root probe --out out partition", dir.path(),
                      environment});
    ASSERT_TRUE(back.waitFor("Partition Disks")) << back.lastScreen();
    back.keys({"Tab", "Tab", "Tab", "Enter"});
    EXPECT_EQ(back.waitExit(), 0) << back.lastScreen();
    EXPECT_EQ(readFile(dir / "out"), "rc=-1\n");
    runCommand("mkdir -p " + shellQuote(dir / "empty/proc/ide") + " " +
               shellQuote(dir / "empty/var/log"));
    writeFile(dir / "empty/var/log/dmesg", "");
    TmuxSession none({driver() + " --test --probe-root empty --out out partition", dir.path(),
                      environment});
    ASSERT_TRUE(none.waitFor("You don't have any hard drives available!")) << none.lastScreen();
    EXPECT_TRUE(none.waitFor("Hard Drives"));
    none.keys({"Enter"});
    EXPECT_EQ(none.waitExit(), 0) << none.lastScreen();
    EXPECT_EQ(readFile(dir / "out"), "rc=1\n");
}

// The real fdisk on a loop device: with partition scanning the kernel takes
// the new table; without it the "Reboot Needed" window ends the program.
TEST(PartitionDialog, RealFdiskOnALoopDeviceAndTheKernelsReRead) {
    QN_REQUIRE_ROOT();
    QN_REQUIRE_TMUX();
    struct Case {
        std::string losetupOptions;
        bool rereads;
    } cases[] = {{"-P", true}, {"", false}};
    for (const Case &c : cases) {
        TempDir state;
        qntest::RecordedLoops loops(state);
        runCommand("mkdir -p " + state.path() + "/tmp");
        runCommand("truncate -s 32M " + state.path() + "/tmp/disk.img");
        probeRoot(state / "tmp/probe", false);
        std::string command =
            shellQuote(qntest::toolPath("privroot")) + " --state " + shellQuote(state.path()) +
            " --loop-devices -- sh -c " +
            shellQuote(qntest::attachLoop("loop", c.losetupOptions, "/tmp/disk.img") +
                       "QN_DISKIO_MAP=hda=$loop@255/63 " + driver() +
                       " --probe-root /tmp/probe --out /tmp/out partition; echo status=$? > "
                       "/tmp/status");
        TmuxSession screen({command, state.path(), environment});
        ASSERT_TRUE(screen.waitFor("Partition Disks")) << screen.lastScreen();
        screen.keys({"Enter"});  // Enter on the disk edits it
        ASSERT_TRUE(screen.waitFor("This is the fdisk program for partitioning your drive"))
            << screen.lastScreen();
        ASSERT_TRUE(screen.waitFor("Command (m for help):")) << screen.lastScreen();
        for (const char *answer : {"o", "n", "p", "1", "", "+8M", "w"}) {
            screen.type(answer);
            screen.keys({"Enter"});
        }
        ASSERT_TRUE(screen.waitFor("Partition Disks")) << screen.lastScreen();
        screen.keys({"Tab", "Enter"});  // Done
        if (!c.rereads) {
            ASSERT_TRUE(screen.waitFor("Reboot Needed")) << screen.lastScreen();
            EXPECT_TRUE(screen.waitFor("The kernel is unable to read your new partitioning"));
            screen.keys({"Enter"});
        }
        EXPECT_EQ(screen.waitExit(), 0) << screen.lastScreen();
        EXPECT_EQ(readFile(state / "tmp/status"), "status=0\n");
        // The program ended in the reboot window without a result of the dialog.
        EXPECT_EQ(qntest::fileExists(state / "tmp/out"), c.rereads) << c.losetupOptions;
        if (c.rereads)
            EXPECT_EQ(readFile(state / "tmp/out"), "rc=0\n");
        std::string log = readFile(state / "tty3");
        EXPECT_NE(log.find("* running fdisk on /tmp/hda\n"), std::string::npos) << log;
        // fdisk wrote a table the library reads.
        qntest::CommandResult r = runCommand("sfdisk -d " + shellQuote(state / "tmp/disk.img"));
        EXPECT_NE(r.output.find("start=        2048, size=       16384, type=83"), std::string::npos)
            << r.output;
    }
}

}  // namespace
