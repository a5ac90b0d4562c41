// The installer itself on its network roads, in real mode: inside a private
// root whose "eth0" leads to netlab.sh's servers (dnsmasq, rpcbind, the
// MOUNT stand-in). The static and DHCP roads take the NFS source, the
// "--ks bootp" road fetches its kickstart file; each reaches the kernel's
// NFS mount call (which this kernel refuses), then takes the hard-drive
// source on the disk of treedisk.h and hands over to the stand-in second
// stage with the network files in /tmp.
#include "installer_testing.h"
#include "nfskernel.h"
#include "testsupport.h"
#include "treedisk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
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

const std::string kernelRefuses = std::string("mount failed: ") + std::strerror(ENODEV);

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// The private root's /tmp: the sample data in /tmp/work, a probe root in
// /tmp/probe with the IDE disk of treedisk.h and a kernel that lists nfs (so
// no NFS module is loaded).
void prepareState(const TempDir &state) {
    std::string tmp = state / "tmp";
    runCommand("mkdir -p " + tmp + "/work " + tmp + "/probe/proc " + tmp + "/probe/modules");
    for (const char *name : {"install1.tr", "keymaps.gz"})
        runCommand("cp " + shellQuote(sampleData(name)) + " " + tmp + "/work/");
    writeFile(tmp + "/probe/proc/filesystems", "nodev\tproc\n\text2\nnodev\tnfs\n");
    writeFile(tmp + "/probe/modules/modules.dep", "");
    installertest::makeTreeDisk(tmp, tmp + "/probe");
}

// `labOptions` go to netlab.sh (a crafted DHCP responder, say). With
// --forcesupp the hard-drive source loads nothing from the tree's disk and
// asks for no supplemental disk: the stand-in bound on /usr/bin/secundor is
// the second stage.
std::string roadCommand(const TempDir &state, const std::string &options,
                        const std::string &labOptions = "") {
    std::string script =
        installertest::attachTreeDisk() + "exec " +
        shellQuote(qntest::sourcePath("installer/net/tests/netlab.sh")) + " " + labOptions +
        " -- env QN_DISKIO_MAP=$map QN_CONSOLE_RECORD=/tmp/console.record QN_PORTIO_SIM=nothing "
        "/sbin/install --force --forcesupp --probe-root /tmp/probe " + options;
    return shellQuote(qntest::toolPath("privroot")) + " --state " + shellQuote(state.path()) +
           " --loop-devices --cwd /tmp/work --bind " +
           shellQuote(installProgram() + ":/sbin/install") + " --bind " +
           shellQuote(installProgram() + ":/bin/insmod") + " --bind " +
           shellQuote(qntest::toolPath("secundor-standin") + ":/usr/bin/secundor") + " --copy " +
           shellQuote(sampleData("install1.tr") + ":/etc/install1.tr") + " --copy " +
           shellQuote(sampleData("keymaps.gz") + ":/etc/keymaps.gz") + " -- sh -c " +
           shellQuote(script);
}

#define REQUIRE_ROAD(state)                                                              \
    QN_REQUIRE_ROOT();                                                                   \
    qntest::RecordedLoops loops(state);                                                  \
    QN_REQUIRE_TMUX();                                                                   \
    if (!nettest::nfsMountCallUnsafe().empty())                                          \
        GTEST_SKIP() << nettest::nfsMountCallUnsafe();                                   \
    if (qntest::inPrivateRoot(state, "ip link add eth0 type veth peer name peer0").status != 0) \
        GTEST_SKIP() << "no private root with veth interfaces here";

void clearEntry(TmuxSession &s) {
    s.keys({"End"});
    s.keys(std::vector<std::string>(24, "BSpace"));
}

// The static dialog: the address and netmask, then the lab's server as
// gateway and name server in place of what the dialog proposes.
void enterStaticAddress(TmuxSession &s, const char *ip, const char *netmask,
                        const char *proposedGateway) {
    ASSERT_TRUE(s.waitFor("Configure TCP/IP")) << s.lastScreen();
    s.type(ip);
    s.keys({"Tab"});
    clearEntry(s);
    s.type(netmask);
    s.keys({"Tab"});
    ASSERT_TRUE(s.waitFor(std::string("Default gateway (IP): ") + proposedGateway))
        << s.lastScreen();
    for (int entry = 0; entry < 2; entry++) {
        clearEntry(s);
        s.type("10.77.0.1");
        s.keys({"Tab"});
    }
    s.keys({"Enter"});
}

// Through the first windows to the NFS source: the network dialog's first
// question is on screen.
void reachTheAddressChoice(TmuxSession &s) {
    ASSERT_NO_FATAL_FAILURE(installertest::passTheFirstWindows(s));
    ASSERT_NO_FATAL_FAILURE(installertest::chooseMethod(s, 1));  // NFS image
    ASSERT_TRUE(s.waitFor("How should the IP information be set?")) << s.lastScreen();
}

// From the NFS location dialog back to the method menu, then the hard-drive
// source: the hand-over follows.
void leaveThroughTheHardDrive(TmuxSession &s, bool staticDialog) {
    ASSERT_TRUE(s.waitFor("NFS Setup")) << s.lastScreen();
    s.keys({"Tab", "Tab", "Tab", "Enter"});  // Back
    if (staticDialog) {
        ASSERT_TRUE(s.waitFor("Configure TCP/IP")) << s.lastScreen();
        s.keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Enter"});
    }
    ASSERT_TRUE(s.waitFor("How should the IP information be set?")) << s.lastScreen();
    s.keys({"Tab", "Tab", "Enter"});
    ASSERT_NO_FATAL_FAILURE(installertest::takeTheTreeDisk(s, 2));
    ASSERT_EQ(s.waitExit(90), 0) << s.lastScreen();
}

// The kernel's answer to the NFS mount call, and the source's own window.
void kernelRefusesTheMount(TmuxSession &s) {
    ASSERT_TRUE(s.waitFor(kernelRefuses)) << s.lastScreen();
    s.keys({"Enter"});
    ASSERT_TRUE(s.waitFor("I could not mount that directory from the server")) << s.lastScreen();
    s.keys({"Enter"});
}

void expectHandOver(const TempDir &state) {
    std::string record = readFile(state / "tmp/secundor.record");
    EXPECT_EQ(record.rfind("arg /usr/bin/secundor\narg --method\narg hd\nenv ", 0), 0u)
        << record;
    std::string log = readFile(state / "tty3");
    EXPECT_TRUE(contains(log, "* method selection completed\n"
                              "* writing network information to /tmp/ifcfg-eth0\n"
                              "* state saved to /tmp\n"))
        << log;
}

TEST(NetRoad, StaticAddressAndTheNfsSource) {
    TempDir state;
    REQUIRE_ROAD(state);
    prepareState(state);
    TmuxSession s({roadCommand(state, ""), state.path(), screenEnvironment});
    ASSERT_NO_FATAL_FAILURE(reachTheAddressChoice(s));
    s.keys({"Enter"});
    ASSERT_NO_FATAL_FAILURE(enterStaticAddress(s, "10.77.0.5", "255.255.255.0", "10.77.0.254"));
    // The names come from the name server by the new address: no dialog.
    ASSERT_TRUE(s.waitFor("NFS Setup")) << s.lastScreen();
    s.type("server.lab.test:/export/dist");
    s.keys({"Tab"});
    ASSERT_TRUE(s.waitFor("Quenrith directory: /export/dist")) << s.lastScreen();
    s.keys({"Tab", "Enter"});
    kernelRefusesTheMount(s);
    leaveThroughTheHardDrive(s, true);

    expectHandOver(state);
    EXPECT_EQ(readFile(state / "tmp/ifcfg-eth0"),
              "DEVICE=eth0\nIPADDR=10.77.0.5\nNETMASK=255.255.255.0\nNETWORK=10.77.0.0\n"
              "BROADCAST=10.77.0.255\nONBOOT=yes\n");
    EXPECT_EQ(readFile(state / "tmp/network"),
              "NETWORKING=yes\nFORWARD_IPV4=false\nHOSTNAME=localhost.localdomain\n"
              "GATEWAY=10.77.0.1\nGATEWAYDEV=eth0\nNS0=10.77.0.1\n");
    std::string log = readFile(state / "tty3");
    EXPECT_TRUE(contains(log, "* eth0 is available -- using it for networking\n")) << log;
    EXPECT_TRUE(contains(log, "* reverse name lookup worked\n")) << log;
    EXPECT_TRUE(contains(log, "* data.hostname = server.lab.test\n")) << log;
    EXPECT_TRUE(contains(log, "* calling mount(server.lab.test:/export/dist, /tmp/qvimage, nfs, "
                              "3236757505, 0x"))
        << log;
    EXPECT_EQ(readFile(state / "tmp/lab/mountd.log").substr(0, 18), "MNT /export/dist f");
}

// Settings the kernel refuses (a gateway outside the network, a netmask with
// a hole) end in the window that names the refused call; after it the static
// dialog comes back with what was entered, to be put right, and the road goes
// on from there. Nothing is handed over on the way.
TEST(NetRoad, SettingsTheKernelRefusesAreAskedForAgain) {
    struct Case {
        const char *netmask, *gateway, *error;
        int entry;  // the one put right: 1 the netmask, 2 the gateway
        const char *right;
    } cases[] = {
        {"255.255.255.0", "10.99.0.1", "SIOCADDRT: Network is unreachable", 2, "10.77.0.1"},
        {"255.255.0.255", "10.77.0.1", "SIOCSIFNETMASK: Invalid argument", 1, "255.255.255.0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        TempDir state;
        REQUIRE_ROAD(state);
        prepareState(state);
        TmuxSession s({roadCommand(state, ""), state.path(), screenEnvironment});
        ASSERT_NO_FATAL_FAILURE(reachTheAddressChoice(s));
        s.keys({"Enter"});
        ASSERT_TRUE(s.waitFor("Configure TCP/IP")) << s.lastScreen();
        for (const char *value : {"10.77.0.5", c.netmask, c.gateway, "10.77.0.1"}) {
            clearEntry(s);
            s.type(value);
            s.keys({"Tab"});
        }
        s.keys({"Enter"});
        ASSERT_TRUE(s.waitFor(c.error)) << s.lastScreen();
        s.keys({"Enter"});
        ASSERT_TRUE(s.waitFor(std::string("Default gateway (IP): ") + c.gateway)) << s.lastScreen();
        EXPECT_FALSE(qntest::fileExists(state / "tmp/secundor.record"));
        s.keys(std::vector<std::string>(size_t(c.entry), "Tab"));
        clearEntry(s);
        s.type(c.right);
        s.keys(std::vector<std::string>(size_t(4 - c.entry), "Tab"));
        s.keys({"Enter"});
        ASSERT_TRUE(s.waitFor("NFS Setup")) << s.lastScreen();
        ASSERT_NO_FATAL_FAILURE(leaveThroughTheHardDrive(s, true));

        expectHandOver(state);
        EXPECT_EQ(readFile(state / "tmp/ifcfg-eth0"),
                  "DEVICE=eth0\nIPADDR=10.77.0.5\nNETMASK=255.255.255.0\nNETWORK=10.77.0.0\n"
                  "BROADCAST=10.77.0.255\nONBOOT=yes\n");
        EXPECT_TRUE(contains(readFile(state / "tmp/network"), "GATEWAY=10.77.0.1\n"));
    }
}

// A DHCP server whose router lies outside the network it leases: the window
// names the refused route, and the protocol menu comes back (Back from it
// leads to the method menu, and the hard-drive source to the hand-over).
TEST(NetRoad, ALeaseWhoseRouterIsOutsideItsNetworkLeadsBackToTheMenu) {
    TempDir state;
    REQUIRE_ROAD(state);
    prepareState(state);
    TmuxSession s({roadCommand(state, "", "--responder router-outside"), state.path(),
                   screenEnvironment});
    ASSERT_NO_FATAL_FAILURE(reachTheAddressChoice(s));
    s.keys({"Down", "Down", "Enter"});
    ASSERT_TRUE(s.waitFor("SIOCADDRT: Network is unreachable")) << s.lastScreen();
    s.keys({"Enter"});
    ASSERT_TRUE(s.waitFor("How should the IP information be set?")) << s.lastScreen();
    EXPECT_FALSE(qntest::fileExists(state / "tmp/secundor.record"));
    s.keys({"Tab", "Tab", "Enter"});  // Back
    ASSERT_NO_FATAL_FAILURE(installertest::takeTheTreeDisk(s, 2));
    ASSERT_EQ(s.waitExit(90), 0) << s.lastScreen();
    expectHandOver(state);
    EXPECT_TRUE(contains(readFile(state / "tmp/lab/responder.log"), "request request"));
}

TEST(NetRoad, DhcpAndTheNfsSourceFromWhatTheServerSaid) {
    TempDir state;
    REQUIRE_ROAD(state);
    prepareState(state);
    TmuxSession s({roadCommand(state, ""), state.path(), screenEnvironment});
    ASSERT_NO_FATAL_FAILURE(reachTheAddressChoice(s));
    s.keys({"Down", "Down", "Enter"});
    // The next server's name and the boot file fill the location in.
    ASSERT_TRUE(s.waitFor("NFS server name: server.lab.test")) << s.lastScreen();
    EXPECT_TRUE(s.waitFor("Quenrith directory: /kickstart/")) << s.lastScreen();
    s.keys({"Tab", "Tab", "Enter"});
    ASSERT_TRUE(s.waitFor(std::string("nfs mount failed: ") + std::strerror(ENOENT)))
        << s.lastScreen();
    s.keys({"Enter"});
    ASSERT_TRUE(s.waitFor("I could not mount that directory from the server")) << s.lastScreen();
    s.keys({"Enter"});
    ASSERT_TRUE(s.waitFor("NFS Setup")) << s.lastScreen();
    s.keys({"Tab"});
    clearEntry(s);
    s.type("/export/dist");
    s.keys({"Tab", "Enter"});
    kernelRefusesTheMount(s);
    leaveThroughTheHardDrive(s, false);

    expectHandOver(state);
    EXPECT_EQ(readFile(state / "tmp/ifcfg-eth0"), "DEVICE=eth0\nBOOTPROTO=dhcp\nONBOOT=yes\n");
    EXPECT_EQ(readFile(state / "tmp/network"),
              "NETWORKING=yes\nFORWARD_IPV4=false\nHOSTNAME=localhost.localdomain\n");
    std::string log = readFile(state / "tty3");
    EXPECT_TRUE(contains(log, "* configuring eth0 ip: 10.77.0.5 nm: 255.255.255.0 nw: 10.77.0.0 "
                              "bc: 10.77.0.255\n"))
        << log;
    EXPECT_TRUE(contains(log, "* calling mount(server.lab.test:/export/dist, /tmp/qvimage, nfs, "))
        << log;
    EXPECT_TRUE(contains(readFile(state / "tmp/lab/leases"), " 10.77.0.5 client "));
    EXPECT_EQ(readFile(state / "tmp/lab/mountd.log").substr(0, 16), "MNT /kickstart/ ");
}

// A host netmask first (a point-to-point link), then back to the menu and
// DHCP with a /24 lease: the interface is an ordinary broadcast one again
// and reaches the server. Then a server that does not answer: a window says
// what the mount waits for.
TEST(NetRoad, DhcpAfterAHostNetmaskAndAServerThatDoesNotAnswer) {
    TempDir state;
    REQUIRE_ROAD(state);
    prepareState(state);
    TmuxSession s({roadCommand(state, ""), state.path(), screenEnvironment});
    ASSERT_NO_FATAL_FAILURE(reachTheAddressChoice(s));
    s.keys({"Enter"});
    ASSERT_NO_FATAL_FAILURE(enterStaticAddress(s, "10.77.0.77", "255.255.255.255", "10.77.0.76"));
    // No name server answers over that link: the names are asked for.
    ASSERT_TRUE(s.waitFor("Configure Network")) << s.lastScreen();
    s.type("lab.test");
    s.keys({"Tab", "Home"});
    s.type("client");
    s.keys({"Tab", "Tab", "Tab", "Enter"});
    ASSERT_TRUE(s.waitFor("NFS Setup")) << s.lastScreen();
    s.keys({"Tab", "Tab", "Tab", "Enter"});  // Back
    ASSERT_TRUE(s.waitFor("Configure Network")) << s.lastScreen();
    s.keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Enter"});  // Back
    ASSERT_TRUE(s.waitFor("Configure TCP/IP")) << s.lastScreen();
    s.keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Enter"});  // Back
    ASSERT_TRUE(s.waitFor("How should the IP information be set?")) << s.lastScreen();
    s.keys({"Down", "Down", "Enter"});  // DHCP
    ASSERT_TRUE(s.waitFor("NFS server name: server.lab.test")) << s.lastScreen();
    s.keys({"Tab"});
    clearEntry(s);
    s.type("/export/dist");
    s.keys({"Tab", "Enter"});
    kernelRefusesTheMount(s);
    EXPECT_EQ(readFile(state / "tmp/lab/mountd.log").substr(0, 16), "MNT /export/dist");
    std::string log = readFile(state / "tty3");
    EXPECT_TRUE(contains(log, "* configuring point to point device\n")) << log;
    EXPECT_TRUE(contains(log, "* configuring eth0 ip: 10.77.0.5 nm: 255.255.255.0 nw: 10.77.0.0 "
                              "bc: 10.77.0.255\n"))
        << log;

    // Nothing answers at this address: the wait has its window.
    ASSERT_TRUE(s.waitFor("NFS Setup")) << s.lastScreen();
    clearEntry(s);
    s.type("10.77.0.99");
    s.keys({"Tab", "Tab", "Enter"});
    EXPECT_TRUE(s.waitFor("Waiting for the NFS server 10.77.0.99 to answer...", 20))
        << s.lastScreen();
}

TEST(NetRoad, KickstartByBootpReachesItsMountCall) {
    TempDir state;
    REQUIRE_ROAD(state);
    prepareState(state);
    TmuxSession s({roadCommand(state, "--ks bootp"), state.path(), screenEnvironment});
    // No welcome, language or keyboard windows: the first one is the mount's.
    ASSERT_TRUE(s.waitFor(kernelRefuses)) << s.lastScreen();
    s.keys({"Enter"});
    ASSERT_TRUE(s.waitFor("I could not mount the kickstart path 10.77.0.1:/kickstart."))
        << s.lastScreen();
    s.keys({"Enter"});
    // Without its file the run asks, and the hand-over carries no --ks.
    ASSERT_NO_FATAL_FAILURE(installertest::takeTheTreeDisk(s, 2));
    ASSERT_EQ(s.waitExit(90), 0) << s.lastScreen();

    expectHandOver(state);
    EXPECT_FALSE(contains(readFile(state / "tmp/secundor.record"), "arg --ks"));
    EXPECT_EQ(readFile(state / "tmp/ifcfg-eth0"), "DEVICE=eth0\nBOOTPROTO=bootp\nONBOOT=yes\n");
    std::string log = readFile(state / "tty3");
    EXPECT_TRUE(contains(log, "* got 0 args\n")) << log;
    EXPECT_TRUE(contains(log, "* ks server: 10.77.0.1:/kickstart file: 10.77.0.5-kickstart\n"))
        << log;
    EXPECT_TRUE(contains(log, "* calling mount(10.77.0.1:/kickstart, /tmp/ks, nfs, 3236757505, "))
        << log;
    EXPECT_TRUE(contains(readFile(state / "tmp/lab/dnsmasq.log"), "BOOTP(srv0) 10.77.0.5"));
}

}  // namespace
