// The program `install` end to end: options, roles by name, the program
// runner, the step loop in test mode through tmux, and a real-mode run in a
// private root that hands over to a stand-in second stage.
#include "installer_testing.h"
#include "loopdisks.h"
#include "servers/serverprocess.h"
#include "testsupport.h"
#include "urlroad.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using installertest::installProgram;
using installertest::sampleData;
using qntest::readFile;
using qntest::shellQuote;
using qntest::inPrivateRoot;
using qntest::TempDir;
using qntest::TmuxSession;

namespace {

std::string driverProgram() { return qntest::toolPath("runner-driver"); }

// A working directory holding the sample data, as test mode expects it.
void prepareTestDirectory(const TempDir &dir) {
    for (const char *name : {"install1.tr", "keymaps.gz", "fonts.cgz"})
        ASSERT_EQ(qntest::runCommand("cp " + shellQuote(sampleData(name)) + " " +
                                     shellQuote(dir.path()))
                      .status,
                  0);
}

const std::vector<std::string> englishEnvironment = {"LANG", "LC_ALL", "LINGUAS", "DEBUG",
                                                     "TERM=screen"};

// A probe root in the test directory whose PCI bus holds a network card, so
// that test mode's network step has a card to "load".
const char *const networkCardProbe = " --probe-root probe";
void addNetworkCard(const TempDir &dir) {
    qntest::runCommand("mkdir -p " + shellQuote(dir / "probe/proc/bus/pci"));
    qntest::writeFile(dir / "probe/proc/bus/pci/devices",
                      "0040\t10b79050\ta\te401\t0\t0\t0\t0\t0\t0\t0\t80\t0\t0\t0\t0\t0\t0\t0\t3c59x\n");
}

// A distribution tree for the tests' scripted FTP server; test mode opens
// its second-stage image and reads nothing of it.
void addTree(const TempDir &dir) {
    qntest::runCommand("mkdir -p " + shellQuote(dir / "tree/dist/Quenrith/base") + " && echo image > " +
                       shellQuote(dir / "tree/dist/Quenrith/base/stage2.img"));
}

// The network card's module shown and "loaded" in test mode.
void acceptNetworkCard(TmuxSession &screen) {
    ASSERT_TRUE(screen.waitFor("/bin/insmod /bin/insmod /modules/3c59x.o")) << screen.lastScreen();
    screen.keys({"Tab", "Enter"});  // Succeed
}

TEST(InstallOptions, BadOptionsAndKickstartValuesEndWithTheirMessageAndStatusOne) {
    struct Case {
        std::vector<std::string> args;
        std::string output;
    } cases[] = {
        {{"--bogus"}, "bad option --bogus: unknown option\n"},
        {{"--test", "--kickstart"}, "bad option --kickstart: missing argument\n"},
        {{"--ks"}, "bad option --ks: missing argument\n"},
        {{"--test", "extra"}, "unexpected argument: extra\n"},
        {{"--expert", "one", "two"}, "unexpected argument: one\n"},
        {{"--kickstart", "cdrom"}, "unknown kickstart option cdrom\n"},
        {{"--ks", "floppy.cfg"}, "unknown kickstart option floppy.cfg\n"},
    };
    TempDir dir;
    for (const Case &c : cases) {
        std::string line = "cd " + shellQuote(dir.path()) + " && " + shellQuote(installProgram());
        for (const std::string &a : c.args)
            line += " " + shellQuote(a);
        qntest::CommandResult r = qntest::runCommand(line + " </dev/null");
        EXPECT_EQ(r.status, 1) << line;
        EXPECT_EQ(r.output, c.output) << line;
    }
    // Option errors come before the log: nothing was written.
    EXPECT_FALSE(qntest::fileExists(dir / "debug.log"));
}

// An option given twice keeps its later value, and the earlier one is freed
// (the sanitizer build's leak check would otherwise fail the run).
TEST(InstallOptions, AnOptionGivenTwiceKeepsItsLastValue) {
    TempDir dir;
    std::string install = "cd " + shellQuote(dir.path()) + " && " + shellQuote(installProgram());
    qntest::CommandResult r =
        qntest::runCommand(install + " --ks floppy --kickstart cdrom --ks bootp --ks cdrom </dev/null");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "unknown kickstart option cdrom\n");
    qntest::writeFile(dir / "input", "not a terminal\n");
    r = qntest::runCommand(install + " --test --ks floppy --ks bootp --probe-root a --probe-root b "
                                     "--kickstart one.cfg < input");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(readFile(dir / "debug.log"), "* stdin isn't a character device!!! ack!\n");
}

TEST(InstallOptions, StandardInputMustBeACharacterDevice) {
    TempDir dir;
    qntest::writeFile(dir / "input", "not a terminal\n");
    // In test mode any kickstart value is a path, so "cdrom" is accepted here.
    qntest::CommandResult r = qntest::runCommand(
        "cd " + shellQuote(dir.path()) + " && " + shellQuote(installProgram()) +
        " --test --kickstart cdrom < input");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(readFile(dir / "debug.log"), "* stdin isn't a character device!!! ack!\n");
}

TEST(InstallOptions, WithoutATerminalTheScreenFailsOnceAndTheRunEnds) {
    // /dev/null is a character device, so the screen is where this run fails;
    // setsid takes away any terminal that newt could fall back on. The
    // timeout only stops a run that would otherwise never end.
    TempDir dir;
    prepareTestDirectory(dir);
    qntest::CommandResult r = qntest::runCommand(
        "cd " + shellQuote(dir.path()) + " && (timeout 120 setsid -w env TERM=screen " +
        shellQuote(installProgram()) + " --test </dev/null >screen 2>errors)");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(readFile(dir / "errors").find("Failed to open terminal."), std::string::npos);
    EXPECT_EQ(readFile(dir / "screen"), "");
    std::string log = readFile(dir / "debug.log");
    EXPECT_NE(log.find("* cannot open the text screen\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("keymap"), std::string::npos) << log;
    EXPECT_LT(log.size(), 400u) << log;
}

// Standard descriptors closed at the start: the log (debug.log here) never
// takes their place. A closed standard input cannot be examined and ends the
// run as such, not as the log file it would have become.
TEST(InstallOptions, AClosedStandardInputIsOneThatCannotBeExamined) {
    TempDir dir;
    qntest::CommandResult r = qntest::runCommand("cd " + shellQuote(dir.path()) + " && " +
                                                 shellQuote(installProgram()) + " --test 0<&-");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(readFile(dir / "debug.log"), "* error stat'ing stdin: Bad file descriptor\n");
}

// The screen is drawn on standard output: closed, or a pipe whose reader
// leaves after its first byte, nobody would see it while the installer
// waited for keys on the terminal. The run ends at once with status 1 and
// leaves the terminal as it was. Closed standard error takes nothing's
// place: it is /dev/null, and the run goes on.
TEST(InstallOptions, StandardOutputMustBeTheTerminalAndNoDescriptorIsTakenOver) {
    QN_REQUIRE_TMUX();
    struct Case {
        const char *what, *run;
    } cases[] = {
        {"closed", "%s --test 1>&-; echo $? > status"},
        {"a reader that leaves", "(%s --test; echo $? > status) | head -c 1 > /dev/null"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        prepareTestDirectory(dir);
        std::string run = c.run;
        run.replace(run.find("%s"), 2, shellQuote(installProgram()));
        TmuxSession screen({"stty -g > before; " + run + "; stty -g > after", dir.path(),
                            englishEnvironment});
        ASSERT_EQ(screen.waitExit(), 0) << screen.lastScreen();
        EXPECT_EQ(readFile(dir / "status"), "1\n");
        EXPECT_EQ(readFile(dir / "after"), readFile(dir / "before"));
        std::string log = readFile(dir / "debug.log");
        EXPECT_NE(log.find("* cannot open the text screen: standard output is no terminal\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("keymap"), std::string::npos) << log;
    }

    TempDir dir;
    prepareTestDirectory(dir);
    TmuxSession screen({"echo $$ > pid; exec " + shellQuote(installProgram()) + " --test 2>&-",
                        dir.path(), englishEnvironment});
    ASSERT_TRUE(screen.waitFor("Choose a Language")) << screen.lastScreen();
    std::string pid = readFile(dir / "pid");
    pid.erase(pid.find_last_not_of("\n") + 1);
    EXPECT_EQ(qntest::runCommand("readlink /proc/" + pid + "/fd/2").output, "/dev/null\n");
    screen.keys({"C-z"});  // test mode: the suspend key ends the run
    EXPECT_EQ(screen.waitExit(), 1) << screen.lastScreen();
    EXPECT_NE(readFile(dir / "debug.log").find("* Welcome to Quenrith, first stage install"),
              std::string::npos);
}

TEST(InstallRoles, TheNameChoosesLoaderRemoverOrInstaller) {
    TempDir dir;
    struct Case {
        const char *name;
        const char *says;
    } cases[] = {
        {"insmod", "insmod"},       {"modprobe", "insmod"}, {"my-insmod", "insmod"},
        {"rmmod", "rmmod"},         {"xrmmod", "rmmod"},
    };
    for (const Case &c : cases) {
        std::string link = dir / c.name;
        ASSERT_EQ(symlink(installProgram().c_str(), link.c_str()), 0);
        qntest::CommandResult r = qntest::runCommand(
            "cd " + shellQuote(dir.path()) + " && " + shellQuote(link) + " </dev/null");
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.name << ": " << r.output;
        EXPECT_EQ(r.output.find("live system"), std::string::npos) << c.name;
    }
    // A loader role opens no installer log.
    EXPECT_FALSE(qntest::fileExists(dir / "debug.log"));
}

TEST(InstallRunner, TestModeShowsTheCommandAndTheUserDecidesTheResult) {
    QN_REQUIRE_TMUX();
    struct Case {
        std::vector<std::string> keys;
        const char *result;
    } cases[] = {{{"Tab", "Enter"}, "result=0"}, {{"Tab", "Tab", "Enter"}, "result=1"}};
    for (const Case &c : cases) {
        TempDir dir;
        TmuxSession screen({shellQuote(driverProgram()) +
                                " --test --out out /bin/insmod /modules/ne.o io=0x300",
                            dir.path(), englishEnvironment});
        ASSERT_TRUE(screen.waitFor("Running")) << screen.lastScreen();
        EXPECT_TRUE(screen.waitFor("if I weren't testing I would run:"));
        EXPECT_TRUE(screen.waitFor("/bin/insmod /bin/insmod /modules/ne.o")) << screen.lastScreen();
        EXPECT_TRUE(screen.waitFor("Succeed"));
        EXPECT_TRUE(screen.waitFor("Fail"));
        screen.keys(c.keys);
        ASSERT_EQ(screen.waitExit(), 0) << screen.lastScreen();
        EXPECT_EQ(readFile(dir / "out"), std::string(c.result) + "\n");
    }
}

TEST(InstallRunner, RealModeStatusesStreamsAndLogs) {
    QN_REQUIRE_ROOT();
    TempDir state;
    std::string d = shellQuote(driverProgram());
    // The log console is opened anew (truncated) by each run.
    struct Case {
        std::string command;
        std::string expected;
        std::string logged;
    } cases[] = {
        {d + " /bin/sh -c 'exit 3'", "result=3\n", "* running: /bin/sh /bin/sh -c exit 3 \n"},
        {d + " /bin/sh -c 'kill -9 $$'", "result=-1\n", "* running: /bin/sh"},
        // Without a screen the error window's text goes to standard error.
        {d + " /nonexistent/program",
         "Error: I cannot run /nonexistent/program: No such file or directory\nresult=-1\n",
         "* cannot run /nonexistent/program: No such file or directory\n"},
        {d + " --capture /bin/sh -c 'echo hello; echo to-console >&2'",
         "result=0\noutput=[hello\n]\n", "* running: /bin/sh"},
        {d + " --capture --input abc /bin/cat", "result=0\noutput=[abc]\n",
         "* running: /bin/cat /bin/cat \n"},
        // Standard input is /dev/null without an input text.
        {d + " /bin/sh -c 'cat; echo shown'", "result=0\n", "* running: /bin/sh"},
    };
    for (const Case &c : cases) {
        qntest::CommandResult r = inPrivateRoot(state, c.command);
        EXPECT_EQ(r.output, c.expected) << c.command;
        std::string log = readFile(state / "tty3");
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.command << "\n" << log;
    }
    EXPECT_NE(readFile(state / "tty5").find("to-console\n"), std::string::npos);

    // Without the fifth console the child's messages go to /tmp/exec.log.
    qntest::CommandResult r = inPrivateRoot(
        state, "umount /dev/tty5 && rm /dev/tty5 && " + d + " /bin/sh -c 'echo oops >&2'");
    EXPECT_EQ(r.output, "result=0\n");
    EXPECT_EQ(readFile(state / "tmp/exec.log"), "oops\n");
}

TEST(InstallTestMode, InteractiveRunWithTranslationRestartAndBack) {
    QN_REQUIRE_TMUX();
    TempDir dir, served;
    prepareTestDirectory(dir);
    addNetworkCard(dir);
    addTree(served);
    installertest::ServerProcess ftp("ftp_server.py", {served / "tree", served / "log"});
    ASSERT_GT(ftp.port(), 0);
    TmuxSession screen({shellQuote(installProgram()) + " --test" + networkCardProbe, dir.path(),
                        englishEnvironment});

    ASSERT_TRUE(screen.waitFor("Choose a Language")) << screen.lastScreen();
    EXPECT_TRUE(screen.waitFor("Welcome to Linux Quenrith"));
    EXPECT_TRUE(screen.waitFor("<Tab>/<Alt-Tab> between elements  | <Space> selects | <F12> next screen"));
    EXPECT_TRUE(screen.waitFor("Romanian"));
    screen.keys({"Down", "Enter"});  // French

    // The restarted installer speaks French from its first window on.
    ASSERT_TRUE(screen.waitFor("Type de clavier")) << screen.lastScreen();
    EXPECT_TRUE(screen.waitFor("Bienvenue dans Linux Quenrith"));
    EXPECT_TRUE(screen.waitFor("de-latin1"));
    screen.keys({"Enter"});

    ASSERT_TRUE(screen.waitFor("Methode d'installation")) << screen.lastScreen();
    EXPECT_TRUE(screen.waitFor("CD-ROM local"));
    screen.keys({"Tab", "Tab", "Enter"});  // Retour: back through steps 3 and 2

    ASSERT_TRUE(screen.waitFor("Type de clavier")) << screen.lastScreen();
    screen.keys({"Down", "Enter"});  // de-latin1
    ASSERT_TRUE(screen.waitFor("Methode d'installation")) << screen.lastScreen();
    screen.keys({"Down", "Down", "Down", "Enter"});  // FTP
    // The network: the card, a static address and the host name, then the
    // FTP server; test mode opens the image and mounts nothing.
    acceptNetworkCard(screen);
    ASSERT_TRUE(screen.waitFor("3c59x (Vortex) card has")) << screen.lastScreen();
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.waitFor("How should the IP information be set?")) << screen.lastScreen();
    screen.keys({"Enter"});  // static IP
    ASSERT_TRUE(screen.waitFor("Configure TCP/IP")) << screen.lastScreen();
    screen.type("127.0.0.1");
    screen.keys({"Tab", "F12"});
    ASSERT_TRUE(screen.waitFor("Configure Network")) << screen.lastScreen();
    screen.type("lab.test");
    screen.keys({"F12"});
    ASSERT_TRUE(screen.waitFor("FTP Setup")) << screen.lastScreen();
    screen.type("127.0.0.1:" + std::to_string(ftp.port()));
    screen.keys({"Tab"});
    screen.type("dist");
    screen.keys({"Tab", "Tab", "Enter"});
    ASSERT_TRUE(screen.waitFor("I would mount /dev/ram3 on /tmp/image")) << screen.lastScreen();
    screen.keys({"Enter"});
    EXPECT_EQ(screen.waitExit(), 0) << screen.lastScreen();
    EXPECT_NE(readFile(served / "log").find("RETR /dist/Quenrith/base/stage2.img\n"),
              std::string::npos);

    std::string log = readFile(dir / "debug.log");
    EXPECT_NE(log.find("* using keymap us\n"), std::string::npos) << log;
    EXPECT_NE(log.find("* using keymap de-latin1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("* loaded 2 keymap tables\n"), std::string::npos) << log;
    EXPECT_NE(log.find("* method selection completed\n* state saved to /tmp\n"), std::string::npos)
        << log;
    // Test mode writes no keyboard file anywhere.
    EXPECT_FALSE(qntest::fileExists(dir / "keyboard"));
}

TEST(InstallTestMode, RestartedInstallerStartsAtTheKeyboardStep) {
    QN_REQUIRE_TMUX();
    TempDir dir;
    prepareTestDirectory(dir);
    TmuxSession screen({"exec bash -c " + shellQuote("exec -a install-continue " +
                                                     shellQuote(installProgram()) + " --test"),
                        dir.path(), englishEnvironment});
    ASSERT_TRUE(screen.waitFor("Keyboard Type")) << screen.lastScreen();
    EXPECT_EQ(screen.lastScreen().find("Choose a Language"), std::string::npos);
}

// The kickstart file's language, network and URL: the source asks nothing
// (only test mode's own windows and the network names come up).
TEST(InstallTestMode, KickstartFileSkipsTheSourceDialogsAndAppliesItsLanguage) {
    QN_REQUIRE_TMUX();
    TempDir dir, served;
    prepareTestDirectory(dir);
    addNetworkCard(dir);
    addTree(served);
    installertest::ServerProcess http("http_server.py", {served / "tree", served / "log"});
    ASSERT_GT(http.port(), 0);
    qntest::writeFile(dir / "ks.cfg",
                      "# unattended\nlang fr\nnetwork --bootproto static --ip 127.0.0.1 "
                      "--netmask 255.0.0.0\n"
                      // Given twice, an option keeps its later value.
                      "url --url http://127.0.0.1:1/not-this-one --url http://127.0.0.1:" +
                          std::to_string(http.port()) + "/dist\nrootpw secret\n");
    TmuxSession screen({shellQuote(installProgram()) + " --test --kickstart ks.cfg" +
                            networkCardProbe,
                        dir.path(), englishEnvironment});
    acceptNetworkCard(screen);
    ASSERT_TRUE(screen.waitFor("I cannot automatically determine the hostname.")) << screen.lastScreen();
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.waitFor("Configure Network")) << screen.lastScreen();
    screen.keys({"F12"});
    ASSERT_TRUE(screen.waitFor("I would mount /dev/ram3 on /tmp/image")) << screen.lastScreen();
    screen.keys({"Enter"});
    EXPECT_EQ(screen.waitExit(), 0) << screen.lastScreen();
    std::string log = readFile(dir / "debug.log");
    // A URL with a port and no account is masked from its port on.
    EXPECT_NE(log.find("* transferring http://127.0.0.1:[PASSWORD]/Quenrith/base/stage2.img to a "
                       "fd\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("* method selection completed\n"), std::string::npos) << log;
    EXPECT_EQ(readFile(served / "log"), "GET /dist/Quenrith/base/stage2.img HTTP/1.0\n");
}

// The real first stage in a private root, on its FTP road (see urlroad.h):
// /sbin/install restarts itself, loads the keymap and font (recorded instead
// of reaching a console), writes the keyboard file, gets its address by DHCP,
// fetches the second-stage image from vsftpd into ram3, mounts and links it,
// and hands over to the image's own second stage.
TEST(InstallRealMode, HandsOverToTheSecondStageWithArgumentsEnvironmentAndFiles) {
    TempDir state;
    URLROAD_REQUIRE(state);
    urlroad::prepareTree(state);
    {
        methodstest::LoopDisks disks(state, {{"ram3", "ram3.disk"}}, "4M");
        TmuxSession screen({urlroad::roadCommand(state, disks, "--expert"), state.path(),
                            englishEnvironment});
        ASSERT_TRUE(screen.waitFor("Welcome to Linux Quenrith")) << screen.lastScreen();
        ASSERT_TRUE(screen.waitFor("Linux Quenrith")) << screen.lastScreen();
        screen.keys({"Enter"});  // the welcome window
        ASSERT_TRUE(screen.waitFor("Choose a Language")) << screen.lastScreen();
        screen.keys({"Down", "Enter"});
        ASSERT_TRUE(screen.waitFor("Type de clavier")) << screen.lastScreen();
        screen.keys({"Down", "Enter"});
        ASSERT_TRUE(screen.waitFor("Methode d'installation")) << screen.lastScreen();
        // Expert mode offers the supplemental-disk check box.
        EXPECT_TRUE(screen.waitFor("Forcer la disquette supplementaire")) << screen.lastScreen();
        screen.keys({"Down", "Down", "Down", "Enter"});  // FTP
        urlroad::chooseDhcp(screen);
        urlroad::askServer(screen, "FTP Setup", false);
        ASSERT_EQ(screen.waitExit(120), 0) << screen.lastScreen();
    }

    std::string record = readFile(state / "tmp/secundor.record");
    EXPECT_EQ(record.rfind("arg /usr/bin/secundor\narg --method\narg ftp\narg --expert\nenv ", 0),
              0u)
        << record;
    for (const char *line : {"env LANG=fr\n", "env LC_ALL=fr_FR\n", "env LINGUAS=fr\n",
                             "env HOST=server.lab.test\n", "env PREFIX=dist\n",
                             "env URLPREFIX=ftp://server.lab.test/dist\n"})
        EXPECT_NE(record.find(line), std::string::npos) << line << record;
    EXPECT_EQ(record.find("env PASSWORD="), std::string::npos) << record;
    EXPECT_EQ(readFile(state / "tmp/keyboard"), "KEYTABLE=de-latin1\n");
    EXPECT_NE(readFile(state / "tmp/ifcfg-eth0").find("BOOTPROTO=dhcp\n"), std::string::npos);

    std::string console = readFile(state / "tmp/console.record");
    EXPECT_NE(console.find("PIO_FONT 8192 bytes"), std::string::npos) << console;
    EXPECT_NE(console.find("PIO_UNIMAP 95 pairs"), std::string::npos) << console;
    EXPECT_NE(console.find("KDSKBENT 0 21 2938\n"), std::string::npos) << console;  // y on z's key
    EXPECT_EQ(console.find("KDSKBENT 0 28 "), std::string::npos);  // Enter is special: never loaded

    // The image the server had is in the RAM disk, byte for byte.
    EXPECT_TRUE(methodstest::diskStartsWith(state / "tmp/ram3.disk", state / "tmp/stage2.img"));
    std::string vsftpd = readFile(state / "tmp/vsftpd.log");
    EXPECT_NE(vsftpd.find("\"RETR /dist/Quenrith/base/stage2.img\""), std::string::npos) << vsftpd;
    std::string log = readFile(state / "tty3");
    EXPECT_NE(log.find("first stage"), std::string::npos) << log;
    EXPECT_NE(log.find("* transferring ftp://server.lab.test/dist/Quenrith/base/stage2.img to a "
                       "fd\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("* method selection completed\n"), std::string::npos) << log;
    EXPECT_NE(log.find("* state saved to /tmp\n"), std::string::npos) << log;
}

}  // namespace
