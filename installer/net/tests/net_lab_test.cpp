// The network component against real servers, inside private roots: DHCP and
// BOOTP from dnsmasq and from a crafted responder, DNS from dnsmasq, the
// MOUNT protocol through rpcbind to a MOUNT server, the kernel's interface
// and routes, the hosts file and host name, and the lease renewal child.
// Everything runs as net-driver inside netlab.sh's network (see there).
#include "nfskernel.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using qntest::readFile;
using qntest::shellQuote;
using qntest::TempDir;

namespace {

// Quoted because it is pasted into shell command lines, where a build path with a space would fall
// apart.
std::string driver() { return shellQuote(qntest::toolPath("net-driver")); }

// The lab's result: what the commands printed, and the state directory whose
// tmp/ was the private root's /tmp.
struct LabRun {
    // Status and output of the whole sandboxed run. What a command wrote with --out or a
    // redirection is not in here but is read through tmp().
    qntest::CommandResult result;
    std::string tmp(const std::string &name) const { return readFile(state->path() + "/tmp/" + name); }
    // Borrowed, not owned: the directory must live as long as this record. LAB declares it just
    // before the run, in the same scope, and files are read from it only after the sandbox has
    // ended.
    const TempDir *state;
};

LabRun runLab(const TempDir &state, const std::string &options, const std::string &commands) {
    // Two shells read this line. The options are pasted unquoted so that the first one splits them
    // into words, which is why '--nfs-port 2222' carries its own quotes in a case below. The
    // commands are quoted as one word and reach the inner /bin/sh whole.
    std::string netlab = shellQuote(qntest::sourcePath("installer/net/tests/netlab.sh"));
    LabRun run{qntest::inPrivateRoot(state, netlab + " " + options + " -- /bin/sh -c " +
                                                shellQuote(commands)),
               &state};
    return run;
}

// Skips when the sandbox or a veth pair cannot be had here.
#define LAB(run, options, commands)                                                    \
    QN_REQUIRE_ROOT();                                                                 \
    TempDir labState;                                                                  \
    LabRun run = runLab(labState, options, commands);                                  \
    if (run.result.status == 77)                                                       \
        GTEST_SKIP() << "no private root here: " << run.result.output;                 \
    if (run.result.output.find("RTNETLINK") != std::string::npos ||                    \
        run.result.output.find("Unknown device type") != std::string::npos)            \
        GTEST_SKIP() << "no veth interfaces here: " << run.result.output;

// The newlines are dropped and a final one adds no empty entry. Empty text gives an empty vector,
// so the callers' at(0) throws instead of reading past the end.
std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// What describe prints for dnsmasq's full answer, without the "ok" line. The 0x30 is what the
// driver marked as configured before asking; the server's values show up in valid only.
const char *const dhcpRecords =
    "interface device=eth0 valid=0xff configured=0x30 proto=3 ip=10.77.0.5 "
    "netmask=255.255.255.0 broadcast=10.77.0.255 network=10.77.0.0 next=10.77.0.1 "
    "bootfile=/kickstart/ ptp=0 up=1\n"
    "network valid=0xf configured=0x0 host=client domain=lab.test gateway=10.77.0.1 "
    "ns=10.77.0.1,10.77.0.2,10.77.0.3 count=3\n";

TEST(NetLab, DhcpFromDnsmasqConfiguresTheInterfaceAndWritesTheFiles) {
    // The two date calls enclose the exchange, for the lease check below. The interface and the
    // routes are saved from inside the sandbox because they vanish with its network.
    LAB(run, "",
        "date +%s > /tmp/before; " + driver() +
            " --out /tmp/result --files /tmp/files dhcp 30; date +%s > /tmp/after; "
            "ip -4 -o addr show eth0 > /tmp/addr; ip route > /tmp/routes");
    ASSERT_EQ(run.result.status, 0) << run.result.output;
    EXPECT_EQ(run.tmp("result"), std::string("ok\n") + dhcpRecords) << run.result.output;
    EXPECT_TRUE(contains(run.tmp("addr"), "inet 10.77.0.5/24 brd 10.77.0.255")) << run.tmp("addr");
    EXPECT_TRUE(contains(run.tmp("routes"), "default via 10.77.0.1 dev eth0")) << run.tmp("routes");

    // The leased address stays out of the file, which names only the protocol to ask with.
    EXPECT_EQ(run.tmp("files/ifcfg-eth0"), "DEVICE=eth0\nBOOTPROTO=dhcp\nONBOOT=yes\n");
    // The record holds the host name client from the server, with configured=0x0, yet the file
    // keeps the default name.
    EXPECT_EQ(run.tmp("files/network"),
              "NETWORKING=yes\nFORWARD_IPV4=false\nHOSTNAME=localhost.localdomain\n");
    EXPECT_EQ(run.tmp("files/resolv.conf"),
              "search lab.test\nnameserver 10.77.0.1\nnameserver 10.77.0.2\n"
              "nameserver 10.77.0.3\n");

    // The server granted the 3600 seconds asked for (it would give 12 hours).
    std::vector<std::string> lease = lines(run.tmp("lab/leases"));
    // Fatal, because the checks below index the first line. Exactly one line also shows that the
    // client did not take a second lease.
    ASSERT_EQ(lease.size(), 1u) << run.tmp("lab/leases");
    long expires = std::atol(lease[0].c_str());
    long before = std::atol(run.tmp("before").c_str()), after = std::atol(run.tmp("after").c_str());
    // A lease line starts with the time of expiry, so taking off 3600 gives the moment of the
    // grant, which must lie between the two dates. With before=1000 and after=1003 the expiry has
    // to be 4600 to 4603; a lease of 12 hours would miss by 39600 seconds.
    EXPECT_GE(expires - 3600, before) << lease[0];
    EXPECT_LE(expires - 3600, after) << lease[0];
    EXPECT_TRUE(contains(lease[0], " 02:00:00:00:00:05 10.77.0.5 client ")) << lease[0];
    std::string log = run.tmp("lab/dnsmasq.log");
    EXPECT_TRUE(contains(log, "DHCPDISCOVER(srv0) 02:00:00:00:00:05")) << log;
    EXPECT_TRUE(contains(log, "DHCPACK(srv0) 10.77.0.5 02:00:00:00:00:05 client")) << log;
}

TEST(NetLab, BootpFromDnsmasq) {
    // The same server and the same address as for DHCP, but the record now says proto=2 and the
    // interface file has to say bootp.
    LAB(run, "", driver() + " --out /tmp/result --files /tmp/files bootp 30");
    ASSERT_EQ(run.result.status, 0) << run.result.output;
    std::string result = run.tmp("result");
    // Matched in two pieces: the text from the end of bootfile to the gateway, with the host, the
    // domain and the flags of the network record, is left open here.
    EXPECT_TRUE(contains(result, "ok\ninterface device=eth0 valid=0xff configured=0x30 proto=2 "
                                 "ip=10.77.0.5 netmask=255.255.255.0 broadcast=10.77.0.255 "
                                 "network=10.77.0.0 next=10.77.0.1 bootfile=/kickstart/ "))
        << result;
    EXPECT_TRUE(contains(result, " gateway=10.77.0.1 ns=10.77.0.1,10.77.0.2,10.77.0.3 count=3"))
        << result;
    EXPECT_EQ(run.tmp("files/ifcfg-eth0"), "DEVICE=eth0\nBOOTPROTO=bootp\nONBOOT=yes\n");
    EXPECT_TRUE(contains(run.tmp("lab/dnsmasq.log"), "BOOTP(srv0) 10.77.0.5")) << run.result.output;
}

// What dnsmasq will not send, from bootresponder.py.
TEST(NetLab, TheClientTakesOnlyTheRightReplyAndSaysWhatWasMissing) {
    // Each case runs one scenario of the responder and checks both ends: what the client made of
    // the replies, and which requests the responder saw. The second part catches a client that
    // gets the right answer but asks too often.
    struct Case {
        const char *scenario;
        const char *command;
        std::string result;  // the first line, or the whole result when it ends in "\n"
        // The kinds of request in order, joined by spaces. "request discover request request" is
        // two log lines, "request discover" and "request request": the word request opens every
        // line, and the kind follows.
        std::string requests;
    } cases[] = {
        {"no-server-id", "dhcp 30", "error DHCPOFFER didn't include server address",
         "request discover"},
        {"no-lease", "dhcp 30", "error failed to get lease time", "request discover request request"},
        // Every kind of wrong datagram is read and dropped, none costs a request.
        {"noise-then-good", "dhcp 30", "ok", "request discover request request"},
        // Without a next server in the reply, the server that answered is one.
        {"bootp-typed-first", "bootp 30",
         "ok\ninterface device=eth0 valid=0x7f configured=0x30 proto=2 ip=10.77.0.7 "
         "netmask=255.255.255.0 broadcast=10.77.0.255 network=10.77.0.0 next=10.77.0.1 "
         "bootfile= ptp=0 up=1\nnetwork valid=0x1 configured=0x0 host= domain= "
         "gateway=10.77.0.1 ns= count=0\n",
         "request bootp"},
        {"flood-then-good", "dhcp 30", "ok", "request discover request request"},
        // 6 seconds: waits of 4 and 2 seconds, two requests, however much
        // traffic arrives meanwhile.
        {"flood", "dhcp 6", "error No DHCP reply received", "request discover request discover"},
        {"silent", "bootp 6", "error No BOOTP reply received", "request bootp request bootp"},
        {"no-netmask", "dhcp 30",
         "ok\ninterface device=eth0 valid=0x7f configured=0x30 proto=3 ip=10.77.0.7 "
         "netmask=255.0.0.0 broadcast=10.255.255.255 network=10.0.0.0 next=10.77.0.1 bootfile= "
         "ptp=0 up=1\nnetwork valid=0x9 configured=0x0 host= domain= gateway=10.77.0.1 "
         "ns=10.77.0.1,10.77.0.2 count=2\n",
         "request discover request request"},
        // A type option of no length is passed over: the real one follows.
        {"empty-type-first", "dhcp 30",
         "ok\ninterface device=eth0 valid=0x7f configured=0x30 proto=3 ip=10.77.0.7 "
         "netmask=255.255.255.0 broadcast=10.77.0.255 network=10.77.0.0 next=10.77.0.1 "
         "bootfile= ptp=0 up=1\nnetwork valid=0x9 configured=0x0 host= domain= "
         "gateway=10.77.0.1 ns=10.77.0.1,10.77.0.2 count=2\n",
         "request discover request request"},
        // Without the real one it names no type: a BOOTP reply.
        {"empty-type-first", "bootp 30",
         "ok\ninterface device=eth0 valid=0x7f configured=0x30 proto=2 ip=10.77.0.7 "
         "netmask=255.255.255.0 broadcast=10.77.0.255 network=10.77.0.0 next=10.77.0.1 "
         "bootfile= ptp=0 up=1\nnetwork valid=0x1 configured=0x0 host= domain= "
         "gateway=10.77.0.1 ns= count=0\n",
         "request bootp"},
        {"stale-bytes", "dhcp 30",
         "ok\ninterface device=eth0 valid=0x7f configured=0x30 proto=3 ip=10.77.0.7 "
         "netmask=255.255.255.0 broadcast=10.77.0.255 network=10.77.0.0 next=10.77.0.1 "
         "bootfile= ptp=0 up=1\nnetwork valid=0x9 configured=0x0 host= domain= "
         "gateway=10.77.0.1 ns=10.77.0.1,10.77.0.2 count=2\n",
         "request discover request request"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario);
        // LAB declares its directory and run inside the loop body, so no case sees files of the
        // one before. A skip returns from the whole test, and the remaining cases are then not run
        // either.
        LAB(run, std::string("--no-rpcbind --no-mountd --responder ") + c.scenario,
            "date +%s > /tmp/before; " + driver() + " --out /tmp/result " + c.command +
                "; date +%s > /tmp/after");
        // Checks the sandbox and the driver's usage only. A refused reply also ends with status 0,
        // and its error is in the result file.
        ASSERT_EQ(run.result.status, 0) << run.result.output;
        std::string result = run.tmp("result");
        // The closing newline decides how strict the case is. "ok" compares the first line alone,
        // for scenarios where only acceptance matters; a text that ends in a newline has to match
        // the records as well.
        if (c.result.back() == '\n')
            EXPECT_EQ(result, c.result);
        else
            EXPECT_EQ(lines(result).at(0), c.result) << result;
        std::string requests;
        for (const std::string &line : lines(run.tmp("lab/responder.log"))) {
            // Keeps what stands before " xid=", so the varying id does not get into the
            // comparison.
            requests += (requests.empty() ? "" : " ") + line.substr(0, line.find(" xid="));
            // The id is the clock's seconds with the hardware address
            // 02:00:00:00:00:05 folded in: byte i shifted by 8 * (i % 4).
            unsigned long xid = std::stoul(line.substr(line.find(" xid=") + 5), nullptr, 16);
            // Byte 0 is 02 and stays in place; byte 5 is 05 and moves up by 8 * (5 % 4) = 8 bits,
            // giving 0x0500. Together they are 0x0502, the other bytes being zero. A second
            // exclusive or with the same value takes the address out again and leaves the seconds.
            long seconds = long(xid ^ 0x0502);
            EXPECT_GE(seconds, std::atol(run.tmp("before").c_str())) << line;
            EXPECT_LE(seconds, std::atol(run.tmp("after").c_str())) << line;
        }
        // Compared after the loop, so that a repeated or missing request fails even when each
        // single id was right.
        EXPECT_EQ(requests, c.requests);
    }
}

TEST(NetLab, OddOptionsNeitherBreakTheFilesNorOverflowTheRecords) {
    // The responder's log is printed to help with a failure. The installer's own log messages are
    // read from /dev/tty3, and the last check needs them in the output.
    LAB(run, "--no-rpcbind --no-mountd --responder odd-options",
        driver() + " --out /tmp/result --files /tmp/files dhcp 30; "
                   "cat /tmp/lab/responder.log; cat /dev/tty3");
    ASSERT_EQ(run.result.status, 0) << run.result.output;
    // The boot file name is as long as BOOTP's 128 byte file field, which leaves no room there for
    // a closing zero, so the client has to end the text itself. The netmask is the class A default
    // for an address starting with 10. Compared with the full answer's valid=0xf, the lowest bit
    // is missing along with the gateway.
    EXPECT_EQ(run.tmp("result"),
              "ok\ninterface device=eth0 valid=0xff configured=0x30 proto=3 ip=10.77.0.7 "
              "netmask=255.0.0.0 broadcast=10.255.255.255 network=10.0.0.0 next=10.77.0.3 "
              "bootfile=" + std::string(128, 'k') + " ptp=0 up=1\n"
              "network valid=0xe configured=0x0 host=evil domain=lab.test gateway=0.0.0.0 "
              "ns=10.77.0.1,10.77.0.2,10.77.0.3 count=3\n");
    // No more than three name servers and one search domain, each on its own line: nothing from
    // the odd options has added a line.
    EXPECT_EQ(run.tmp("files/resolv.conf"),
              "search lab.test\nnameserver 10.77.0.1\nnameserver 10.77.0.2\n"
              "nameserver 10.77.0.3\n");
    // What the host name option tried to add is not in the network file.
    EXPECT_EQ(run.tmp("files/network"),
              "NETWORKING=yes\nFORWARD_IPV4=false\nHOSTNAME=localhost.localdomain\n");
    // The client goes on without the overloaded fields and still succeeds, so this message is the
    // only sign that the option was seen.
    EXPECT_TRUE(contains(run.result.output, "* dhcp overload option is currently ignored!\n"))
        << run.result.output;
}

TEST(NetLab, NamesAndAddressesFromDnsmasq) {
    const std::string d = driver();
    // The address is set by hand, since no DHCP client runs here. After the first lookups dnsmasq
    // is killed, and the loop waits until its process is really gone; otherwise the last two
    // lookups could still be answered.
    LAB(run, "--no-rpcbind --no-mountd",
        "rm -f /etc/resolv.conf; echo 'nameserver 10.77.0.1' > /etc/resolv.conf; "
        "ip addr add 10.77.0.5/24 dev eth0; ip link set eth0 up; "
        "for n in server.lab.test two.lab.test missing.lab.test noaddr.lab.test; do " + d +
            " lookup $n; done; for a in 10.77.0.5 10.77.0.99; do " + d + " reverse $a; done; "
            "p=$(cat /tmp/lab/dnsmasq.pid); kill $p; while kill -0 $p 2>/dev/null; do sleep 0.1; "
            "done; " + d + " lookup server.lab.test; " + d +
            " reverse 10.77.0.5");
    ASSERT_EQ(run.result.status, 0) << run.result.output;
    // Eight lines for eight calls, in the order of the shell loops: four names, two addresses,
    // then one of each without a server. A call that printed nothing or twice would shift all that
    // follow.
    EXPECT_EQ(run.result.output,
              "address 10.77.0.1\n"   // a name
              "address 10.77.0.9\n"   // two CNAMEs, then the address
              "failed\n"              // NXDOMAIN
              "failed\n"              // a name without an address
              "name client.lab.test\n"
              "failed\n"              // no name for the address
              "failed\n"              // the server is gone
              "failed\n");
}

TEST(NetLab, MountAsksTheServersMountServiceThroughItsPortmapper) {
    const std::string d = driver();
    // The result is what the driver prints for nfsmount. The error text reads "Unable to prepare
    // the mount" even with rc=0, so success is told by rc alone, and the server's address is
    // appended to the options as soon as the name is resolved.
    struct Case {
        const char *name;
        std::string options;  // netlab options
        std::string arguments;
        std::string result;
        // Shell commands to run just before the driver. The text is pasted directly in front of
        // the driver's path, so it has to end with its own separator.
        std::string prepare = "";
    } cases[] = {
        {"a directory the server exports", "--mountd '--nfs-port 2222'",
         "nfsmount 10.77.0.1:/export/dist",
         "rc=0 error=Unable to prepare the mount extra=addr=10.77.0.1\n"
         "version=3 flags=0x200 rsize=0 wsize=0 timeo=7 retrans=3 ac=3,60,30,60 "
         "addr=10.77.0.1:2222 hostname=10.77.0.1 namlen=255 fd=open "
         "root=QUENRITH:/export/dist...........\n"},
        {"by name, over TCP, and no NFS port registered", "",
         "nfsmount server.lab.test:/kickstart tcp,rsize=8192",
         "rc=0 error=Unable to prepare the mount extra=tcp,rsize=8192,addr=10.77.0.1\n"
         "version=3 flags=0x240 rsize=8192 wsize=0 timeo=70 retrans=3 ac=3,60,30,60 "
         "addr=10.77.0.1:2049 hostname=server.lab.test namlen=255 fd=open "
         "root=QUENRITH:/kickstart.............\n"},
        {"a status the server gives", "", "nfsmount 10.77.0.1:/denied",
         std::string("rc=32 error=") + std::strerror(EACCES) + " extra=addr=10.77.0.1\n"},
        {"a status of no meaning", "", "nfsmount 10.77.0.1:/odd",
         "rc=32 error=unknown nfs status return value: 99 extra=addr=10.77.0.1\n"},
        {"TCP only", "--mountd --tcp-only", "nfsmount 10.77.0.1:/export/dist",
         "rc=0 error=Unable to prepare the mount extra=addr=10.77.0.1\n"},
        {"UDP only", "--mountd --udp-only", "nfsmount 10.77.0.1:/export/dist",
         "rc=0 error=Unable to prepare the mount extra=addr=10.77.0.1\n"},
        {"no portmapper", "--no-rpcbind --no-mountd", "nfsmount 10.77.0.1:/export/dist",
         "rc=32 error=Unable to connect to server extra=addr=10.77.0.1\n"},
        {"no MOUNT service", "--no-mountd", "nfsmount 10.77.0.1:/export/dist",
         "rc=32 error=Unable to connect to server extra=addr=10.77.0.1\n"},
        {"a MOUNT server of its own", "", "nfsmount 10.77.0.3:/export/dist mounthost=10.77.0.2",
         "rc=0 error=Unable to prepare the mount extra=mounthost=10.77.0.2,addr=10.77.0.3\n"},
        {"a name nobody knows", "", "nfsmount nowhere.lab.test:/export/dist",
         "rc=32 error=Unable to resolve hostname extra=\n"},
        {"a mount host nobody knows", "",
         "nfsmount 10.77.0.1:/export/dist mounthost=nowhere.lab.test",
         "rc=32 error=Unable to resolve hostname extra=mounthost=nowhere.lab.test,addr=10.77.0.1\n"},
        // In the background: the first failure goes to the background (256),
        // the next mount of that host does without trying; a mount that
        // already runs in the background gives up when its retry time is over.
        {"in the background", "--no-rpcbind --no-mountd",
         "nfsmount 10.77.0.1:/export/dist bg /tmp 0 0 2",
         "rc=256 error=Unable to prepare the mount extra=bg,addr=10.77.0.1\n"
         "rc=256 error=Unable to prepare the mount extra=bg,addr=10.77.0.1\n"},
        {"in the background without retries", "--no-rpcbind --no-mountd",
         "nfsmount 10.77.0.1:/export/dist bg,retry=0 /tmp 0 0 1",
         "rc=32 error=Unable to prepare the mount extra=bg,retry=0,addr=10.77.0.1\n"},
        {"running in the background", "--no-rpcbind --no-mountd",
         "nfsmount 10.77.0.1:/export/dist bg,retry=0 /tmp 0 1 1",
         "rc=32 error=Unable to prepare the mount extra=bg,retry=0,addr=10.77.0.1\n"},
        // The RPC library finds its transports in /etc/netconfig: without it,
        // no client can be made, and the mount says so.
        {"no /etc/netconfig", "", "nfsmount 10.77.0.1:/export/dist",
         "rc=32 error=Unable to connect to server extra=addr=10.77.0.1\n",
         "rm -f /etc/netconfig; "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The client's address and resolver are set for every case, also where dnsmasq is not
        // asked, so that the cases differ only in their options, preparation and arguments.
        LAB(run, c.options,
            "rm -f /etc/resolv.conf; echo 'nameserver 10.77.0.1' > /etc/resolv.conf; "
            "ip addr add 10.77.0.5/24 dev eth0; ip link set eth0 up; " + c.prepare + d +
                " --out /tmp/result " + c.arguments);
        ASSERT_EQ(run.result.status, 0) << run.result.output;
        std::string result = run.tmp("result");
        // An expected text with a second line, either mount data or the result of a second call,
        // is compared whole. Otherwise only the first line counts, with its newline put back
        // because lines() removed it; the TCP only and UDP only cases thus leave the mount data
        // unchecked.
        if (c.result.find("\nversion") == std::string::npos &&
            c.result.find("\nrc=") == std::string::npos)
            EXPECT_EQ(lines(result).at(0) + "\n", c.result) << result;
        else
            EXPECT_EQ(result, c.result);
        // Only the case without /etc/netconfig has a preparation, and this message belongs to it.
        // A new case that prepares something else needs a condition of its own here.
        if (!c.prepare.empty())
            EXPECT_TRUE(contains(run.result.output, "mount: RPC: Unknown protocol"))
                << run.result.output;
    }
}

// The MOUNT service's TCP connect through a relay whose accept queue stays
// full until the client has waited a second, with signals arriving all the
// while (their handler restarts no call): the RPC library holds them while
// it connects, so the connect goes on, and the MNT call reaches the server
// over TCP rather than failing over to UDP.
TEST(NetLab, AMountConnectThatTakesTimeGoesOnThroughSignals) {
    std::string relay = shellQuote(qntest::sourcePath("installer/net/tests/servers/relay.py"));
    // The TCP port of the MOUNT service, program 100005, is asked from the portmapper and given to
    // the relay, which runs in the server's network namespace. The loop waits up to 600 * 0.1 = 60
    // seconds for the relay to report its port, so the client cannot connect too early. The
    // mountport option then leads the client to the relay instead of the service.
    LAB(run, "",
        "ip addr add 10.77.0.5/24 dev eth0; ip link set eth0 up; "
        "port=$(rpcinfo -p 10.77.0.1 | awk '$1 == 100005 && $3 == \"tcp\" { print $4; exit }'); "
        "ip netns exec srv setpriv --pdeathsig TERM python3 " + relay +
            " 10.77.0.1 3049 10.77.0.1 $port --full-queue 1 > /tmp/relay.out & relay=$!; "
            "for i in $(seq 600); do grep -q port /tmp/relay.out && break; sleep 0.1; done; " +
            driver() + " --signals --out /tmp/result nfsmount 10.77.0.1:/export/dist "
                       "mountport=3049,port=2049; kill $relay");
    ASSERT_EQ(run.result.status, 0) << run.result.output;
    // The interrupted connect must leave no trace: the result is that of an ordinary mount, with
    // the given options unchanged and the address added.
    EXPECT_EQ(lines(run.tmp("result")).at(0),
              "rc=0 error=Unable to prepare the mount extra=mountport=3049,port=2049,addr=10.77.0.1")
        << run.tmp("result") << run.result.output;
    // The 17 characters are "MNT ", the 12 of the directory and the space after it, so a longer
    // path would not match. They are taken from the start of the log, so this has to be the first
    // call the server saw.
    EXPECT_EQ(run.tmp("lab/mountd.log").substr(0, 17), "MNT /export/dist ") << run.tmp("lab/mountd.log");
}

TEST(NetLab, MountCallsComeFromAReservedPortWithUnixCredentials) {
    // One mount that the server refuses and one over UDP that it grants, so the port and the
    // credentials are checked for both. The log is printed between them and so holds the refusal.
    LAB(run, "",
        "ip addr add 10.77.0.5/24 dev eth0; ip link set eth0 up; " + driver() +
            " nfsmount 10.77.0.1:/denied; cat /dev/tty3; " + driver() +
            " nfsmount 10.77.0.1:/export/dist udp");
    ASSERT_EQ(run.result.status, 0) << run.result.output;
    std::vector<std::string> calls = lines(run.tmp("lab/mountd.log"));
    // One MNT call for each mount: a repeated call would make a third line. Fatal, since calls[0]
    // is read below.
    ASSERT_EQ(calls.size(), 2u) << run.tmp("lab/mountd.log");
    for (const std::string &call : calls) {
        // The number starts 10 characters further on, the length of "from-port=", and atoi stops
        // at the space behind it. Ports below 1024 can be bound only with privilege, which is why
        // a server may insist on them.
        size_t at = call.find("from-port=");
        ASSERT_NE(at, std::string::npos) << call;
        EXPECT_LT(std::atoi(call.c_str() + at + 10), 1024) << call;
        // The call carries the numeric user and the machine's name, here root and the host name of
        // the private root.
        EXPECT_TRUE(contains(call, " auth=unix uid=0 machine=privroot")) << call;
    }
    // The log keeps the order of the calls, so the refused directory comes first.
    EXPECT_TRUE(contains(calls[0], "MNT /denied ")) << calls[0];
    // The server's refusal is logged in its own words.
    EXPECT_TRUE(contains(run.result.output,
                         std::string("* mount: 10.77.0.1:/denied failed, reason given by server: ") +
                             std::strerror(EACCES)))
        << run.result.output;
}

TEST(NetLab, TheNfsMountReachesTheKernelWhichHasNoNfsHere) {
    // Asked before the sandbox is started, since this test goes as far as the real mount call. An
    // empty text means that it can run; any other text is the reason for skipping.
    std::string unsafe = nettest::nfsMountCallUnsafe();
    if (!unsafe.empty())
        GTEST_SKIP() << unsafe;
    // Unlike the nfsmount command, this one goes through mountDevice and thus on to mount(2). The
    // log is printed afterwards for the two checks of its messages.
    LAB(run, "",
        "ip addr add 10.77.0.5/24 dev eth0; ip link set eth0 up; " + driver() +
            " --out /tmp/result mount 10.77.0.1:/export/dist /tmp/image; cat /dev/tty3");
    ASSERT_EQ(run.result.status, 0) << run.result.output;
    // The NFS socket is closed once mount(2) has returned.
    EXPECT_EQ(run.tmp("result"), "rc=1 sockets=0\n");
    // ENODEV is what mount(2) gives for a file system type that the kernel does not have. It shows
    // that everything before the kernel succeeded: the server had granted the directory.
    EXPECT_TRUE(contains(run.result.output, std::string("mount failed: ") + std::strerror(ENODEV)))
        << run.result.output;
    // The pattern ends after "0x", so the value of the last argument is not compared.
    EXPECT_TRUE(contains(run.result.output, "* calling mount(10.77.0.1:/export/dist, /tmp/image, "
                                            "nfs, 3236757505, 0x"))
        << run.result.output;
}

TEST(NetLab, TheHostsFileAndTheHostNameOfThePrivateRoot) {
    // The domain is lab.test in all three. A host inside it also gets its short name, a host of
    // another domain does not, and a name that is nothing but the domain must not produce an empty
    // alias.
    struct Case {
        const char *host;
        const char *line;
        const char *hostname;
    } cases[] = {
        {"client.lab.test", "10.77.0.5\t\tclient.lab.test client\n", "client.lab.test"},
        {"box.elsewhere.test", "10.77.0.5\t\tbox.elsewhere.test\n", "box.elsewhere.test"},
        {".lab.test", "10.77.0.5\t\t.lab.test\n", ".lab.test"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host);
        // Writes into /etc itself, which belongs to the private root. The hosts file is copied to
        // /tmp because that is where the test can read it after the run.
        LAB(run, "--no-dnsmasq --no-rpcbind --no-mountd",
            driver() + " write /etc if.device=eth0 if.ip=10.77.0.5 net.host=" + c.host +
                " net.domain=lab.test net.configured=6; cp /etc/hosts /tmp/hosts; hostname");
        ASSERT_EQ(run.result.status, 0) << run.result.output;
        EXPECT_EQ(run.tmp("hosts"),
                  std::string("127.0.0.1\t\tlocalhost localhost.localdomain\n") + c.line);
        // The driver's own line with rc and hostname comes first in the output, so the answer of
        // the hostname command is the last line. It is the kernel's name, not something read from
        // a file.
        EXPECT_EQ(lines(run.result.output).back(), c.hostname) << run.result.output;
    }
}

TEST(NetLab, TheInterfaceAndRoutesOfAStaticAddress) {
    // Three calls in turn: an address with a default route, another address on the same interface
    // without a gateway, and a device that does not exist. The state is printed after the second,
    // so it shows what the change left behind.
    LAB(run, "--no-dnsmasq --no-rpcbind --no-mountd",
        driver() + " configure if.device=eth0 if.ip=10.77.0.5 if.netmask=255.255.255.0 "
                   "if.broadcast=10.77.0.255 if.network=10.77.0.0 net.gateway=10.77.0.1 "
                   "net.valid=1 > /tmp/first; " +
            driver() + " configure if.device=eth0 if.ip=10.77.0.6 if.netmask=255.255.255.0 "
                       "if.broadcast=10.77.0.255 if.network=10.77.0.0 > /tmp/second; "
                       "ip -4 -o addr show eth0; ip route; " +
            driver() + " configure if.device=eth9 if.ip=10.77.0.6");
    // Zero although the last call fails: the driver reports that failure as rc=1 in its text, not
    // through its status.
    ASSERT_EQ(run.result.status, 0) << run.result.output;
    // Both bits are clear, so the interface and the default route were accepted.
    EXPECT_EQ(lines(run.tmp("first")).at(0), "rc=0");
    EXPECT_EQ(lines(run.tmp("second")).at(0), "rc=0") << "configured again";
    // The new address has to be there, and the route to its own network with it, which the kernel
    // adds when the interface comes up.
    EXPECT_TRUE(contains(run.result.output, "inet 10.77.0.6/24 brd 10.77.0.255")) << run.result.output;
    EXPECT_TRUE(contains(run.result.output, "10.77.0.0/24 dev eth0")) << run.result.output;
    // Taken down and up again, the interface lost the old default route.
    EXPECT_FALSE(contains(run.result.output, "default via")) << run.result.output;
    // Bit 0 alone is set: the interface failed, while the route had no gateway to set. The message
    // names the first request that the unknown device refuses.
    EXPECT_TRUE(contains(run.result.output, "Error: SIOCGIFFLAGS: No such device\nrc=1"))
        << run.result.output;
}

TEST(LeaseRenewal, ALeaseThatRunsOutSignalsTheInstallerButNoOtherProcess) {
    // Needs neither root nor the lab, since the renewal child has no socket and never reaches a
    // server.
    TempDir dir;
    // With --test the log is written as debug.log in the current directory, so the run first
    // changes to a directory of its own. The lease of one second keeps the test short.
    std::string here = "cd " + shellQuote(dir.path()) + " && " + driver() + " --test lease 1";
    qntest::CommandResult r = qntest::runCommand(here);
    // The child ends itself with status 1 and is not killed by a signal; the signal goes to the
    // parent, which has a handler and lives to report it.
    EXPECT_EQ(r.output, "child ended exit 1, parent signalled\n");
    // Read before the second run, which works in the same directory. The whole file is compared,
    // so the message has to be the only one.
    EXPECT_EQ(readFile(dir / "debug.log"), "* DHCP FAILED TO RENEW LEASE -- KILLING INSTALL\n");
    // The same lease, but now the parent that the child was given is dead and the driver has
    // adopted the child. The child still has to end, and the process that inherited it must not be
    // signalled in the installer's place.
    r = qntest::runCommand(here + " orphan");
    EXPECT_EQ(r.output, "orphan ended, adopter not signalled\n");
}

}  // namespace
