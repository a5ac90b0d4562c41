// The installer's FTP and HTTP roads in real mode: a private root whose
// "eth0" leads to netlab.sh's network (dnsmasq for DHCP and names, the
// servers at 10.77.0.1 = "server.lab.test"), with vsftpd, the tests' HTTP
// server and tinyproxy serving a distribution tree whose second-stage image
// is a gzipped ext2 image holding a statically linked stand-in second stage.
// ram3 is a loop device over /tmp/ram3.disk. The image's links replace the
// root's /lib, /sbin and /usr/bin, so /usr is made a directory of links
// first (a directory of this machine could not be replaced) and nothing of
// this machine runs after the installer: the stand-in records the hand-over.
#pragma once

#include "installer_testing.h"
#include "loopdisks.h"
#include "testsupport.h"

#include <string>
#include <utility>
#include <vector>

// In a test of a road: skips it unless a private root with a veth pair
// (root, namespaces) and tmux are here.
#define URLROAD_REQUIRE(state)                                                                  \
    QN_REQUIRE_ROOT();                                                                          \
    QN_REQUIRE_TMUX();                                                                          \
    if (qntest::inPrivateRoot(state, "ip link add eth0 type veth peer name peer0").status != 0) \
        GTEST_SKIP() << "no private root with veth interfaces here";

namespace urlroad {

const char *const vsftpdConf =
    "listen=YES\nbackground=NO\nanonymous_enable=YES\nanon_root=/tmp/tree\n"
    "no_anon_password=YES\nlocal_enable=NO\nwrite_enable=NO\npasv_enable=YES\n"
    "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\nasync_abor_enable=YES\n"
    "secure_chroot_dir=/run/vsftpd/empty\nvsftpd_log_file=/tmp/vsftpd.log\n"
    "xferlog_enable=YES\nxferlog_std_format=NO\nlog_ftp_protocol=YES\n";

const char *const tinyproxyConf =
    "User nobody\nGroup nogroup\nPort 8888\nListen 10.77.0.1\nTimeout 60\n"
    "LogFile \"/tmp/tinyproxy.log\"\nLogLevel Info\nMaxClients 10\nAllow 10.77.0.0/24\n";

// The root's /tmp: the tree (/tmp/tree/dist/Quenrith/base/stage2.img; below
// "plain" the image not compressed, below "empty" an empty one, below
// "lacking" one without the second stage), the uncompressed image beside it
// (/tmp/stage2.img) and the servers' settings.
inline void prepareTree(const qntest::TempDir &state) {
    std::string tmp = state / "tmp";
    qntest::runCommand("mkdir -p " + tmp + "/tree/dist/Quenrith/base " + tmp +
                       "/tree/lacking/Quenrith/base");
    std::vector<std::pair<std::string, std::string>> files = {
        {"lib/.keep", ""},     {"etc/.keep", ""},  {"usr/bin/.keep", ""},
        {"usr/etc/.keep", ""}, {"sbin/.keep", ""}, {"modules/modules.dep", ""}};
    methodstest::makeExt2Image(tmp + "/lacking.img", files, 2048);
    files.push_back({"usr/bin/secundor", "@" + qntest::toolPath("secundor-static")});
    methodstest::makeExt2Image(tmp + "/stage2.img", files, 2048);
    qntest::runCommand("mv " + tmp + "/stage2.img.gz " + tmp +
                       "/tree/dist/Quenrith/base/stage2.img && mv " + tmp + "/lacking.img.gz " +
                       tmp + "/tree/lacking/Quenrith/base/stage2.img");
    qntest::runCommand("mkdir -p " + tmp + "/tree/plain/Quenrith/base " + tmp +
                       "/tree/empty/Quenrith/base && cp " + tmp + "/stage2.img " + tmp +
                       "/tree/plain/Quenrith/base/ && : > " + tmp +
                       "/tree/empty/Quenrith/base/stage2.img");
    qntest::writeFile(tmp + "/vsftpd.conf", vsftpdConf);
    qntest::writeFile(tmp + "/tinyproxy.conf", tinyproxyConf);
}

// The command that runs `install` with `options` on its road; `labOptions`
// go to netlab.sh (the portmapper and the MOUNT stand-in for a road that
// tries the NFS source first).
inline std::string roadCommand(const qntest::TempDir &state, const methodstest::LoopDisks &disks,
                               const std::string &options,
                               const std::string &labOptions = "--no-rpcbind --no-mountd") {
    using qntest::shellQuote;
    std::string urlDriver = shellQuote(qntest::toolPath("url-driver"));
    std::string servers =
        "pids=; trap 'kill $pids 2>/dev/null' EXIT; mkdir -p /run/vsftpd/empty; "
        "touch /tmp/tinyproxy.log && chmod 666 /tmp/tinyproxy.log; "
        "ip netns exec srv vsftpd /tmp/vsftpd.conf & pids=\"$pids $!\"; "
        "ip netns exec srv python3 " +
        shellQuote(qntest::sourcePath("installer/net/tests/servers/http_server.py")) +
        " /tmp/tree /tmp/http.log 80 0.0.0.0 > /dev/null & pids=\"$pids $!\"; "
        "ip netns exec srv tinyproxy -d -c /tmp/tinyproxy.conf & pids=\"$pids $!\"; "
        // Port 2121: a server that hangs up in the middle of its first file;
        // 2122: one that reports its first transfer aborted half-way; 2123:
        // one that states the size of its first file, sends half and calls
        // it complete.
        "for s in '2121 --cut-first' '2122 --abort-first' '2123 --short-first --state-size'; do "
        "set -- $s; ip netns exec srv python3 " +
        shellQuote(qntest::sourcePath("installer/net/tests/servers/ftp_server.py")) +
        " /tmp/tree /tmp/ftp$1.log --address 0.0.0.0 --port \"$@\" > /dev/null & "
        "pids=\"$pids $!\"; done; "
        "for p in 21 80 2121 2122 2123; do ip netns exec srv " + urlDriver +
        " wait-port $p > /dev/null || exit 97; done; "
        "env QN_CONSOLE_RECORD=/tmp/console.record QN_PORTIO_SIM=nothing /sbin/install --force " +
        options +
        // Not the last command, so that the shell stays to run its trap.
        "; rc=$?; exit $rc";
    std::string script = "test \"$QN_SANDBOX\" = 1 || exit 99; " + disks.attach() +
                         methodstest::replaceableUsr + "exec " +
                         shellQuote(qntest::sourcePath("installer/net/tests/netlab.sh")) +
                         " " + labOptions + " -- sh -c " + shellQuote(servers);
    return shellQuote(qntest::toolPath("privroot")) + " --state " + shellQuote(state.path()) +
           " --loop-devices --cwd /tmp --bind " +
           shellQuote(installertest::installProgram() + ":/sbin/install") + " --copy " +
           shellQuote(installertest::sampleData("install1.tr") + ":/etc/install1.tr") +
           " --copy " + shellQuote(installertest::sampleData("keymaps.gz") + ":/etc/keymaps.gz") +
           " --copy " + shellQuote(installertest::sampleData("fonts.cgz") + ":/etc/fonts.cgz") +
           " -- sh -c " + shellQuote(script);
}

// The boot protocol menu's DHCP row.
inline void chooseDhcp(qntest::TmuxSession &s) {
    ASSERT_TRUE(s.waitFor("How should the IP information be set?")) << s.lastScreen();
    s.keys({"Up", "Up", "Down", "Down", "Enter"});
}

// Fills the server dialog ("FTP Setup" or "HTTP Setup"); with `more` its
// check box is ticked.
inline void askServer(qntest::TmuxSession &s, const char *title, bool more,
                      const char *server = "server.lab.test", const char *directory = "dist") {
    ASSERT_TRUE(s.waitFor(title)) << s.lastScreen();
    s.type(server);
    s.keys({"Tab"});
    s.type(directory);
    s.keys({"Tab"});
    if (more)
        s.keys({"Space"});
    s.keys({"Tab", "Enter"});
}

}  // namespace urlroad
