// The installer itself on its HTTP road in real mode (urlroad.h): DHCP from
// dnsmasq, the "HTTP Setup" and "Further HTTP Setup" dialogs with tinyproxy
// as the proxy, the second-stage image fetched into ram3, mounted and linked,
// and the hand-over to the image's own stand-in second stage. Then the
// kickstart road: a "url" command on a boot floppy skips both dialogs.
#include "loopdisks.h"
#include "testsupport.h"
#include "urlroad.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using installertest::screenEnvironment;
using methodstest::LoopDisks;
using qntest::readFile;
using qntest::runCommand;
using qntest::shellQuote;
using qntest::TempDir;
using qntest::TmuxSession;

namespace {

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// The stand-in second stage's record of the hand-over, checked: `method`
// and then `moreArgs` (the environment follows when none are given), the
// URL prefix `urlPrefix`, and ram3 holding `image` (below the root). The
// record.
std::string expectHandedOver(const TempDir &state, const std::string &method,
                             const std::string &urlPrefix,
                             const std::string &image = "tmp/stage2.img",
                             const std::string &moreArgs = "env ") {
    std::string record = readFile(state / "tmp/secundor.record");
    std::string args = "arg /usr/bin/secundor\narg --method\narg " + method + "\n" + moreArgs;
    EXPECT_EQ(record.rfind(args, 0), 0u) << record;
    EXPECT_TRUE(contains(record, "env URLPREFIX=" + urlPrefix + "\n")) << record;
    EXPECT_TRUE(methodstest::diskStartsWith(state / "tmp/ram3.disk", state / image));
    return record;
}

// Welcome, language and keyboard windows, answered with their first rows.
void reachTheMethodMenu(TmuxSession &s) {
    ASSERT_NO_FATAL_FAILURE(installertest::passTheFirstWindows(s));
    ASSERT_TRUE(s.waitFor("Installation Method")) << s.lastScreen();
}

// From the method menu: HTTP, DHCP, and the server's `directory` through
// the proxy tinyproxy serves.
void httpThroughTheProxy(TmuxSession &s, const char *directory) {
    s.keys({"Down", "Down", "Down", "Down", "Enter"});  // HTTP
    urlroad::chooseDhcp(s);
    urlroad::askServer(s, "HTTP Setup", true, "server.lab.test", directory);
    ASSERT_TRUE(s.waitFor("Further HTTP Setup")) << s.lastScreen();
    s.type("10.77.0.1");
    s.keys({"Tab"});
    s.type("8888");
    s.keys({"Tab", "Enter"});
}

TEST(UrlRoad, HttpThroughAProxyFetchesMountsAndHandsOver) {
    TempDir state;
    URLROAD_REQUIRE(state);
    urlroad::prepareTree(state);
    {
        LoopDisks disks(state, {{"ram3", "ram3.disk"}}, "4M");
        TmuxSession s({urlroad::roadCommand(state, disks, ""), state.path(), screenEnvironment});
        ASSERT_NO_FATAL_FAILURE(reachTheMethodMenu(s));
        ASSERT_NO_FATAL_FAILURE(httpThroughTheProxy(s, "dist"));
        EXPECT_EQ(s.waitExit(120), 0) << s.lastScreen();
    }
    std::string record = expectHandedOver(state, "http", "http://server.lab.test/dist");
    for (const char *line : {"env HOST=server.lab.test\n", "env PREFIX=dist\n",
                             "env PROXY=10.77.0.1\n", "env PROXYPORT=8888\n"})
        EXPECT_TRUE(contains(record, line)) << line << record;
    EXPECT_FALSE(contains(record, "env LOGIN=")) << record;
    EXPECT_TRUE(contains(readFile(state / "tmp/tinyproxy.log"),
                         "GET http://server.lab.test/dist/Quenrith/base/stage2.img HTTP/1.0"))
        << readFile(state / "tmp/tinyproxy.log");
    EXPECT_EQ(readFile(state / "tmp/http.log"), "GET /dist/Quenrith/base/stage2.img HTTP/1.0\n");
    std::string log = readFile(state / "tty3");
    EXPECT_TRUE(contains(log, "* transferring http://server.lab.test/dist/Quenrith/base/stage2.img "
                              "to a fd\n"))
        << log;
    EXPECT_TRUE(contains(log, "* calling mount(/tmp/ram3, /tmp/image, ext2, 3236757505, (nil))\n"))
        << log;
    EXPECT_TRUE(contains(log, "* method selection completed\n")) << log;
}

// An FTP server that sends "421" and hangs up in the middle of the image:
// the load fails, the failed abort ends nothing, the "FTP Setup" dialog
// comes back, and the same server's second answer hands over.
TEST(UrlRoad, FtpFromAServerThatHangsUpEarlyIsTriedAgain) {
    TempDir state;
    URLROAD_REQUIRE(state);
    urlroad::prepareTree(state);
    {
        LoopDisks disks(state, {{"ram3", "ram3.disk"}}, "4M");
        TmuxSession s({urlroad::roadCommand(state, disks, ""), state.path(), screenEnvironment});
        ASSERT_NO_FATAL_FAILURE(reachTheMethodMenu(s));
        s.keys({"Down", "Down", "Down", "Enter"});  // FTP
        urlroad::chooseDhcp(s);
        urlroad::askServer(s, "FTP Setup", false, "server.lab.test:2121");
        ASSERT_TRUE(s.waitFor("Error loading ramdisk.")) << s.lastScreen();
        s.keys({"Enter"});
        ASSERT_TRUE(s.waitFor("FTP Setup")) << s.lastScreen();
        s.keys({"Tab", "Tab", "Tab", "Enter"});  // Ok, with what was entered
        EXPECT_EQ(s.waitExit(120), 0) << s.lastScreen();
    }
    expectHandedOver(state, "ftp", "ftp://server.lab.test:2121/dist");
    std::string log = readFile(state / "tmp/ftp2121.log");
    EXPECT_EQ(log.find("CONNECT", log.find("CONNECT") + 1) != std::string::npos, true) << log;
}

// A road through the "Setup" dialog `title` (the method `downs` rows down
// the menu) that names each server and directory of `tries` in turn: the
// image of each but the last is refused with its reason in `reasons`, and
// the dialog asks again; the last one's is whole and handed over.
void refusedThenWhole(const TempDir &state, int downs, const char *title,
                      const std::vector<std::pair<const char *, const char *>> &tries,
                      const std::vector<const char *> &reasons) {
    LoopDisks disks(state, {{"ram3", "ram3.disk"}}, "4M");
    TmuxSession s({urlroad::roadCommand(state, disks, ""), state.path(), screenEnvironment});
    ASSERT_NO_FATAL_FAILURE(reachTheMethodMenu(s));
    std::vector<std::string> keys(size_t(downs), "Down");
    keys.push_back("Enter");
    s.keys(keys);
    urlroad::chooseDhcp(s);
    urlroad::askServer(s, title, false, tries[0].first, tries[0].second);
    for (size_t i = 1; i < tries.size(); i++) {
        ASSERT_TRUE(s.waitFor("Error loading ramdisk.")) << s.lastScreen();
        EXPECT_TRUE(s.waitFor(reasons[i - 1])) << s.lastScreen();
        s.keys({"Enter"});
        ASSERT_TRUE(s.waitFor(title)) << s.lastScreen();
        s.keys({"C-u"});
        s.type(tries[i].first);
        s.keys({"Tab", "C-u"});
        s.type(tries[i].second);
        s.keys({"Tab", "Tab", "Enter"});
    }
    EXPECT_EQ(s.waitExit(120), 0) << s.lastScreen();
}

// HTTP: a server whose image is cut short, then one whose image is empty.
// Neither is used: nothing of the cut load is mounted when the empty image
// comes, and a whole image at last hands over.
TEST(UrlRoad, HttpImagesCutShortOrEmptyAreRefused) {
    TempDir state;
    URLROAD_REQUIRE(state);
    urlroad::prepareTree(state);
    refusedThenWhole(state, 4, "HTTP Setup",
                     {{"server.lab.test", "short/dist"},
                      {"server.lab.test", "empty"},
                      {"server.lab.test", "dist"}},
                     {"unexpected end of file", "the image is empty"});
    expectHandedOver(state, "http", "http://server.lab.test/dist");
    EXPECT_EQ(readFile(state / "tmp/http.log"),
              "GET /short/dist/Quenrith/base/stage2.img HTTP/1.0\n"
              "GET /empty/Quenrith/base/stage2.img HTTP/1.0\n"
              "GET /dist/Quenrith/base/stage2.img HTTP/1.0\n");
    std::string log = readFile(state / "tty3");
    // One mount: the whole image's.
    size_t mount = log.find("* calling mount(/tmp/ram3, /tmp/image, ");
    EXPECT_NE(mount, std::string::npos) << log;
    EXPECT_EQ(log.find("* calling mount(/tmp/ram3, /tmp/image, ", mount + 1), std::string::npos)
        << log;
}

// HTTP: a server that answers the image's request with a page of its own
// (200 and the page's length) gives no filesystem: it is refused as a cut
// image is, with its reason, and the dialog asks again. A server that sends
// the whole image and its length and then keeps the connection open has
// sent a whole image: it loads and hands over.
TEST(UrlRoad, HttpAPageIsNoImageAndAWholeBodyNeedsNoClosedConnection) {
    TempDir state;
    URLROAD_REQUIRE(state);
    urlroad::prepareTree(state);
    refusedThenWhole(state, 4, "HTTP Setup",
                     {{"server.lab.test", "page/dist"}, {"server.lab.test", "keep-open/dist"}},
                     {"the image is no ext2 filesystem"});
    expectHandedOver(state, "http", "http://server.lab.test/keep-open/dist");
    std::string log = readFile(state / "tty3");
    EXPECT_TRUE(contains(log, "* error mounting ram3: the image is no ext2 filesystem\n")) << log;
    EXPECT_FALSE(contains(log, "rebooting")) << log;
}

// FTP, an image not compressed: a server that answers "426" after half of
// it, then one that states the size, sends half and calls it complete. The
// final reply and the stated size are both heeded; the first server's
// second answer is whole and hands over.
TEST(UrlRoad, FtpTransfersAbortedOrShortOfTheirSizeAreRefused) {
    TempDir state;
    URLROAD_REQUIRE(state);
    urlroad::prepareTree(state);
    refusedThenWhole(state, 3, "FTP Setup",
                     {{"server.lab.test:2122", "plain"},
                      {"server.lab.test:2123", "plain"},
                      {"server.lab.test:2122", "plain"}},
                     {"Bad server response", "unexpected end of file"});
    expectHandedOver(state, "ftp", "ftp://server.lab.test:2122/plain");
    for (const char *server : {"tmp/ftp2122.log", "tmp/ftp2123.log"})
        EXPECT_TRUE(contains(readFile(state / server), "RETR /plain/Quenrith/base/stage2.img\n"))
            << readFile(state / server);
}

// HTTP through the proxy to an image without the second stage: "No second
// stage was found", and the method menu asks again. Its RAM disk is given
// back (ram3 is loaded and mounted again for the next answer) with its
// links, and so are its settings: the server named next without the proxy
// hands over with no proxy, the RAM disk's links made as on a fresh run.
TEST(UrlRoad, AnImageWithoutTheSecondStageLeavesNothingForTheNextTry) {
    TempDir state;
    URLROAD_REQUIRE(state);
    urlroad::prepareTree(state);
    {
        LoopDisks disks(state, {{"ram3", "ram3.disk"}}, "4M");
        TmuxSession s({urlroad::roadCommand(state, disks, ""), state.path(), screenEnvironment});
        ASSERT_NO_FATAL_FAILURE(reachTheMethodMenu(s));
        ASSERT_NO_FATAL_FAILURE(httpThroughTheProxy(s, "lacking"));
        ASSERT_TRUE(s.waitFor("No second stage was found")) << s.lastScreen();
        s.keys({"Enter"});
        ASSERT_TRUE(s.waitFor("Installation Method")) << s.lastScreen();
        s.keys({"Enter"});  // HTTP again
        urlroad::chooseDhcp(s);
        ASSERT_TRUE(s.waitFor("HTTP Setup")) << s.lastScreen();
        EXPECT_TRUE(s.waitFor("lacking")) << s.lastScreen();
        s.keys({"Tab", "C-u"});
        s.type("dist");
        s.keys({"Tab", "Space", "Tab", "Enter"});  // the check box cleared
        EXPECT_EQ(s.waitExit(120), 0) << s.lastScreen();
    }
    std::string record = expectHandedOver(state, "http", "http://server.lab.test/dist");
    for (const char *line :
         {"link /lib -> /tmp/image/lib\n", "link /modules -> /tmp/image/modules\n"})
        EXPECT_TRUE(contains(record, line)) << line << record;
    EXPECT_FALSE(contains(record, "env PROXY")) << record;
    // The proxy served the first answer only.
    EXPECT_EQ(readFile(state / "tmp/http.log"), "GET /lacking/Quenrith/base/stage2.img HTTP/1.0\n"
                                                 "GET /dist/Quenrith/base/stage2.img HTTP/1.0\n");
    std::string proxied = readFile(state / "tmp/tinyproxy.log");
    EXPECT_TRUE(contains(proxied, "/lacking/Quenrith/base/stage2.img")) << proxied;
    EXPECT_FALSE(contains(proxied, "/dist/")) << proxied;
    std::string log = readFile(state / "tty3");
    for (const char *line : {"* the http source left no second stage to start\n",
                             "* gave back the second stage ramdisk\n"})
        EXPECT_TRUE(contains(log, line)) << line << log;
}

// "Force supplemental disk": the NFS source loads the supplemental and driver
// disks after its mount failed (the MOUNT stand-in refuses "/kickstart/",
// the directory DHCP names), and is left with Back. The HTTP source chosen
// next without the check box gives them back before it loads its own second
// stage into ram3 (which it found busy); with the box it fetches nothing and
// the supplemental disk's second stage takes over.
TEST(UrlRoad, HttpAfterTheNfsSourceLoadedTheSupplementalDisks) {
    for (bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "the check box kept" : "the check box cleared");
        TempDir state;
        URLROAD_REQUIRE(state);
        urlroad::prepareTree(state);
        std::string tmp = state / "tmp";
        methodstest::makeSupplementalFloppy(tmp);
        // The kernel lists nfs: no module is loaded for the mount.
        runCommand("mkdir -p " + tmp + "/probe/proc");
        qntest::writeFile(tmp + "/probe/proc/filesystems", "nodev\tproc\n\text2\nnodev\tnfs\n");
        {
            LoopDisks disks(
                state, {{"ram3", "ram3.disk"}, {"ram4", "ram4.disk"}, {"fd0", "floppy.img"}}, "4M");
            TmuxSession s(
                {urlroad::roadCommand(state, disks, "--forcesupp --probe-root /tmp/probe", ""),
                 state.path(), screenEnvironment});
            ASSERT_NO_FATAL_FAILURE(reachTheMethodMenu(s));
            s.keys({"Down", "Enter"});  // NFS image, the check box ticked
            urlroad::chooseDhcp(s);
            ASSERT_TRUE(s.waitFor("Quenrith directory: /kickstart/")) << s.lastScreen();
            s.keys({"Tab", "Tab", "Enter"});
            ASSERT_TRUE(s.waitFor("nfs mount failed: No such file or directory"))
                << s.lastScreen();
            s.keys({"Enter"});
            ASSERT_TRUE(s.waitFor("I could not mount that directory from the server"))
                << s.lastScreen();
            s.keys({"Enter"});
            ASSERT_TRUE(s.waitFor("This install method requires two additional disks."))
                << s.lastScreen();
            s.keys({"Enter"});
            ASSERT_TRUE(s.waitFor("This install method requires a driver disk."))
                << s.lastScreen();
            s.keys({"Enter"});
            ASSERT_TRUE(s.waitFor("NFS Setup")) << s.lastScreen();
            s.keys({"Tab", "Tab", "Tab", "Enter"});  // Back
            ASSERT_TRUE(s.waitFor("How should the IP information be set?")) << s.lastScreen();
            s.keys({"Tab", "Tab", "Enter"});  // Back
            ASSERT_TRUE(s.waitFor("Installation Method")) << s.lastScreen();
            s.keys({"Down", "Down", "Down", "Tab"});  // HTTP, then the check box
            if (!forced)
                s.keys({"Space"});
            s.keys({"Tab", "Enter"});
            urlroad::chooseDhcp(s);
            urlroad::askServer(s, "HTTP Setup", false, "10.77.0.1");
            EXPECT_EQ(s.waitExit(120), 0) << s.lastScreen();
        }
        expectHandedOver(state, "http", "http://10.77.0.1/dist",
                         forced ? "tmp/supp.img" : "tmp/stage2.img");
        EXPECT_EQ(readFile(state / "tmp/http.log"),
                  forced ? "" : "GET /dist/Quenrith/base/stage2.img HTTP/1.0\n");
        std::string log = readFile(state / "tty3");
        EXPECT_TRUE(contains(log, "* calling mount(/tmp/ram3, /tmp/supp, ext2, ")) << log;
        EXPECT_EQ(contains(log, "* gave back the supplemental disks\n"), !forced) << log;
        EXPECT_EQ(contains(log, "* calling mount(/tmp/ram3, /tmp/image, ext2, "), !forced) << log;
    }
}

// "Force supplemental disk" with the FTP source: nothing is fetched, and the
// supplemental and driver disks are asked for instead. Back at their
// question leads to "FTP Setup" again; the run is handed over only once
// both are loaded, to the supplemental disk's second stage (this root has
// none of its own).
TEST(UrlRoad, FtpWithTheCheckBoxAsksForTheSupplementalDisks) {
    TempDir state;
    URLROAD_REQUIRE(state);
    urlroad::prepareTree(state);
    methodstest::makeSupplementalFloppy(state / "tmp");
    {
        LoopDisks disks(state, {{"ram3", "ram3.disk"}, {"ram4", "ram4.disk"}, {"fd0", "floppy.img"}},
                        "4M");
        TmuxSession s(
            {urlroad::roadCommand(state, disks, "--forcesupp"), state.path(), screenEnvironment});
        ASSERT_NO_FATAL_FAILURE(reachTheMethodMenu(s));
        s.keys({"Down", "Down", "Down", "Enter"});  // FTP, the check box ticked
        urlroad::chooseDhcp(s);
        urlroad::askServer(s, "FTP Setup", false);
        const char *supplemental = "This install method requires two additional disks.";
        ASSERT_TRUE(s.waitFor(supplemental)) << s.lastScreen();
        s.keys({"Tab", "Enter"});  // Back
        ASSERT_TRUE(s.waitFor("FTP Setup")) << s.lastScreen();
        EXPECT_TRUE(s.waitFor("server.lab.test")) << s.lastScreen();
        s.keys({"Tab", "Tab", "Tab", "Enter"});  // Ok, the server and directory kept
        ASSERT_TRUE(s.waitFor(supplemental)) << s.lastScreen();
        s.keys({"Enter"});
        ASSERT_TRUE(s.waitFor("This install method requires a driver disk.")) << s.lastScreen();
        s.keys({"Enter"});
        EXPECT_EQ(s.waitExit(120), 0) << s.lastScreen();
    }
    expectHandedOver(state, "ftp", "ftp://server.lab.test/dist", "tmp/supp.img");
    EXPECT_FALSE(contains(readFile(state / "tmp/vsftpd.log"), "RETR")) << readFile(state / "tmp/vsftpd.log");
    std::string log = readFile(state / "tty3");
    EXPECT_TRUE(contains(log, "* calling mount(/tmp/ram3, /tmp/supp, ext2, ")) << log;
    EXPECT_FALSE(contains(log, "transferring ")) << log;
}

// A kickstart floppy (vfat, "fd0") names the network and the URL: nothing is
// asked. Needs a kernel that mounts vfat.
TEST(UrlRoad, AKickstartUrlAsksNothing) {
    TempDir state;
    URLROAD_REQUIRE(state);
    urlroad::prepareTree(state);
    std::string floppy = state / "tmp/floppy.img";
    qntest::writeFile(state / "tmp/ks.cfg",
                      "lang en\nnetwork --bootproto dhcp\nurl --url ftp://server.lab.test/dist\n");
    ASSERT_EQ(runCommand("truncate -s 1440K " + shellQuote(floppy) + " && mkfs.vfat " +
                         shellQuote(floppy) + " > /dev/null && mcopy -i " + shellQuote(floppy) +
                         " " + shellQuote(state / "tmp/ks.cfg") + " ::ks.cfg")
                  .status,
              0);
    {
        LoopDisks probe(state, {{"fd0", "floppy.img"}});
        if (qntest::inPrivateRoot(state, probe.attach() + "mkdir -p /tmp/m && mount -t vfat "
                                                          "${QN_DISKIO_MAP#fd0=} /tmp/m && umount /tmp/m")
                .status != 0)
            GTEST_SKIP() << "this kernel mounts no vfat floppy";
    }
    qntest::CommandResult r;
    {
        // The kernel's file systems as the installer sees them: vfat is
        // there, so no module is asked for.
        runCommand("mkdir -p " + state.path() + "/tmp/probe/proc && printf 'nodev\\tproc\\n\\text2\\n\\tvfat\\n' > " +
                   state.path() + "/tmp/probe/proc/filesystems");
        LoopDisks disks(state, {{"ram3", "ram3.disk"}, {"fd0", "floppy.img"}}, "4M");
        TmuxSession s({urlroad::roadCommand(state, disks, "--ks floppy --probe-root /tmp/probe"),
                       state.path(), screenEnvironment});
        EXPECT_EQ(s.waitExit(120), 0) << s.lastScreen();
    }
    std::string record = expectHandedOver(state, "ftp", "ftp://server.lab.test/dist",
                                          "tmp/stage2.img", "arg --ks\narg /tmp/ks.cfg\n");
    EXPECT_FALSE(contains(record, "env HOST=")) << record;
    EXPECT_TRUE(contains(readFile(state / "tmp/vsftpd.log"), "RETR /dist/Quenrith/base/stage2.img"));
}

}  // namespace
