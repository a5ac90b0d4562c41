// RAM disks and floppies for the loaders' tests: files in a private root's
// /tmp behind loop devices, reached through the installer's own device names
// (QN_DISKIO_MAP), and images made with mke2fs and gzip.
#pragma once

#include "testsupport.h"

#include <string>
#include <utility>
#include <vector>

namespace methodstest {

// The loop devices one private root attaches; they are the host's, so they
// are detached when the object goes (the root's mounts of them are gone by
// then).
class LoopDisks {
public:
    // `disks`: installer device name ("ram3", "fd0") and the file below the
    // root's /tmp that backs it; a missing file is made, `size` bytes of zeros.
    LoopDisks(const qntest::TempDir &state,
              std::vector<std::pair<std::string, std::string>> disks, const std::string &size = "1M")
        : loops_(state), disks_(std::move(disks)), size_(size) {}
    LoopDisks(const LoopDisks &) = delete;
    LoopDisks &operator=(const LoopDisks &) = delete;

    // Shell text for the root: attaches the devices and exports the map.
    std::string attach() const {
        std::string text = "map=; ";
        for (const auto &d : disks_) {
            std::string file = "/tmp/" + d.second;
            text += "[ -e " + file + " ] || truncate -s " + size_ + " " + file + "; " +
                    qntest::attachLoop("l", "", file) + "map=$map," + d.first + "=$l; ";
        }
        return text + "export QN_DISKIO_MAP=${map#,}; ";
    }

private:
    qntest::RecordedLoops loops_;
    std::vector<std::pair<std::string, std::string>> disks_;
    std::string size_;
};

// True when the disk (a RAM disk's backing file) begins with the bytes of
// the image file.
inline bool diskStartsWith(const std::string &disk, const std::string &image) {
    // A loop device still attached to the disk may hold what was written.
    std::string flush = "for d in $(losetup -j " + qntest::shellQuote(disk) +
                        " | cut -d: -f1); do " + qntest::flushLoop("$d") + "done; ";
    return qntest::runCommand(flush + "cmp -n $(stat -c %s " + qntest::shellQuote(image) + ") " +
                              qntest::shellQuote(image) + " " + qntest::shellQuote(disk))
               .status == 0;
}

// An ext2 image of `blocks` KiB holding `files` (path below the image's root
// and content) at `image`; with `gzipped`, `image`.gz beside it too. The
// shell text `prepare` runs in the image's directory before it is made (a
// mode changed, say).
inline void makeExt2Image(const std::string &image,
                          const std::vector<std::pair<std::string, std::string>> &files,
                          int blocks, bool gzipped = true, const std::string &prepare = "") {
    qntest::TempDir content;
    for (const auto &f : files) {
        std::string path = content / f.first;
        qntest::runCommand("mkdir -p " + qntest::shellQuote(path.substr(0, path.rfind('/'))));
        if (!f.second.empty() && f.second[0] == '@')  // "@/path": a copy of that file
            qntest::runCommand("cp " + qntest::shellQuote(f.second.substr(1)) + " " +
                               qntest::shellQuote(path));
        else
            qntest::writeFile(path, f.second, 0755);
    }
    if (!prepare.empty())
        EXPECT_EQ(qntest::runCommand("cd " + qntest::shellQuote(content.path()) + " && " + prepare)
                      .status,
                  0)
            << prepare;
    qntest::CommandResult r = qntest::runCommand(
        "mke2fs -q -F -t ext2 -d " + qntest::shellQuote(content.path()) + " " +
        qntest::shellQuote(image) + " " + std::to_string(blocks) + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    if (gzipped)
        qntest::runCommand("gzip -n -c " + qntest::shellQuote(image) + " > " +
                           qntest::shellQuote(image + ".gz"));
}

// The supplemental and driver disks on one floppy image, tmp/floppy.img:
// its stage2.img (tmp/supp.img, compressed) holds the statically linked
// stand-in second stage, its modules.img an empty module list.
inline void makeSupplementalFloppy(const std::string &tmp) {
    makeExt2Image(tmp + "/supp.img",
                  {{"usr/bin/secundor", "@" + qntest::toolPath("secundor-static")},
                   {"lib/.keep", ""}},
                  1024);
    makeExt2Image(tmp + "/modules.img", {{"modules.dep", ""}}, 256);
    makeExt2Image(tmp + "/floppy.img",
                  {{"stage2.img", "@" + tmp + "/supp.img.gz"},
                   {"modules.img", "@" + tmp + "/modules.img.gz"}},
                  1440, false);
}

// Shell text for a root whose second stage comes from a RAM disk: the
// disk's links replace the root's /lib and /usr/bin, so /usr becomes a
// tmpfs of links to the real one, moved into place at once (its programs
// run from the links meanwhile). Nothing of this machine runs after the
// installer then: the stand-in second stage records the hand-over.
const char *const replaceableUsr =
    "mkdir -p /hostusr /tmp/newusr && mount --rbind /usr /hostusr && "
    "mount -t tmpfs usr /tmp/newusr && for e in /usr/*; do ln -s /hostusr/${e#/usr/} "
    "/tmp/newusr/; done && mount --move /tmp/newusr /usr || exit 98; ";

}  // namespace methodstest
