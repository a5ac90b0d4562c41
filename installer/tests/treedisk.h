// A hard disk holding the distribution tree, for the real-mode roads in a
// private root: the hard-drive source's own road, and the roads of other
// steps (the network, PCMCIA) that end at the hand-over through it, since
// a source that fails hands nothing over. The disk is an image file with a
// DOS table made by sfdisk; it and its ext2 partition (made by mke2fs from a
// directory) are loop devices inside the root.
#pragma once

#include "installer_testing.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <string>

namespace installertest {

// The ext2 partition starts at sector 2048 and is 16 MB long.
const long treePartitionOffset = 2048L * 512;
const long treePartitionBytes = 16L << 20;

// In the root's /tmp (`tmp` on the host): disk.img, a DOS table with an
// ext2 partition (hda1) holding what tmp/tree holds (the tree under /dist,
// made when missing), a swap and a FAT partition; below the probe root
// `probe` the IDE files of the disk hda and boot messages (empty when
// missing) for the SCSI question the source asks first.
inline void makeTreeDisk(const std::string &tmp, const std::string &probe) {
    using qntest::runCommand;
    runCommand("mkdir -p " + tmp + "/tree/dist/Quenrith/base " + tmp + "/tree/dist/Quenrith/RPMS " +
               probe + "/proc/ide/hda " + probe + "/var/log");
    runCommand("test -e " + tmp + "/tree/dist/Quenrith/base/stage2.img || echo second stage > " +
               tmp + "/tree/dist/Quenrith/base/stage2.img; touch " + probe + "/var/log/dmesg");
    qntest::writeFile(probe + "/proc/ide/hda/media", "disk\n");
    qntest::writeFile(probe + "/proc/ide/hda/model", "IMAGE DISK\n");
    std::string image = tmp + "/disk.img";
    qntest::CommandResult r = runCommand(
        "truncate -s 64M " + image +
        " && printf 'label: dos\\nstart=2048, size=32768, type=83\\nstart=34816, size=8192, "
        "type=82\\nstart=43008, size=16384, type=c\\n' | sfdisk -q " + image +
        " && mke2fs -q -F -t ext2 -d " + tmp + "/tree " + tmp + "/part.img 16M" +
        " && dd if=" + tmp + "/part.img of=" + image + " bs=1M seek=1 conv=notrunc status=none" +
        " && rm " + tmp + "/part.img");
    ASSERT_EQ(r.status, 0) << r.output;
}

// Shell text for the root (started with --loop-devices): attaches the disk
// and its ext2 partition (recorded for a qntest::RecordedLoops) and sets the
// variable "map" to the installer's names for them, hda and hda1.
inline std::string attachTreeDisk() {
    return qntest::attachLoop("disk", "", "/tmp/disk.img") +
           qntest::attachLoop("part",
                              "-o " + std::to_string(treePartitionOffset) + " --sizelimit " +
                                  std::to_string(treePartitionBytes),
                              "/tmp/disk.img") +
           "map=hda=$disk@255/63,hda1=$part; ";
}

// In the "Select Partition" window: the first listed partition (hda1) with
// the directory /dist.
inline void chooseTheTreePartition(qntest::TmuxSession &screen) {
    EXPECT_TRUE(screen.waitFor("hda1")) << screen.lastScreen();
    screen.keys({"Tab", "BSpace"});
    screen.type("/dist");
    screen.keys({"Tab", "Enter"});
}

// With the method menu on the screen: the hard-drive source (`downs` rows
// below the top of the menu), no SCSI adapter, and the tree's partition.
inline void takeTheTreeDisk(qntest::TmuxSession &screen, int downs) {
    ASSERT_NO_FATAL_FAILURE(chooseMethod(screen, downs));
    ASSERT_TRUE(screen.waitFor("SCSI Configuration")) << screen.lastScreen();
    screen.keys({"Enter"});  // No
    ASSERT_TRUE(screen.waitFor("Select Partition")) << screen.lastScreen();
    chooseTheTreePartition(screen);
}

}  // namespace installertest
