// Mounting, the filesystem table and its dialogs, run for real inside a
// private root and through tmux.
#include "testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qntest::readFile;
using qntest::runCommand;
using qntest::shellQuote;
using qntest::inPrivateRoot;
using qntest::TempDir;
using qntest::TmuxSession;
using qntest::writeFile;

namespace {

// The path is shell-quoted because callers splice it into longer command lines; each adds its own
// leading space before the options or the command word.
std::string driver() { return shellQuote(qntest::toolPath("disks-driver")); }

// Without --test the driver opens no screen for check, so a refused mount point's window arrives
// as plain text in the output, ahead of the rc line.
TEST(MountPoints, EachRuleWithItsWindowText) {
    struct Case {
        // The type flags are those the fstab test below turns into filesystem names: 1 ext2, 4
        // vfat, 16 nfs.
        int type;
        // The rows also pin how paths are matched. "/variable" is refused on type 4 just as "/var"
        // is on 16, so system directories match by their leading characters, not by whole path
        // components. "/" alone is exempt from the trailing slash rule, and /usr may lie on NFS
        // where /var may not.
        std::string mountPoint;
        std::string said;  // empty: accepted
    } cases[] = {
        {1, "home", "Mount points must begin with a leading /."},
        {1, "/home/", "Mount points may not end with a /."},
        {1, "/", ""},
        {1, "/ho\tme", "Mount points may only printable characters."},
        {4, "/sbin", "System partitions must be on Linux Native partitions."},
        {4, "/variable", "System partitions must be on Linux Native partitions."},
        {16, "/var", "System partitions must be on Linux Native partitions."},
        {1, "/sbin", ""},
        {16, "/usr", ""},
        {4, "/usr/local", "/usr must be on a Linux Native partition or an NFS volume."},
        {4, "/home", ""},
    };
    for (const Case &c : cases) {
        qntest::CommandResult r = runCommand(driver() + " check " + std::to_string(c.type) + " " +
                                             shellQuote(c.mountPoint));
        // A refusal is the window's title and text joined by ": " and then rc=1; an accepted mount
        // point prints nothing but rc=0.
        std::string expected = c.said.empty() ? "rc=0\n" : "Bad Mount Point: " + c.said + "\nrc=1\n";
        EXPECT_EQ(r.output, expected) << c.mountPoint;
    }
}

TEST(Fstab, WrittenRowsInTheirColumnsWithTheCdromFromProcMounts) {
    QN_REQUIRE_ROOT();
    TempDir state;
    // The probe root lies in the sandbox's /tmp, where the driver can see it.
    runCommand("mkdir -p " + state.path() + "/tmp/probe/proc");
    // The CD-ROM is recognised by this second line: /dev/hdc, mounted on /tmp/qvimage, becomes the
    // target of the /mnt/dev/cdrom link read back below.
    writeFile(state / "tmp/probe/proc/mounts",
              "/dev/root / ext2 rw 0 0\n/dev/hdc /tmp/qvimage iso9660 ro 0 0\n");
    // Two rows must not reach the file: hda8, whose type is 32, and hda10, which has no mount
    // point. The swap row's "mount point" is written as it stands.
    writeFile(state / "tmp/table",
              "hda1|||/|1|0\nhda5|||/usr|1|0\nhda6|||swap|2|0\nhda7|||/dos|4|0\n"
              "server:/export|server|/export|/mnt/nfs|16|0\nhda8|||/win|32|0\nhda9|||/os2|8|0\n"
              "hda10||||1|0\n");
    // The results are copied into the sandbox's /tmp because the test reads that directory from
    // outside as state/tmp.
    qntest::CommandResult r = inPrivateRoot(
        state, "mkdir -p /mnt/etc /mnt/dev /mnt/mnt && " + driver() +
                   " --probe-root /tmp/probe fstab /tmp/table && cp /mnt/etc/fstab /tmp/fstab && readlink "
                   "/mnt/dev/cdrom > /tmp/cdrom && test -d /mnt/mnt/cdrom && test -f /mnt/etc/mtab");
    EXPECT_EQ(r.output, "rc=0\n");
    // The last column is 1 for the root, 2 for other ext2 rows and 0 for the rest. The floppy,
    // CD-ROM, proc and devpts rows come from writeFstab itself, as the table names none of them.
    EXPECT_EQ(readFile(state / "tmp/fstab"),
              "/dev/hda1               /                       ext2    defaults        1 1\n"
              "/dev/hda5               /usr                    ext2    defaults        1 2\n"
              "/dev/hda6               swap                    swap    defaults        0 0\n"
              "/dev/hda7               /dos                    vfat    defaults        0 0\n"
              "server:/export          /mnt/nfs                nfs     ro              0 0\n"
              "/dev/hda9               /os2                    hpfs    defaults        0 0\n"
              "/dev/fd0                /mnt/floppy             auto    sync,user,noauto,nosuid,nodev,unhide 0 0\n"
              "/dev/cdrom              /mnt/cdrom              auto     user,noauto,nosuid,exec,nodev,ro 0 0\n"
              "none                    /proc                   proc    defaults        0 0\n"
              "none                    /dev/pts                devpts  mode=0622       0 0\n");
    EXPECT_EQ(readFile(state / "tmp/cdrom"), "hdc\n");

    // Test mode writes nothing.
    r = inPrivateRoot(state, "mkdir -p /mnt/etc && " + driver() +
                                 " --test --probe-root /tmp/probe --out /tmp/out fstab /tmp/table; test ! -e /mnt/etc/fstab && cat /tmp/out");
    // The driver's result is printed only if no fstab exists, so this one comparison checks both
    // the return code and that nothing was written.
    EXPECT_EQ(r.output, "rc=0\n");
}

// The installed system's fstab on a full disk (a 64 KiB tmpfs on /mnt/etc,
// filled up): the failure is told, and the fstab that was there stays
// whole, or none is left.
TEST(Fstab, AFullDiskLeavesTheOldFileOrNone) {
    QN_REQUIRE_ROOT();
    TempDir state;
    runCommand("mkdir -p " + state.path() + "/tmp/probe/proc");
    writeFile(state / "tmp/probe/proc/mounts",
              "/dev/root / ext2 rw 0 0\n/dev/hdc /tmp/qvimage iso9660 ro 0 0\n");
    // More than a page of rows: a write over the old file cannot fit either.
    std::string table;
    // Each row takes 76 bytes in the file (columns of 24, 24, 8 and 16, then "1 2" and a newline),
    // so 60 rows make 4560 bytes, more than a 4096-byte page.
    for (int i = 1; i <= 60; i++)
        table += "hda" + std::to_string(i) + "|||/d" + std::to_string(i) + "|1|0\n";
    writeFile(state / "tmp/table", table);
    for (bool old : {false, true}) {
        SCOPED_TRACE(old ? "over an old file" : "new file");
        // The order matters: the old fstab is written first, while there is room. The first dd
        // then fills the tmpfs in 4096-byte blocks and the second uses up any remainder byte by
        // byte. Both end in an error by design, so their messages are dropped and a semicolon, not
        // &&, leads on to the driver.
        qntest::CommandResult r = inPrivateRoot(
            state, "mkdir -p /mnt/etc /mnt/dev /mnt/mnt && mount -t tmpfs -o size=64k full "
                   "/mnt/etc && " +
                       std::string(old ? "echo OLD > /mnt/etc/fstab && " : "") +
                       "{ dd if=/dev/zero of=/mnt/etc/filler bs=4096; dd if=/dev/zero bs=1 "
                       ">> /mnt/etc/filler; } 2>/dev/null; " +
                       driver() + " --probe-root /tmp/probe fstab /tmp/table; ls /mnt/etc; "
                                  "cat /mnt/etc/fstab");
        // The directory listing is part of the comparison, so a partly written file left under
        // another visible name would fail the test too.
        EXPECT_EQ(r.output,
                  "Error: error creating /mnt/etc/fstab: No space left on device\nrc=1\n" +
                      std::string(old ? "filler\nfstab\nmtab\nOLD\n"
                                      : "filler\nmtab\ncat: /mnt/etc/fstab: No such file or "
                                        "directory\n"));
    }
}

// An ext2 image with one file in the sandbox's /tmp, as /tmp/disk.img there.
std::string makeImage(const TempDir &state) {
    runCommand("mkdir -p " + state.path() + "/content " + state.path() + "/tmp && echo hello > " +
               state.path() + "/content/greeting");
    // With -d mke2fs fills the filesystem from the directory without mounting it, and -F lets it
    // work on a plain file instead of a block device.
    qntest::CommandResult r = runCommand("mke2fs -q -F -t ext2 -d " +
                                         shellQuote(state / "content") + " " +
                                         shellQuote(state / "tmp/disk.img") + " 2048");
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and cannot be used in
    // a function that returns a string.
    EXPECT_EQ(r.status, 0) << r.output;
    return "/tmp/disk.img";
}

TEST(MountDevice, MountsReadOnlyWithTheMagicFlagsAndLeavesAGivenPathAlone) {
    QN_REQUIRE_ROOT();
    TempDir state;
    std::string image = makeImage(state);
    // Semicolons after the driver let the unmount and the loop device's release run even when the
    // mount failed; otherwise the loop device would stay attached on the host.
    qntest::CommandResult r = inPrivateRoot(
        state,
        "loop=$(losetup -f --show " + shellQuote(image) + ") || exit 9; " + driver() +
            " mount $loop /tmp/deep/mnt ext2 ro; cat /tmp/deep/mnt/greeting; "
            "grep -q ' /tmp/deep/mnt ext2 ro' /proc/mounts && echo read-only; "
            "test -b $loop && echo node-kept; umount /tmp/deep/mnt; losetup -d $loop",
        "--loop-devices");
    EXPECT_EQ(r.output, "rc=0\nhello\nread-only\nnode-kept\n");
    std::string log = readFile(state / "tty3");
    EXPECT_NE(log.find("* creating directory /tmp/deep rc = 0\n"), std::string::npos) << log;
    // 3236757505 is 0xC0ED0001: the magic number of mount(2) in the upper half and the read-only
    // flag, 1, in the lower. The null data pointer is logged as (nil).
    EXPECT_NE(log.find(", /tmp/deep/mnt, ext2, 3236757505, (nil))\n"), std::string::npos) << log;

    // A failed mount is said on standard error when quiet.
    r = inPrivateRoot(state, driver() + " mount /dev/nothing /tmp/m ext2 ro quiet");
    // The quiet form lacks the "Error: " title that the window's text carries in the mountfstab
    // test below.
    EXPECT_EQ(r.output, "mount failed: No such file or directory\nrc=1\n");
}

// The installer's own device names reach the images: the disk layer maps
// them to loop devices, never to this machine's drives.
TEST(MountDevice, ADeviceNameGetsANodeUnderTmpThatIsRemovedAfterTheMount) {
    QN_REQUIRE_ROOT();
    TempDir state;
    std::string image = makeImage(state);
    // The node can go while the filesystem is still mounted, because the kernel holds the device
    // itself and not the path it was opened by.
    qntest::CommandResult r = inPrivateRoot(
        state,
        "loop=$(losetup -f --show " + shellQuote(image) + ") || exit 9; QN_DISKIO_MAP=hda5=$loop " +
            driver() +
            " mount hda5 /tmp/hdimage ext2 ro; cat /tmp/hdimage/greeting; test -e /tmp/hda5 || "
            "echo node-removed; umount /tmp/hdimage; losetup -d $loop",
        "--loop-devices");
    EXPECT_EQ(r.output, "rc=0\nhello\nnode-removed\n");
    std::string log = readFile(state / "tty3");
    // 7 is the major number of Linux loop devices. The minor is left out of the match, as it
    // depends on which loop device was free.
    EXPECT_NE(log.find("* hda5 is mapped to the block device 7/"), std::string::npos) << log;
    EXPECT_NE(log.find("* calling mount(/tmp/hda5, /tmp/hdimage, ext2, 3236757505, (nil))\n"),
              std::string::npos)
        << log;
}

TEST(FormatPartitions, Mke2fsMakesARealExt2Filesystem) {
    QN_REQUIRE_ROOT();
    TempDir state;
    runCommand("mkdir -p " + state.path() + "/tmp && truncate -s 4M " + state.path() + "/tmp/blank.img");
    // The formatter runs /usr/bin/mke2fs, so the machine's own program is bound there. The check
    // mounts $loop directly, since the /tmp/hda6 node is removed after formatting.
    qntest::CommandResult r = inPrivateRoot(
        state,
        "loop=$(losetup -f --show /tmp/blank.img) || exit 9; QN_DISKIO_MAP=hda6=$loop " + driver() +
            " format hda6; mkdir /tmp/check && mount -t ext2 $loop /tmp/check && test -d "
            "/tmp/check/lost+found && echo formatted; umount /tmp/check; losetup -d $loop",
        "--loop-devices --bind /usr/sbin/mke2fs:/usr/bin/mke2fs");
    // Without a screen the status window is said on standard error.
    EXPECT_EQ(r.output, "Running: Making ext2 filesystem on /dev/hda6...\nrc=0\nformatted\n");
    std::string log = readFile(state / "tty3");
    EXPECT_NE(log.find("* running: /usr/bin/mke2fs mke2fs /tmp/hda6 \n"), std::string::npos) << log;
    EXPECT_NE(log.find("* removing device file /tmp/hda6\n"), std::string::npos) << log;
}

TEST(MountFstab, AFailureUnmountsWhatWasMountedLastFirst) {
    QN_REQUIRE_ROOT();
    TempDir state;
    std::string image = makeImage(state);
    // The three rows are a root that mounts, a type 32 row that only gets its directory made, and
    // a device that does not exist and so sets off the unwinding.
    qntest::CommandResult r = inPrivateRoot(
        state,
        "loop=$(losetup -f --show " + shellQuote(image) + ") || exit 9; " +
            "printf '%s\\n' \"$loop|||/|1|0\" '|||/home|32|0' '/dev/nothing|||/data|1|0' > /tmp/table; " +
            driver() + " mountfstab /tmp/table; grep -c ' /mnt ' /proc/mounts; losetup -d $loop",
        "--loop-devices");
    // The root's flag is back to 0 although it had been mounted, and the final 0 is grep's count
    // of mounts on /mnt after the failure.
    EXPECT_EQ(r.output, "Error: mount failed: No such file or directory\nrc=1 mounted=000\n0\n");
    std::string log = readFile(state / "tty3");
    EXPECT_NE(log.find("* creating directory /mnt/home\n"), std::string::npos) << log;
    EXPECT_NE(log.find("* unmounting all filesystems due to mount error\n"), std::string::npos);
}

TEST(FormatDialogs, ArrayPartitionsGetTheStrideArgumentsInTheRunnersWindow) {
    QN_REQUIRE_TMUX();
    TempDir dir;
    // The window owns standard output, so the result goes to a file named relative to the
    // session's working directory, dir.
    TmuxSession screen({driver() + " --test --out out format rd/c0d0p1", dir.path(),
                        {"TERM=screen", "LANG"}});
    ASSERT_TRUE(screen.waitFor("Running")) << screen.lastScreen();
    EXPECT_TRUE(screen.waitFor("/usr/bin/mke2fs mke2fs /tmp/rd/c0d0p1 -b")) << screen.lastScreen();
    // The arguments are looked for in two pieces because the window breaks the line after -b. The
    // stride counts filesystem blocks: 16 of 4096 bytes are 64 KiB.
    EXPECT_TRUE(screen.waitFor("4096 -R stride=16")) << screen.lastScreen();
    screen.keys({"Tab", "Tab", "Enter"});  // Fail
    // The driver exits with 0 even though the format failed; the failure shows only in the rc it
    // writes.
    EXPECT_EQ(screen.waitExit(), 0);
    EXPECT_EQ(readFile(dir / "out"), "rc=1\n");
}

TEST(FormatDialogs, ServerAndPathSplitAndTheMountPointFollows) {
    QN_REQUIRE_TMUX();
    TempDir dir;
    // The quoted empty arguments still count, giving editnfs the four it requires; the driver
    // passes each on as null.
    TmuxSession screen({driver() + " --test --out out editnfs 16 '' '' ''", dir.path(),
                        {"TERM=screen", "LANG"}});
    ASSERT_TRUE(screen.waitFor("Edit Network Mount Point")) << screen.lastScreen();
    screen.type("files.example:/export/quenrith");
    screen.keys({"Tab"});
    ASSERT_TRUE(screen.waitFor("/export/quenrith")) << screen.lastScreen();
    screen.keys({"Tab", "Tab", "Enter"});  // past path and mount point to Ok
    EXPECT_EQ(screen.waitExit(), 0) << screen.lastScreen();
    EXPECT_EQ(readFile(dir / "out"),
              "rc=0 device=files.example:/export/quenrith server=files.example "
              "path=/export/quenrith mount=/export/quenrith\n");
}

TEST(FormatDialogs, CheckedPartitionsAreMarkedForFormatting) {
    QN_REQUIRE_TMUX();
    TempDir dir;
    // The last field is the initial format mark: hda1 starts checked, hda5 and hda6 unchecked.
    writeFile(dir / "table", "hda1|||/|1|1\nhda5|||/home|1|0\nhda6|||swap|2|0\n");
    TmuxSession screen({driver() + " --test --out out formatdialog table", dir.path(),
                        {"TERM=screen", "LANG"}});
    ASSERT_TRUE(screen.waitFor("Partitions To Format")) << screen.lastScreen();
    EXPECT_TRUE(screen.waitFor("/dev/hda5   /home")) << screen.lastScreen();
    EXPECT_EQ(screen.lastScreen().find("hda6"), std::string::npos);  // swap is not offered
    // Space toggles, so hda1 goes from 1 to 0 and hda5 from 0 to 1. The third Space falls on a
    // control that leaves the format marks alone, and the last Tab reaches the button.
    screen.keys({"Space", "Tab", "Space", "Tab", "Space", "Tab", "Enter"});
    EXPECT_EQ(screen.waitExit(), 0) << screen.lastScreen();
    // There is one digit for each table row, in table order, so the swap row that was not offered
    // still appears as the final 0.
    EXPECT_EQ(readFile(dir / "out"), "rc=0 format=010\n");
}

}  // namespace
