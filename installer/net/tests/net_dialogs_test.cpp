// The network dialogs as the user sees them, through tmux, in test mode (no
// ioctl, no file, no packet): the card found by the PCI probe, the boot
// protocol menu, the static dialog and what it proposes, the names dialog,
// the kickstart "network" command with its complaints, the questions for
// the installed system, and the window of a socket that cannot be made.
#include "testsupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using qntest::readFile;
using qntest::shellQuote;
using qntest::TempDir;
using qntest::TmuxSession;
using qntest::writeFile;

namespace {

// Used for both kinds of session: those that Dialogs starts and the private-root one, which makes
// its TmuxSession itself.
const std::vector<std::string> environment = {"LANG", "LC_ALL", "LINGUAS", "DEBUG", "TERM=screen"};

// A 3c59x card on the PCI bus, for the probe to find.
const char *const pciCard =
    "0040\t10b79050\ta\te401\t0\t0\t0\t0\t0\t0\t0\t80\t0\t0\t0\t0\t0\t0\t0\t3c59x\n";

// net-driver in test mode on a screen of its own, in a fresh directory with
// a probe root whose PCI bus holds a network card (unless told otherwise)
// and, when given, a kickstart file.
class Dialogs {
public:
    // The probe root and the kickstart file must be complete before the session starts, because
    // the program may read them at once. An empty kickstart text means that no --kickstart option
    // is passed.
    Dialogs(const std::string &arguments, const std::string &kickstart = "", bool card = true) {
        // The paths are relative to the session's working directory, dir_, which is where result()
        // and log() look for the files.
        std::string options = " --test --out out --probe-root probe";
        qntest::runCommand("mkdir -p " + shellQuote(dir_ / "probe/proc/bus/pci"));
        // Without a card the device list still exists but is empty, so the probe finds a bus with
        // nothing on it.
        writeFile(dir_ / "probe/proc/bus/pci/devices", card ? pciCard : "");
        if (!kickstart.empty()) {
            writeFile(dir_ / "ks.cfg", kickstart);
            options += " --kickstart ks.cfg";
        }
        screen_.reset(new TmuxSession(
            {shellQuote(qntest::toolPath("net-driver")) + options + " " + arguments, dir_.path(),
             environment}));
    }
    TmuxSession &screen() { return *screen_; }
    // Complete only once the program has ended: call finish() first, as the tests do.
    std::string result() const { return readFile(dir_ / "out"); }
    std::string log() const { return readFile(dir_ / "debug.log"); }

    // The PCI card: its module's Running window (Succeed) and, unless a
    // kickstart file is read, the "Probe" window.
    void acceptCard(bool probeWindow = true) {
        // A failed ASSERT in a helper returns from the helper alone; the calling test goes on with
        // its next step.
        ASSERT_TRUE(screen_->waitFor("/bin/insmod /bin/insmod /modules/3c59x.o"))
            << screen_->lastScreen();
        screen_->keys({"Tab", "Enter"});
        // With a kickstart file the "Probe" window does not come, and waiting for it would fail
        // the test.
        if (!probeWindow)
            return;
        ASSERT_TRUE(screen_->waitFor("A 3com 3c59x (Vortex) card has been found on your system."))
            << screen_->lastScreen();
        screen_->keys({"Enter"});
    }
    // Picks a row (0 static, 1 BOOTP, 2 DHCP) of the boot protocol menu.
    void chooseProtocol(int row) {
        ASSERT_TRUE(screen_->waitFor("How should the IP information be set? If your system "
                                     "administrator gave you an IP address, choose static IP."))
            << screen_->lastScreen();
        // The current protocol is preselected: start from the top.
        std::vector<std::string> keys = {"Up", "Up"};
        // Two Ups reach the first of the three rows from wherever the selection stood. Row 2 thus
        // sends Up, Up, Down, Down, Enter and picks DHCP, whatever an earlier round chose.
        keys.insert(keys.end(), size_t(row), "Down");
        keys.push_back("Enter");
        screen_->keys(keys);
    }
    int finish() { return screen_->waitExit(); }

private:
    // Declared before screen_, so it is destroyed after it: the session is gone before its
    // directory is.
    TempDir dir_;
    std::unique_ptr<TmuxSession> screen_;
};

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// compare stops at the end of a text shorter than the prefix, so an empty result gives false, not
// an exception.
bool startsWith(const std::string &text, const std::string &prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Walks the whole manual path: card, protocol menu, addresses, names. Each wait for a proposed
// value also makes sure that the program has handled the last Tab before more keys are sent.
TEST(NetDialogs, TheStaticDialogProposesNetmaskGatewayAndNameServer) {
    QN_REQUIRE_TMUX();
    Dialogs d("bringup");
    TmuxSession &s = d.screen();
    d.acceptCard();
    d.chooseProtocol(0);
    ASSERT_TRUE(s.waitFor("Configure TCP/IP")) << s.lastScreen();
    EXPECT_TRUE(s.waitFor("Please enter the IP configuration for this machine. Each item should "
                          "be entered as an IP address in dotted-decimal notation (for example, "
                          "1.2.3.4)."));
    s.type("192.168.1.5");
    s.keys({"Tab"});
    EXPECT_TRUE(s.waitFor("Netmask: 255.255.255.0")) << s.lastScreen();
    s.keys({"Tab"});
    EXPECT_TRUE(s.waitFor("Default gateway (IP): 192.168.1.254")) << s.lastScreen();
    EXPECT_TRUE(s.waitFor("Primary nameserver: 192.168.1.1")) << s.lastScreen();
    // From the gateway, the Tabs pass the name server and stop at "Ok", so both proposals are
    // taken unchanged.
    s.keys({"Tab", "Tab", "Enter"});

    ASSERT_TRUE(s.waitFor("Configure Network")) << s.lastScreen();
    EXPECT_TRUE(s.waitFor("Please enter your domain name and host name."));
    s.type("lab.test");
    s.keys({"Tab"});
    EXPECT_TRUE(s.waitFor("Host name: .lab.test")) << s.lastScreen();
    // The proposed host name is a dot and the domain. Home puts the cursor before the dot, so
    // typing "client" makes client.lab.test.
    s.keys({"Home"});
    s.type("client");
    // On to the second name server; the first came from the dialog before. The two Tabs after the
    // address pass the empty third entry and reach "Ok".
    s.keys({"Tab"});
    s.type("10.0.0.2");
    s.keys({"Tab", "Tab", "Enter"});
    ASSERT_EQ(d.finish(), 0) << s.lastScreen();
    EXPECT_EQ(d.result(),
              "rc=0\ninterface device=eth0 valid=0x3f configured=0x13 proto=1 ip=192.168.1.5 "
              "netmask=255.255.255.0 broadcast=192.168.1.255 network=192.168.1.0 next=0.0.0.0 "
              "bootfile= ptp=0 up=0\nnetwork valid=0xf configured=0xf host=client.lab.test "
              "domain=lab.test gateway=192.168.1.254 ns=192.168.1.1,10.0.0.2 count=2\n");
    // Test mode sets no interface, so the log is where the addresses meant for eth0 and the
    // loopback can be checked.
    std::string log = d.log();
    EXPECT_TRUE(contains(log, "* configuring eth0 ip: 192.168.1.5 nm: 255.255.255.0 nw: "
                              "192.168.1.0 bc: 192.168.1.255\n"))
        << log;
    EXPECT_TRUE(contains(log, "* reverse name lookup failed\n")) << log;
    EXPECT_TRUE(contains(log, "* configuring lo ip: 127.0.0.1 nm: 255.0.0.0 nw: 127.0.0.0 bc: "
                              "127.255.255.255\n"))
        << log;
}

// "askstatic" opens the dialog directly, without a card, which is why the device stays empty in
// the result.
TEST(NetDialogs, MissingFieldsAskAgainAndAHostNetmaskMakesAPointToPointLink) {
    QN_REQUIRE_TMUX();
    Dialogs d("askstatic");
    TmuxSession &s = d.screen();
    const std::vector<std::string> clear(16, "BSpace");
    ASSERT_TRUE(s.waitFor("Configure TCP/IP")) << s.lastScreen();
    s.type("10.1.2.3");
    s.keys({"Tab"});
    EXPECT_TRUE(s.waitFor("Netmask: 255.0.0.0")) << s.lastScreen();
    s.keys(clear);
    // The field accepts the word; it is refused only when "Ok" is pressed, three Tabs further on.
    s.type("nonsense");
    s.keys({"Tab", "Tab", "Tab", "Enter"});
    ASSERT_TRUE(s.waitFor("You must enter both a valid IP address and a netmask."))
        << s.lastScreen();
    EXPECT_TRUE(s.waitFor("Missing Information"));
    EXPECT_TRUE(s.waitFor("Retry"));
    s.keys({"Enter"});
    // Asked again, with the good address kept.
    ASSERT_TRUE(s.waitFor("IP address: 10.1.2.3")) << s.lastScreen();
    s.keys({"Tab"});
    EXPECT_TRUE(s.waitFor("Netmask: 255.0.0.0")) << s.lastScreen();
    s.keys(clear);
    s.type("255.255.255.255");
    s.keys({"Tab"});
    EXPECT_TRUE(s.waitFor("Default gateway (IP): 10.1.2.2")) << s.lastScreen();
    EXPECT_TRUE(s.waitFor("Primary nameserver: 10.1.2.4")) << s.lastScreen();
    s.keys({"Tab", "Tab", "Enter"});
    ASSERT_EQ(d.finish(), 0) << s.lastScreen();
    // A point-to-point link's network is its gateway.
    EXPECT_EQ(d.result(),
              "rc=0\ninterface device= valid=0xf configured=0x3 proto=1 ip=10.1.2.3 "
              "netmask=255.255.255.255 broadcast=10.1.2.3 network=10.1.2.2 next=0.0.0.0 "
              "bootfile= ptp=1 up=0\nnetwork valid=0x9 configured=0x9 host= domain= "
              "gateway=10.1.2.2 ns=10.1.2.4 count=1\n");
    EXPECT_TRUE(contains(d.log(), "* configuring point to point device\n")) << d.log();
}

// Each request fails at once in test mode and comes back to the menu, so one session can try both
// protocols. Static comes last because its dialog can be left without a request.
TEST(NetDialogs, BootRequestsInTestModeReturnToTheMenuWithTheirNoReplyText) {
    QN_REQUIRE_TMUX();
    Dialogs d("bringup");
    TmuxSession &s = d.screen();
    d.acceptCard();
    struct Step {
        int row;
        const char *noReply;
    } steps[] = {{2, "No DHCP reply received"}, {1, "No BOOTP reply received"}};
    // The window must name the protocol just picked, DHCP first and then BOOTP, so a text left
    // from the round before would not pass.
    for (const Step &step : steps) {
        d.chooseProtocol(step.row);
        ASSERT_TRUE(s.waitFor(step.noReply)) << s.lastScreen();
        EXPECT_TRUE(s.waitFor("Error"));
        s.keys({"Enter"});
    }
    // Back from the menu leaves with -1; the card stays chosen.
    d.chooseProtocol(0);
    ASSERT_TRUE(s.waitFor("Configure TCP/IP")) << s.lastScreen();
    // Netmask, gateway, name server, "Ok", "Back": the fifth Tab from the address field reaches
    // the button that returns to the menu.
    s.keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Enter"});
    ASSERT_TRUE(s.waitFor("Boot Protocol")) << s.lastScreen();
    s.keys({"Tab", "Tab", "Enter"});
    ASSERT_EQ(d.finish(), 0) << s.lastScreen();
    // proto=1 shows that the last choice is stored although its dialog was left. The comparison
    // ends there because only the return value and the start of the interface record matter here.
    EXPECT_TRUE(startsWith(d.result(),
                           "rc=-1\ninterface device=eth0 valid=0x30 configured=0x10 proto=1 "))
        << d.result();
}

// The if. arguments fill the interface record before the dialog opens. No name server is given,
// and that is what disables the entries for further ones.
TEST(NetDialogs, TheNamesDialogWithoutANameServerOffersNoFurtherOnes) {
    QN_REQUIRE_TMUX();
    Dialogs d("askhost if.proto=1 if.valid=0x10");
    TmuxSession &s = d.screen();
    ASSERT_TRUE(s.waitFor("Configure Network")) << s.lastScreen();
    s.type("lab.test");
    s.keys({"Tab"});
    EXPECT_TRUE(s.waitFor("Host name: .lab.test")) << s.lastScreen();
    // From the host name, Tab skips the two disabled entries to "Ok".
    s.keys({"Tab", "Enter"});
    ASSERT_EQ(d.finish(), 0) << s.lastScreen();
    // The untouched proposal is stored as it stands, leading dot included. The interface record
    // comes back as it was passed in.
    EXPECT_EQ(d.result(),
              "rc=0\ninterface device= valid=0x10 configured=0x0 proto=1 ip=0.0.0.0 "
              "netmask=0.0.0.0 broadcast=0.0.0.0 network=0.0.0.0 next=0.0.0.0 bootfile= ptp=0 "
              "up=0\nnetwork valid=0x6 configured=0x6 host=.lab.test domain=lab.test "
              "gateway=0.0.0.0 ns= count=0\n");
}

// Names longer than their fields scroll and are kept whole.
TEST(NetDialogs, NamesLongerThanTheirFieldsAreKeptWhole) {
    QN_REQUIRE_TMUX();
    Dialogs d("askhost if.proto=1 if.valid=0x10");
    TmuxSession &s = d.screen();
    ASSERT_TRUE(s.waitFor("Configure Network")) << s.lastScreen();
    // The domain has 35 characters, so the proposed host name has 36 and the final one 40. The
    // result file is checked, not the screen, since a field shows only a part of such a name.
    s.type("averyveryverylongdomain.example.com");
    s.keys({"Tab", "Home"});  // the host name entry holds "." and the domain
    s.type("host");
    s.keys({"Tab", "Enter"});
    ASSERT_EQ(d.finish(), 0) << s.lastScreen();
    // The spaces around both names are part of the search: a name cut short or with something
    // added would not match.
    EXPECT_NE(d.result().find(" host=host.averyveryverylongdomain.example.com "
                              "domain=averyveryverylongdomain.example.com "),
              std::string::npos)
        << d.result();
}

// Runs one kickstart line per case and follows the windows it causes. A failed request or an
// incomplete static command leads to the dialogs a user without a kickstart file would see, and
// the case then backs out of them.
TEST(NetDialogs, KickstartNetworkCommands) {
    QN_REQUIRE_TMUX();
    // From the list, Tab goes to "Ok" and then to "Back".
    const std::vector<std::string> backFromTheMenu = {"Tab", "Tab", "Enter"};
    const std::vector<std::string> backFromTheStaticDialog = {"Tab", "Tab", "Tab", "Tab", "Tab",
                                                              "Enter"};
    struct Case {
        const char *command;
        std::vector<const char *> parsing;  // windows while the command is read
        std::vector<const char *> later;    // windows once the card is there
        const char *last;                   // the window left with `leave`
        std::vector<std::string> leave;
        bool backToTheMenu;                 // then Back from the protocol menu
        // Compared as a prefix: the cases that end with -1 stop after the protocol, the complete
        // static command spells out both records.
        const char *records;                // the start of the result
    } cases[] = {
        {"network", {}, {"No BOOTP reply received"}, "Boot Protocol", backFromTheMenu, false,
         "rc=-1\ninterface device=eth0 valid=0x30 configured=0x10 proto=2 "},
        {"network --bootproto DHCP", {}, {"No DHCP reply received"}, "Boot Protocol",
         backFromTheMenu, false, "rc=-1\ninterface device=eth0 valid=0x30 configured=0x10 proto=3 "},
        {"network --bootproto static", {"kickstart network command is missing ip address"}, {},
         "Configure TCP/IP", backFromTheStaticDialog, true,
         "rc=-1\ninterface device=eth0 valid=0x30 configured=0x10 proto=1 "},
        {"network --bootproto static --ip 10.1.2.300 --gateway 10.1.0.1",
         {"bad ip number in network command: 10.1.2.300",
          "kickstart network command is missing ip address"},
         {}, "Configure TCP/IP", backFromTheStaticDialog, true,
         "rc=-1\ninterface device=eth0 valid=0x30 configured=0x10 proto=1 "},
        {"network --bootproto dhcp --bogus",
         {"bad argument to kickstart network command --bogus: unknown option"},
         {"No DHCP reply received"}, "Boot Protocol", backFromTheMenu, false,
         "rc=-1\ninterface device=eth0 valid=0x30 configured=0x10 proto=3 "},
        // A whole static command leaves only the names to ask for; a fourth
        // name server is not kept, a bad one not counted.
        {"network --bootproto static --ip 10.1.2.3 --nameserver 10.0.0.1 --nameserver 10.0.0.2 "
         "--nameserver 10.0.0.3 --nameserver 10.0.0.4 --nameserver bad",
         {"bad ip number in network command: bad"},
         {"I cannot automatically determine the hostname. Press <Enter> to enter hostname "
          "information."},
         "Configure Network", {"Tab", "Tab", "Tab", "Tab", "Enter"}, false,
         "rc=0\ninterface device=eth0 valid=0x3f configured=0x11 proto=1 ip=10.1.2.3 "
         "netmask=255.0.0.0 broadcast=10.255.255.255 network=10.0.0.0 next=0.0.0.0 bootfile= "
         "ptp=0 up=0\nnetwork valid=0xe configured=0xe host= domain= gateway=0.0.0.0 "
         "ns=10.0.0.1,10.0.0.2,10.0.0.3 count=3\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        // Each case gets a fresh directory and session, so no log, result or chosen protocol
        // carries over to the next one.
        Dialogs d("bringup", std::string(c.command) + "\n");
        TmuxSession &s = d.screen();
        // These complaints come before the card is looked for, and each holds the program until
        // Enter; the module window appears only after the last of them.
        for (const char *window : c.parsing) {
            ASSERT_TRUE(s.waitFor(window)) << s.lastScreen();
            s.keys({"Enter"});
        }
        d.acceptCard(false);
        for (const char *window : c.later) {
            ASSERT_TRUE(s.waitFor(window)) << s.lastScreen();
            s.keys({"Enter"});
        }
        ASSERT_TRUE(s.waitFor(c.last)) << s.lastScreen();
        s.keys(c.leave);
        // "Back" in the static dialog returns to the protocol menu, not to the caller, so these
        // cases need a second "Back".
        if (c.backToTheMenu) {
            ASSERT_TRUE(s.waitFor("How should the IP information be set?")) << s.lastScreen();
            s.keys(backFromTheMenu);
        }
        // The exit status is 0 even where the records begin with rc=-1: the result of the call
        // under test is in the file, not in the status.
        ASSERT_EQ(d.finish(), 0) << s.lastScreen();
        EXPECT_TRUE(startsWith(d.result(), c.records)) << d.result();
        // The command's argument count is logged, a sign that the line was read from the kickstart
        // file in this case too.
        EXPECT_TRUE(contains(d.log(), "* got ")) << d.log();
    }
}

// The empty device list makes the probe fail. The kickstart command cannot replace a card, so the
// program has to ask, and acceptCard is not used as no module is loaded.
TEST(NetDialogs, AKickstartWithoutACardSaysSoAndOffersTheDriverMenu) {
    QN_REQUIRE_TMUX();
    Dialogs d("bringup", "network --bootproto dhcp\n", false);
    TmuxSession &s = d.screen();
    ASSERT_TRUE(s.waitFor("The Ethernet probe failed to find a card on your system. Press "
                          "<Enter> to manually configure one."))
        << s.lastScreen();
    EXPECT_TRUE(s.waitFor("Ethernet Probe"));
    s.keys({"Enter"});
    ASSERT_TRUE(s.waitFor("Which driver should I try?")) << s.lastScreen();
    s.keys({"Tab", "Tab", "Enter"});  // Back
    ASSERT_EQ(d.finish(), 0) << s.lastScreen();
    EXPECT_TRUE(startsWith(d.result(), "rc=-1\n")) << d.result();
    // The command word counts as an argument: "network --bootproto dhcp" makes three. The command
    // is parsed although no card is found later.
    EXPECT_TRUE(contains(d.log(), "* got 3 args\n* rc is b arg is dhcp\n")) << d.log();
}

// Three separate sessions: no networking wanted, an existing configuration kept, and one made
// anew. The question depends on the records passed in: empty ones ask whether to configure at all,
// filled ones what to do with them.
TEST(NetDialogs, TheInstalledSystemsNetworkIsAskedFor) {
    QN_REQUIRE_TMUX();
    {
        Dialogs d("installed");
        TmuxSession &s = d.screen();
        ASSERT_TRUE(s.waitFor("Do you want to configure LAN (not dialup) networking for your "
                              "installed system?"))
            << s.lastScreen();
        s.keys({"Tab", "Enter"});  // No
        // Declining is a success: the call gives 0 and both records stay empty.
        ASSERT_EQ(d.finish(), 0) << s.lastScreen();
        EXPECT_TRUE(startsWith(d.result(), "rc=0\ninterface device= valid=0x0 configured=0x0 "))
            << d.result();
    }
    {
        // The names given here must come out unchanged, which shows that keeping the configuration
        // rewrites nothing.
        Dialogs d("installed if.device=eth0 if.proto=3 if.valid=0x30 if.bootfile=/ks "
                  "net.host=client net.valid=2");
        TmuxSession &s = d.screen();
        ASSERT_TRUE(s.waitFor("LAN networking has already been configured. Do you want to:"))
            << s.lastScreen();
        EXPECT_TRUE(s.waitFor("Don't set up networking"));
        // Keeping is the preselected row, so Enter alone takes it.
        s.keys({"Enter"});  // keep
        ASSERT_EQ(d.finish(), 0) << s.lastScreen();
        EXPECT_EQ(d.result(),
                  "rc=0\ninterface device=eth0 valid=0x30 configured=0x0 proto=3 ip=0.0.0.0 "
                  "netmask=0.0.0.0 broadcast=0.0.0.0 network=0.0.0.0 next=0.0.0.0 bootfile=/ks "
                  "ptp=0 up=0\nnetwork valid=0x2 configured=0x0 host=client domain= "
                  "gateway=0.0.0.0 ns= count=0\n");
    }
    {
        // Reconfigured for the installed system: nothing is asked of a server.
        Dialogs d("installed if.device=eth0 if.proto=1 if.valid=0x30");
        TmuxSession &s = d.screen();
        ASSERT_TRUE(s.waitFor("Reconfigure network now")) << s.lastScreen();
        // One row below keeping. The card and protocol steps then run as in "bringup", replacing
        // the proto=1 passed in.
        s.keys({"Down", "Enter"});
        d.acceptCard();
        d.chooseProtocol(2);
        // With DHCP chosen, the program ends without the "No DHCP reply received" window that
        // "bringup" shows at this point.
        ASSERT_EQ(d.finish(), 0) << s.lastScreen();
        EXPECT_TRUE(startsWith(d.result(),
                               "rc=0\ninterface device=eth0 valid=0x30 configured=0x10 proto=3 "))
            << d.result();
        EXPECT_TRUE(contains(d.log(), "* configuring lo ip: 127.0.0.1")) << d.log();
        // Only the loopback is set up now; the card's settings are recorded for the installed
        // system and not applied to the running one.
        EXPECT_FALSE(contains(d.log(), "configuring eth0")) << d.log();
    }
}

// Outside test mode (in a private root: the log goes to its own console).
TEST(NetDialogs, ASocketThatCannotBeMadeIsShownAndTheInterfaceCountsAsThere) {
    QN_REQUIRE_ROOT();
    QN_REQUIRE_TMUX();
    TempDir state;
    // A trial run of "true" finds out whether a private root can be made here. Status 77 says it
    // cannot, and the test is then skipped, not failed.
    if (qntest::inPrivateRoot(state, "true").status == 77)
        GTEST_SKIP() << "no private root here";
    // Dialogs does not fit here because it always passes --test. The driver writes to /tmp/out
    // inside the private root, which is tmp/out under the state directory outside it.
    TmuxSession s({shellQuote(qntest::toolPath("privroot")) + " --state " +
                       shellQuote(state.path()) + " -- " +
                       shellQuote(qntest::toolPath("net-driver")) +
                       " --out /tmp/out --no-free-descriptors exists eth7",
                   state.path(), environment});
    // With no descriptor free, socket() fails with EMFILE, and the window shows the system's text
    // for that error.
    ASSERT_TRUE(s.waitFor("socket: Too many open files")) << s.lastScreen();
    EXPECT_TRUE(s.waitFor("Error"));
    // The window holds the driver until it is dismissed; the answer is written after that.
    s.keys({"Enter"});
    ASSERT_EQ(s.waitExit(), 0) << s.lastScreen();
    // A failed check is not taken as proof of absence: without a socket the interface cannot be
    // asked about, and eth7 is reported as there.
    EXPECT_EQ(readFile(state / "tmp/out"), "exists\n");
}

}  // namespace
