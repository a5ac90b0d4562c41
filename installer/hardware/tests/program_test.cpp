// The hardware component driven through its harness: the driver menu, the
// Module Options dialog, the SCSI questions and the "Running" windows in
// test mode through tmux; kickstart "device" commands; and, inside a private
// root, real loading through a stand-in /bin/insmod, conf.modules, device
// nodes made with mknod, IDE tuning on simulated drives and the PLIP and
// Ethernet checks on real interfaces.
#include "testsupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <string>
#include <vector>

using qntest::readFile;
using qntest::shellQuote;
using qntest::inPrivateRoot;
using qntest::TempDir;
using qntest::TmuxSession;

namespace {

std::string harness() { return qntest::toolPath("hw-harness"); }

std::string fixture(const std::string &name) {
    return qntest::sourcePath("installer/hardware/tests/fixtures/" + name);
}

// One script plays both tools: withStandIns() binds it over /bin/insmod and /bin/rmmod in the
// private root.
std::string standIn() { return qntest::sourcePath("installer/hardware/tests/modtool-standin.sh"); }

// Most entries are bare variable names and TERM has a value. The SCSI test copies the list and
// appends a value for QN_CONSOLE_RECORD, so that name then occurs twice.
const std::vector<std::string> plainEnvironment = {"LANG", "LC_ALL", "LINGUAS", "DEBUG",
                                                   "QN_CONSOLE_RECORD", "TERM=screen"};

// The harness on a screen of its own in `dir`, test mode.
std::string onScreen(const std::string &arguments) {
    // "--out out" is a relative path, so the result lands in the session's own directory, where
    // the tests read it next to debug.log. `arguments` goes in as it is; callers quote paths
    // themselves.
    return shellQuote(harness()) + " --test --screen --out out " + arguments;
}

// Copies fixture trees into `root` (made when missing).
void makeTree(const std::string &root, const std::vector<std::string> &parts) {
    // With no parts this makes just the empty directory. A failed ASSERT leaves this helper alone,
    // and the calling test goes on.
    ASSERT_EQ(qntest::runCommand("mkdir -p " + shellQuote(root)).status, 0);
    for (const std::string &part : parts)
        ASSERT_EQ(qntest::runCommand("cp -r " + shellQuote(fixture(part)) + "/. " +
                                     shellQuote(root))
                      .status,
                  0);
}

// What ends every conf.modules.
const std::string fixedConfLines =
    "alias parport_lowlevel parport_pc\n"
    "pre-install pcmcia_core /etc/rc.d/init.d/pcmcia start\n";

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

TEST(HardwareScreens, DriverMenuModuleOptionsAndParameterEntries) {
    QN_REQUIRE_TMUX();
    TempDir dir;
    // The directory "empty" is not created, so no card can be found and the menu has to ask. The 0
    // after the class means no kickstart; the debug log prints it as "ks = 0".
    TmuxSession screen({onScreen("--probe-root " + shellQuote(dir / "empty") + " load cdrom 0"),
                        dir.path(), plainEnvironment});
    // Each wait comes before the keys meant for that window. Keys sent earlier could reach the
    // window before it and press the wrong button.
    ASSERT_TRUE(screen.waitFor("Which driver should I try?")) << screen.lastScreen();
    EXPECT_TRUE(screen.waitFor("Load module"));
    EXPECT_TRUE(screen.waitFor("Aztech CD"));
    // The cursor starts on the first entry, Aztech CD, and three steps down reach Mitsumi.
    screen.keys({"Down", "Down", "Down", "Enter"});  // Mitsumi

    // mcd cannot probe: "Specify options" comes preselected.
    ASSERT_TRUE(screen.waitFor("Module Options")) << screen.lastScreen();
    EXPECT_TRUE(screen.waitFor("In many cases, the mcd driver")) << screen.lastScreen();
    EXPECT_TRUE(screen.waitFor("Autoprobe"));
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.waitFor("Module Parameters")) << screen.lastScreen();
    EXPECT_TRUE(screen.waitFor("Base IO port:"));
    EXPECT_TRUE(screen.waitFor("Miscellaneous options:"));
    EXPECT_TRUE(screen.waitFor("mcd="));
    // The first entry has the focus, and its text is joined to the "mcd=" label: 0x340 becomes the
    // argument mcd=0x340.
    screen.type("0x340");
    screen.keys({"Tab"});
    // The two blanks are deliberate. The text is split into words at blanks, so insmod gets
    // "debug=1" and "verbose" with no empty argument between them.
    screen.type("debug=1  verbose");
    // F12 accepts the form from inside an entry, so there is no need to tab to a button.
    screen.keys({"F12"});

    ASSERT_TRUE(screen.waitFor("Running")) << screen.lastScreen();
    // The window shows the program's path and then its argument list, which starts with the same
    // path, so /bin/insmod stands there twice. The result file holds the argument list alone.
    EXPECT_TRUE(screen.waitFor("/bin/insmod /bin/insmod /modules/mcd.o")) << screen.lastScreen();
    EXPECT_TRUE(screen.waitFor("mcd=0x340 debug=1 verbose")) << screen.lastScreen();
    // In a "Running" window one Tab leads to Succeed and two lead to Fail.
    screen.keys({"Tab", "Enter"});  // Succeed
    ASSERT_EQ(screen.waitExit(), 0) << screen.lastScreen();
    // Read after the harness has ended, so the text is complete. First comes each command with its
    // return value, then one line for each module in the list. The type follows the class: 0 for
    // scsi, 1 for net, 2 for cdrom.
    EXPECT_EQ(readFile(dir / "out"),
              "load cdrom 0 -> 0\n"
              "module mcd type 2 subtype 0 flags 0 args /bin/insmod /modules/mcd.o mcd=0x340 "
              "debug=1 verbose\n");
    EXPECT_TRUE(contains(readFile(dir / "debug.log"), "* picked driver Mitsumi\n"));
}

// Goes the same way as the test above but types more than the entries can show, so text cut at the
// visible width would be missing from the result.
TEST(HardwareScreens, ParameterEntriesScrollSoLongerTextsReachInsmodWhole) {
    QN_REQUIRE_TMUX();
    TempDir dir;
    TmuxSession screen({onScreen("--probe-root " + shellQuote(dir / "empty") + " load cdrom 0"),
                        dir.path(), plainEnvironment});
    ASSERT_TRUE(screen.waitFor("Which driver should I try?")) << screen.lastScreen();
    screen.keys({"Down", "Down", "Down", "Enter"});  // Mitsumi
    ASSERT_TRUE(screen.waitFor("Module Options")) << screen.lastScreen();
    screen.keys({"Enter"});  // Specify options
    ASSERT_TRUE(screen.waitFor("Module Parameters")) << screen.lastScreen();
    // Both well past the 20 columns of the entries.
    screen.type("0x340,11,extra-long-value");
    screen.keys({"Tab"});
    // Three blanks after the first parameter must again shrink to one separator. The commas in the
    // entry above do not split it: it stays a single argument.
    screen.type("sonycd535=0x320   extra=1 another=2");
    screen.keys({"F12"});
    ASSERT_TRUE(screen.waitFor("Running")) << screen.lastScreen();
    screen.keys({"Tab", "Enter"});  // Succeed
    ASSERT_EQ(screen.waitExit(), 0) << screen.lastScreen();
    EXPECT_EQ(readFile(dir / "out"),
              "load cdrom 0 -> 0\n"
              "module mcd type 2 subtype 0 flags 0 args /bin/insmod /modules/mcd.o "
              "mcd=0x340,11,extra-long-value sonycd535=0x320 extra=1 another=2\n");
}

// Walks through the ways out of a load: Back in the options dialog and a failed insmod both lead
// to the menu, and Back in the menu ends the call.
TEST(HardwareScreens, BackAndFailureReturnToTheMenu) {
    QN_REQUIRE_TMUX();
    TempDir dir;
    TmuxSession screen({onScreen("--probe-root " + shellQuote(dir / "empty") + " load cdrom 0"),
                        dir.path(), plainEnvironment});
    ASSERT_TRUE(screen.waitFor("Which driver should I try?")) << screen.lastScreen();
    screen.keys({"Enter"});  // Aztech CD
    // aztcd has no options row: it may probe, "Autoprobe" comes first.
    ASSERT_TRUE(screen.waitFor("In some cases, the aztcd driver")) << screen.lastScreen();
    // Two Tabs pass over the other choices to Back. Nothing has been loaded at this point.
    screen.keys({"Tab", "Tab", "Enter"});  // Back: the menu again
    ASSERT_TRUE(screen.waitFor("Which driver should I try?")) << screen.lastScreen();
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.waitFor("Module Options")) << screen.lastScreen();
    screen.keys({"Enter"});  // Autoprobe
    ASSERT_TRUE(screen.waitFor("/modules/aztcd.o")) << screen.lastScreen();
    screen.keys({"Tab", "Tab", "Enter"});  // Fail
    ASSERT_TRUE(screen.waitFor("I can't find the device anywhere"))
        << screen.lastScreen();
    // Closes the error window. The failure is not final: the menu comes up once more and another
    // driver could be picked.
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.waitFor("Which driver should I try?")) << screen.lastScreen();
    screen.keys({"Tab", "Tab", "Enter"});  // Back
    ASSERT_EQ(screen.waitExit(), 0) << screen.lastScreen();
    // Leaving by Back gives -1, and there is no module line, since a module whose insmod failed is
    // not kept in the list.
    EXPECT_EQ(readFile(dir / "out"), "load cdrom 0 -> -1\n");
    EXPECT_TRUE(contains(readFile(dir / "debug.log"), "* insmod failed!\n"));
}

TEST(HardwareScreens, ScsiQuestionsListTheAdaptersAndLoadFromTheMenu) {
    QN_REQUIRE_TMUX();
    TempDir dir;
    // The record file is named on purpose: if the harness switched consoles in test mode, the file
    // would exist and the check near the end would fail.
    std::vector<std::string> env = plainEnvironment;
    env.push_back("QN_CONSOLE_RECORD=" + (dir / "console.record"));
    TmuxSession screen({onScreen("--expert --probe-root " + shellQuote(fixture("scsi-mixed")) +
                                 " scsi 0 0"),
                        dir.path(), env});
    ASSERT_TRUE(screen.waitFor("SCSI Configuration")) << screen.lastScreen();
    EXPECT_TRUE(screen.waitFor("I have found the following types of SCSI adapters"));
    EXPECT_TRUE(screen.waitFor("Adaptec 2740, 2840, 2940"));
    EXPECT_TRUE(screen.waitFor("BusLogic Adapters"));
    EXPECT_TRUE(screen.waitFor("Do you have any more SCSI adapters on your system?"))
        << screen.lastScreen();
    // No is the button that Enter takes at once, one Tab moves to Yes and two to Back.
    screen.keys({"Tab", "Enter"});  // Yes
    ASSERT_TRUE(screen.waitFor("Adaptec 152x")) << screen.lastScreen();
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.waitFor("Module Options")) << screen.lastScreen();
    screen.keys({"Enter"});  // Autoprobe
    ASSERT_TRUE(screen.waitFor("/modules/aha152x.o")) << screen.lastScreen();
    screen.keys({"Tab", "Enter"});  // Succeed; the fixture lists SCSI devices
    // After the load the question returns, so adapters can be added one by one until the answer is
    // No.
    ASSERT_TRUE(screen.waitFor("SCSI Configuration")) << screen.lastScreen();
    screen.keys({"Enter"});  // No
    ASSERT_EQ(screen.waitExit(), 0) << screen.lastScreen();
    // Only the driver picked from the menu is listed. The two adapters shown as found were named
    // in the dialog but not loaded by this call.
    EXPECT_EQ(readFile(dir / "out"),
              "scsi 0 0 -> 0\n"
              "module aha152x type 0 subtype 0 flags 0 args /bin/insmod /modules/aha152x.o\n");
    // Test mode leaves the consoles alone, in expert mode too.
    EXPECT_FALSE(qntest::fileExists(dir / "console.record"));
    std::string log = readFile(dir / "debug.log");
    // Shows that the code did get as far as the console switch and held back because of test mode,
    // so the missing record file is not just a path that was not taken.
    EXPECT_TRUE(contains(log, "* test mode: not switching to virtual terminal 4\n")) << log;
    EXPECT_TRUE(contains(log, "* scsi devices are available\n")) << log;
}

TEST(HardwareScreens, ScsiQuestionWithoutAdaptersAndBack) {
    QN_REQUIRE_TMUX();
    TempDir dir;
    TmuxSession screen({onScreen("--probe-root " + shellQuote(dir / "empty") + " scsi 0 0"),
                        dir.path(), plainEnvironment});
    ASSERT_TRUE(screen.waitFor("Do you have any SCSI adapters?")) << screen.lastScreen();
    // No is first, then Yes, then Back. Back gives -1, unlike No, which ends the questions with 0
    // in the test above.
    screen.keys({"Tab", "Tab", "Enter"});  // Back
    ASSERT_EQ(screen.waitExit(), 0) << screen.lastScreen();
    EXPECT_EQ(readFile(dir / "out"), "scsi 0 0 -> -1\n");
}

TEST(HardwareScreens, ProbedCardsLoadWithProbeWindows) {
    QN_REQUIRE_TMUX();
    TempDir dir;
    // This tree has PCI cards, so the drivers load without a menu, each with a "Running" window
    // and then a "Probe" window that has to be closed.
    TmuxSession screen(
        {onScreen("--probe-root " + shellQuote(fixture("pci")) + " load net 0"), dir.path(),
         plainEnvironment});
    ASSERT_TRUE(screen.waitFor("/modules/rtl8139.o")) << screen.lastScreen();
    screen.keys({"Tab", "Enter"});
    ASSERT_TRUE(screen.waitFor("Probe")) << screen.lastScreen();
    EXPECT_TRUE(screen.waitFor("A RealTek RTL8129/8139 card has"))
        << screen.lastScreen();
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.waitFor("/modules/3c59x.o")) << screen.lastScreen();
    screen.keys({"Tab", "Enter"});
    ASSERT_TRUE(screen.waitFor("A 3com 3c59x (Vortex) card has")) << screen.lastScreen();
    screen.keys({"Enter"});
    ASSERT_EQ(screen.waitExit(), 0) << screen.lastScreen();
    // The modules are listed in the order they were loaded, which is also the order conf.modules
    // would number them in.
    EXPECT_EQ(readFile(dir / "out"),
              "load net 0 -> 0\n"
              "module rtl8139 type 1 subtype 1 flags 0 args /bin/insmod /modules/rtl8139.o\n"
              "module 3c59x type 1 subtype 1 flags 0 args /bin/insmod /modules/3c59x.o\n");
    std::string log = readFile(dir / "debug.log");
    // Five cards lead to two loads. The card for sunhme is passed over because the install table
    // has no such module, and further cards for 3c59x and rtl8139 are logged as multiples without
    // a second load.
    for (const char *line : {"* in loadDeviceDriver, ks = 0, typName = ethernet\n",
                             "* pci probing for ethernet devices\n",
                             "* pci probe found 5 ethernet devices\n",
                             "* found driver for RealTek RTL8129/8139\n",
                             "* multiple 3c59x devices found\n",
                             "* module sunhme not in install table\n",
                             "* multiple rtl8139 devices found\n"})
        EXPECT_TRUE(contains(log, line)) << line << log;
}

TEST(HardwareScreens, ExpertModePreselectsTheProbedCard) {
    QN_REQUIRE_TMUX();
    TempDir dir;
    // mkdir() makes one level at a time, so the parents have to come first. The probe root is the
    // session's own directory here, with "proc" beside the result file.
    ASSERT_EQ(mkdir((dir / "proc").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "proc/bus").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "proc/bus/pci").c_str(), 0755), 0);
    qntest::writeFile(dir / "proc/bus/pci/devices", "0040\t10b79050\ta\t0000e401\n");
    TmuxSession screen({onScreen("--expert --probe-root " + shellQuote(dir.path()) +
                                 " load net 0"),
                        dir.path(), plainEnvironment});
    // Expert mode shows the menu even though a card was found. Enter without any Down must then
    // pick that card's driver, which the 3c59x window below confirms.
    ASSERT_TRUE(screen.waitFor("Which driver should I try?")) << screen.lastScreen();
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.waitFor("Module Options")) << screen.lastScreen();
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.waitFor("/modules/3c59x.o")) << screen.lastScreen();
    // Succeed makes the load itself pass, so what fails next is the check for the device and not
    // insmod.
    screen.keys({"Tab", "Enter"});
    // Test mode knows no interfaces: the check fails, the module stays listed.
    ASSERT_TRUE(screen.waitFor("I can't find the device anywhere"))
        << screen.lastScreen();
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.waitFor("Which driver should I try?")) << screen.lastScreen();
    screen.keys({"Tab", "Tab", "Enter"});
    ASSERT_EQ(screen.waitExit(), 0) << screen.lastScreen();
    // The call gives -1 and yet the module has a line, unlike a failed insmod, which leaves none.
    // A change to the cleanup after a failed check would show here.
    EXPECT_EQ(readFile(dir / "out"),
              "load net 0 -> -1\n"
              "module 3c59x type 1 subtype 1 flags 0 args /bin/insmod /modules/3c59x.o\n");
    EXPECT_TRUE(contains(readFile(dir / "debug.log"),
                         "* device check function failed to find device\n"));
}

TEST(HardwareScreens, KickstartDeviceWithDependenciesAndParportInRunningWindows) {
    QN_REQUIRE_TMUX();
    TempDir dir;
    // No fixtures are wanted, just an empty "root" to put the parallel port's files in.
    makeTree(dir / "root", {});
    ASSERT_EQ(qntest::runCommand("mkdir -p " + shellQuote(dir / "root/proc/parport/0")).status, 0);
    // Starts empty, so that any write to it can be seen at the end.
    qntest::writeFile(dir / "root/proc/parport/0/irq", "");
    qntest::writeFile(dir / "modules.dep", "ne: 8390\n");
    // The quotes keep both parameters together as the value of "--opts"; they still reach insmod
    // as two arguments.
    qntest::writeFile(dir / "ks.cfg", "device ethernet ne --opts \"io=0x300 irq=5\"\n");
    // The paths are relative to the session's directory. Both commands run in one harness process,
    // so their modules end up in the same list.
    TmuxSession screen({onScreen("--probe-root root --deps modules.dep --ks ks.cfg load net 1 "
                                 "named parport_pc other"),
                        dir.path(), plainEnvironment});
    // Each load in its own "Running" window: the dependency first.
    const struct {
        const char *module, *parameters;
    } runs[] = {{"/modules/8390.o", ""},
                {"/modules/ne.o", "io=0x300 irq=5"},
                {"/modules/parport_pc.o", "irq=7"}};
    for (const auto &run : runs) {
        ASSERT_TRUE(screen.waitFor(run.module)) << run.module << "\n" << screen.lastScreen();
        // For 8390 the text is empty, which matches any screen, so this says nothing about a
        // module without parameters.
        EXPECT_TRUE(screen.waitFor(run.parameters)) << screen.lastScreen();
        EXPECT_TRUE(screen.waitFor("if I weren't testing I would run:"));
        screen.keys({"Tab", "Enter"});
        // The windows look alike, so the test waits until this one has gone. Otherwise the next
        // Tab and Enter could go to a window that is already answered.
        ASSERT_TRUE(screen.waitForGone(run.module)) << run.module << "\n" << screen.lastScreen();
    }
    ASSERT_EQ(screen.waitExit(), 0) << screen.lastScreen();
    // The dependency gets a line of its own, before the module that needs it, with type 4 in place
    // of 1. parport_pc gets irq=7 though the command line gave no parameters.
    EXPECT_EQ(readFile(dir / "out"),
              "load net 1 -> 0\n"
              "named parport_pc other -> 0\n"
              "module 8390 type 4 subtype 1 flags 0 args /bin/insmod /modules/8390.o\n"
              "module ne type 1 subtype 1 flags 0 args /bin/insmod /modules/ne.o io=0x300 irq=5\n"
              "module parport_pc type 1000 subtype 0 flags 0 args /bin/insmod "
              "/modules/parport_pc.o irq=7\n");
    // Test mode writes no "/proc/parport/0/irq", even after "Succeed".
    EXPECT_EQ(readFile(dir / "root/proc/parport/0/irq"), "");
    std::string log = readFile(dir / "debug.log");
    EXPECT_TRUE(contains(log, "* in device handler\n")) << log;
    EXPECT_TRUE(contains(log, "* found driver for NE2000 and compatible\n")) << log;
    // The log line appears although the file stays empty, so it shows that the step was reached
    // and not that the write took place.
    EXPECT_TRUE(contains(log, "* writing to /proc/parport/0/irq\n")) << log;
}

// Test mode without a screen: the runner reports success and shows nothing.
qntest::CommandResult headless(const TempDir &dir, const std::string &arguments) {
    // Changes to the test's directory first, because "out" and the kickstart file are relative
    // paths. `arguments` is not quoted, so that it can hold several words.
    return qntest::runCommand("cd " + shellQuote(dir.path()) + " && " + shellQuote(harness()) +
                              " --test --probe-root " + shellQuote(dir / "empty") + " --out out " +
                              arguments);
}

// Each load call picks the lines of its own class, whatever the case of the class name: the scsi
// line stands first in the file but loads last. A faulty line is reported and passed over. 3c59x
// goes on because of "--continue", whereas ne has none and ends the net call, so wd is not
// reached.
TEST(HardwareKickstart, DeviceCommandsInFileOrder) {
    TempDir dir;
    qntest::writeFile(dir / "ks.cfg",
                      "device scsi aic7xxx\n"
                      "device ethernet 3c59x --continue\n"
                      "device ethernet\n"
                      "device ethernet tulip --bogus\n"
                      "device Ethernet nonexistentxyz\n"
                      "device ETHERNET 59x --continue\n"  // a suffix of a module name
                      // The last of two "--opts" counts.
                      "device ethernet ne --opts io=0x280 --opts \"io=0x300 irq=5\"\n"
                      "device ethernet wd\n");
    qntest::CommandResult r = headless(dir, "--ks ks.cfg load net 1 load scsi 1");
    // Bad lines in the kickstart file do not change the exit status; they show in the output
    // alone.
    EXPECT_EQ(r.status, 0) << r.output;
    // There is one 3c59x line although the file also has 59x, and ne carries the second "--opts"
    // in place of the first.
    EXPECT_EQ(readFile(dir / "out"),
              "load net 1 -> 0\n"
              "load scsi 1 -> 0\n"
              "module 3c59x type 1 subtype 1 flags 0 args /bin/insmod /modules/3c59x.o\n"
              "module ne type 1 subtype 1 flags 0 args /bin/insmod /modules/ne.o io=0x300 irq=5\n"
              "module aic7xxx type 0 subtype 0 flags 0 args /bin/insmod /modules/aic7xxx.o\n");
    // Without a screen the windows' texts go to standard error.
    for (const char *said : {"Error: bad arguments to kickstart device command\n",
                             "device command: bad argument to kickstart device command --bogus: "
                             "unknown option\n",
                             "Error: No module exists for nonexistentxyz\n"})
        EXPECT_TRUE(contains(r.output, said)) << said << r.output;
}

// In the first case the cards found satisfy the call, so ne is not loaded. In the second they are
// left alone and both device lines run, where ne has no "--opts" and gets io=0x300 by default.
TEST(HardwareKickstart, ProbedCardsComeFirstUnlessNoprobe) {
    struct Case {
        const char *ks;
        std::string out;
    } cases[] = {
        // Probed cards load silently under kickstart and end the call.
        {"device ethernet ne\n",
         "load net 1 -> 0\n"
         "module rtl8139 type 1 subtype 1 flags 0 args /bin/insmod /modules/rtl8139.o\n"
         "module 3c59x type 1 subtype 1 flags 0 args /bin/insmod /modules/3c59x.o\n"},
        // "noprobe": only the device commands; with "continue" every one runs.
        {"noprobe\ndevice ethernet 3c59x --continue\ndevice ethernet ne --continue\n",
         "load net 1 -> 0\n"
         "module 3c59x type 1 subtype 1 flags 0 args /bin/insmod /modules/3c59x.o\n"
         "module ne type 1 subtype 1 flags 0 args /bin/insmod /modules/ne.o io=0x300\n"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        qntest::writeFile(dir / "ks.cfg", c.ks);
        // Written out instead of using headless(), whose probe root is an empty tree; cards are
        // needed here.
        qntest::CommandResult r = qntest::runCommand(
            "cd " + shellQuote(dir.path()) + " && " + shellQuote(harness()) +
            " --test --probe-root " + shellQuote(fixture("pci")) + " --out out --ks ks.cfg load net 1");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(readFile(dir / "out"), c.out) << c.ks;
        EXPECT_FALSE(contains(r.output, "card has been found")) << r.output;
        // Holds for both cases: with "noprobe" the PCI probe still runs and logs its count, but
        // its cards are not loaded.
        EXPECT_TRUE(contains(readFile(dir / "debug.log"), "* pci probe found 5 ethernet devices\n"));
    }
}

// Each option reads source:target, so the script appears under the tool's own path and the harness
// can run it without knowing.
std::string withStandIns() {
    return "--bind " + shellQuote(standIn() + ":/bin/insmod") + " --bind " +
           shellQuote(standIn() + ":/bin/rmmod");
}

// One harness run loads by class, by name and by filesystem, then writes conf.modules. A second
// run in the same state directory reads that file back and extends it.
TEST(HardwareRealMode, LoadsWithDependenciesAndWritesConfModules) {
    QN_REQUIRE_ROOT();
    TempDir state;
    // What lies under state / "tmp" is seen as /tmp inside the private root, which explains the
    // two spellings of each path.
    makeTree(state / "tmp/root", {"pci", "scsi-mixed"});
    ASSERT_EQ(qntest::runCommand("mkdir -p " + shellQuote(state / "tmp/root/proc/parport/0")).status,
              0);
    qntest::writeFile(state / "tmp/root/proc/parport/0/irq", "");
    // ext2 is listed as known, so its command succeeds without running insmod. vfat is not listed
    // and has to be loaded.
    qntest::writeFile(state / "tmp/root/proc/filesystems", "nodev\tproc\n\text2\n");
    // Dependencies form a chain: vfat needs fat, which needs nls, so nls is tried first. When nls
    // fails, neither fat nor vfat is run.
    qntest::writeFile(state / "tmp/modules.dep",
                      "3c59x: netcore\nrtl8139: mii\nvfat: fat\nfat: nls\n");
    std::string h = shellQuote(harness()) + " --probe-root /tmp/root --deps /tmp/modules.dep";
    qntest::CommandResult r = inPrivateRoot(
        state,
        "QN_INSMOD_FAIL='netcore nls' " + h +
            " --out /tmp/out load net 1 load scsi 1 named parport_pc other fs vfat vfat "
            "fs ext2 ext2 write /tmp 0",
        withStandIns());
    EXPECT_EQ(r.status, 0) << r.output;
    // The net call gives 0 although 3c59x was lost with its dependency netcore, because rtl8139
    // did load. The vfat call has nothing else to fall back on and gives 1.
    EXPECT_EQ(readFile(state / "tmp/out"),
              "load net 1 -> 0\n"
              "load scsi 1 -> 0\n"
              "named parport_pc other -> 0\n"
              "fs vfat vfat -> 1\n"
              "fs ext2 ext2 -> 0\n"
              "write /tmp 0 -> 0\n"
              "module mii type 4 subtype 1 flags 0 args /bin/insmod /modules/mii.o\n"
              "module rtl8139 type 1 subtype 1 flags 0 args /bin/insmod /modules/rtl8139.o\n"
              "module aic7xxx type 0 subtype 0 flags 0 args /bin/insmod /modules/aic7xxx.o\n"
              "module ncr53c8xx type 0 subtype 0 flags 0 args /bin/insmod /modules/ncr53c8xx.o\n"
              "module parport_pc type 1000 subtype 0 flags 0 args /bin/insmod "
              "/modules/parport_pc.o irq=7\n");
    // What ran, in order: a failed dependency stops its module, not the rest.
    EXPECT_EQ(readFile(state / "tmp/modtool.record"),
              "/bin/insmod /modules/mii.o\n"
              "/bin/insmod /modules/rtl8139.o\n"
              "/bin/insmod /modules/netcore.o\n"
              "/bin/insmod /modules/aic7xxx.o\n"
              "/bin/insmod /modules/ncr53c8xx.o\n"
              "/bin/insmod /modules/parport_pc.o irq=7\n"
              "/bin/insmod /modules/nls.o\n");
    // Outside test mode the value really is written, without a newline after it.
    EXPECT_EQ(readFile(state / "tmp/root/proc/parport/0/irq"), "7");
    // Numbers follow the load order within a class. The network alias starts at eth0, while the
    // first SCSI adapter has no number and the second gets 1. mii, loaded as a dependency, has no
    // line.
    const std::string firstConf = "alias eth0 rtl8139\n"
                                  "alias scsi_hostadapter aic7xxx\n"
                                  "alias scsi_hostadapter1 ncr53c8xx\n"
                                  "options parport_pc irq=7\n" +
                                  fixedConfLines;
    // The second run relies on this exact text, since it reads the file back from the same place.
    EXPECT_EQ(readFile(state / "tmp/conf.modules"), firstConf);
    // Without a screen the status window's text goes to standard error.
    EXPECT_TRUE(contains(r.output, "SCSI: Scanning Adaptec 2740, 2840, 2940 SCSI bus...\n"))
        << r.output;
    // In a real run the log is found in tty3 of the state directory and not in debug.log.
    EXPECT_TRUE(contains(readFile(state / "tty3"), "* insmod failed!\n"));

    // Read back, marked, and appended to; then a module removed.
    r = inPrivateRoot(state,
                      h + " --out /tmp/out2 read /tmp named ne net mark /tmp write /tmp 1 "
                          "unload scsi",
                      withStandIns());
    EXPECT_EQ(r.status, 0) << r.output;
    // aic7xxx, the first SCSI module, is the one unloaded, and ncr53c8xx stays. mii is missing
    // because the file had no line for it. ne was loaded in this run and shows flags 0, while the
    // modules read back show other values.
    EXPECT_EQ(readFile(state / "tmp/out2"),
              "read /tmp -> 0\n"
              "named ne net -> 0\n"
              "mark /tmp -> 0\n"
              "write /tmp 1 -> 0\n"
              "unload scsi -> 0\n"
              "module rtl8139 type 1 subtype 1 flags 1 args /bin/insmod /modules/rtl8139.o\n"
              "module ncr53c8xx type 0 subtype 0 flags 1 args /bin/insmod /modules/ncr53c8xx.o\n"
              "module parport_pc type 1000 subtype 0 flags 2 args /bin/insmod "
              "/modules/parport_pc.o irq=7\n"
              "module ne type 1 subtype 1 flags 0 args /bin/insmod /modules/ne.o io=0x300\n");
    // Appending keeps the numbers the file gave out.
    EXPECT_EQ(readFile(state / "tmp/conf.modules"),
              firstConf + "alias eth1 ne\noptions ne io=0x300\n" + fixedConfLines);
    // Searched and not compared whole, because the first run recorded into the same file.
    std::string record = readFile(state / "tmp/modtool.record");
    EXPECT_TRUE(contains(record, "/bin/insmod /modules/ne.o io=0x300\n/bin/rmmod aic7xxx\n"))
        << record;
}

TEST(HardwareRealMode, KickstartFailuresGoOnOnlyWithMissingOk) {
    QN_REQUIRE_ROOT();
    TempDir state;
    // The directory has to exist before the kickstart file can be written, as makeTree() is not
    // used here.
    ASSERT_EQ(mkdir((state / "tmp").c_str(), 01777), 0);
    qntest::writeFile(state / "tmp/ks.cfg",
                      "device ethernet ne --missingok\n"
                      "device ethernet 3c509\n"
                      "device ethernet wd\n");
    qntest::CommandResult r = inPrivateRoot(
        state,
        "QN_INSMOD_FAIL='ne 3c509' " + shellQuote(harness()) +
            " --probe-root /tmp/empty --ks /tmp/ks.cfg --out /tmp/out load net 1",
        withStandIns());
    // The exit status is 0 even though the load gives 1: the harness reports results in its output
    // file.
    EXPECT_EQ(r.status, 0) << r.output;
    // ne fails but has "--missingok", so the next line is tried. 3c509 fails without it, which
    // ends the call with 1 before wd is reached.
    EXPECT_EQ(readFile(state / "tmp/out"), "load net 1 -> 1\n");
    EXPECT_EQ(readFile(state / "tmp/modtool.record"),
              "/bin/insmod /modules/ne.o io=0x300\n/bin/insmod /modules/3c509.o\n");
}

TEST(HardwareRealMode, ExpertScsiLoadsSwitchConsoles) {
    QN_REQUIRE_ROOT();
    TempDir state;
    makeTree(state / "tmp/root", {"scsi-mixed"});
    qntest::CommandResult r = inPrivateRoot(
        state,
        "QN_CONSOLE_RECORD=/tmp/console.record " + shellQuote(harness()) +
            " --expert --probe-root /tmp/root --out /tmp/out named aic7xxx scsi named lp other",
        withStandIns());
    // Two modules are loaded, yet the record below has a single switch to console 4, followed by
    // two to console 1.
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(readFile(state / "tmp/console.record"),
              "VT_ACTIVATE 4\nVT_ACTIVATE 1\nVT_ACTIVATE 1\n");
}

// What mknod must produce for a name. `character` tells a character device from a block device.
struct NodeCase {
    const char *name;
    bool character;
    unsigned major, minor;
};

TEST(HardwareRealMode, DeviceNodesForEveryFamily) {
    QN_REQUIRE_ROOT();
    // IDE drives have 64 minors each, two drives to a major: hdb5 is 64 + 5 = 69. SCSI disks have
    // 16, so sdb12 is 16 + 12 = 28, and 16 disks fill a major: sdaa has index 26, so major 65 and
    // minor (26 - 16) * 16 = 160. The rd disks have 8 minors: c0d1p2 is 8 + 2 = 10, and the
    // controller is added to the major. nst0 is tape 0 plus 128.
    const NodeCase cases[] = {
        {"hda", false, 3, 0},        {"hdb5", false, 3, 69},     {"hdd", false, 22, 64},
        {"hdh63", false, 34, 127},   {"sdb12", false, 8, 28},    {"sdc", false, 8, 32},
        {"sdq1", false, 65, 1},      {"sdaa", false, 65, 160},   {"ram", false, 1, 1},
        {"ram3", false, 1, 3},       {"rd/c0d1p2", false, 48, 10}, {"rd/c1d0", false, 49, 0},
        {"ida/c0d1", false, 72, 16}, {"ida/c0d0p10", false, 72, 10}, {"ida/c1d0", false, 73, 0},
        {"fd0", false, 2, 0},        {"scd1", false, 11, 1},     {"mcdx", false, 20, 0},
        {"lp1", true, 6, 1},         {"nst0", true, 9, 128},
    };
    TempDir state;
    std::string command = shellQuote(harness()) + " --out /tmp/out";
    // All names go into one command line, so a single private root serves the whole table.
    for (const NodeCase &c : cases)
        command += std::string(" node ") + c.name + " /tmp/nodes/" + c.name;
    // hdi and sda16 lie just outside what is accepted, although hdh63 above is fine: a SCSI disk
    // has partitions up to 15. The last command removes the hda node made by the table.
    command += " node hdi /tmp/nodes/hdi node sda16 /tmp/nodes/sda16 node hda /tmp/hda"
               " node hda /nonexistent/hda rmnode /tmp/nodes/hda";
    ASSERT_EQ(mkdir((state / "tmp").c_str(), 01777), 0);
    // Only this directory is made beforehand. The "rd" and "ida" directories below it have to come
    // from the run itself.
    ASSERT_EQ(mkdir((state / "tmp/nodes").c_str(), 0755), 0);
    qntest::CommandResult r = inPrivateRoot(state, command);
    EXPECT_EQ(r.status, 0) << r.output;
    // Compared whole: the missing directory is the one failure that prints an error, and the
    // refused names hdi and sda16 give 1 without a message.
    EXPECT_EQ(r.output, "Error: mknod() failed: No such file or directory\n");
    std::string out = readFile(state / "tmp/out");
    for (const NodeCase &c : cases) {
        EXPECT_TRUE(contains(out, std::string("node ") + c.name + " /tmp/nodes/" + c.name + " -> 0\n"))
            << c.name;
        if (std::string(c.name) == "hda")
            continue;  // removed again
        // lstat() looks at the node itself, so a symbolic link in its place would not pass.
        struct stat st;
        ASSERT_EQ(lstat((state / "tmp/nodes/" + c.name).c_str(), &st), 0) << c.name;
        EXPECT_EQ(c.character ? S_ISCHR(st.st_mode) : S_ISBLK(st.st_mode), true) << c.name;
        // The mask drops the file type and keeps the permission bits: read and write for the owner
        // alone.
        EXPECT_EQ(st.st_mode & 07777, 0600u) << c.name;
        EXPECT_EQ(major(st.st_rdev), c.major) << c.name;
        EXPECT_EQ(minor(st.st_rdev), c.minor) << c.name;
    }
    EXPECT_FALSE(qntest::fileExists(state / "tmp/nodes/hda"));
    EXPECT_TRUE(contains(out, "node hdi /tmp/nodes/hdi -> 1\nnode sda16 /tmp/nodes/sda16 -> 1\n"));
    EXPECT_TRUE(contains(out, "node hda /tmp/hda -> 0\nnode hda /nonexistent/hda -> 1\n"));
    EXPECT_TRUE(qntest::fileExists(state / "tmp/hda"));
    EXPECT_TRUE(contains(readFile(state / "tty3"), "* removing device file /tmp/nodes/hda\n"));
}

// One answering drive is simulated, so any talk to it would leave a record. Both commands must
// still give 0, and neither the node, the record nor /tmphdd may exist afterwards.
TEST(HardwareRealMode, TestModeMakesNoNodeAndTunesNothing) {
    QN_REQUIRE_ROOT();
    TempDir state;
    qntest::CommandResult r = inPrivateRoot(
        state, "cd /tmp && QN_DISKIO_RECORD=/tmp/diskio.record QN_DISKIO_DRIVES=3:0 " +
                   shellQuote(harness()) +
                   " --test --out /tmp/out node hda /tmp/hda tune && test ! -e /tmphdd");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(readFile(state / "tmp/out"), "node hda /tmp/hda -> 0\ntune -> 0\n");
    EXPECT_FALSE(qntest::fileExists(state / "tmp/hda"));
    EXPECT_FALSE(qntest::fileExists(state / "tmp/diskio.record"));
}

TEST(HardwareRealMode, IdeTuningTalksToEveryDriveThatAnswers) {
    QN_REQUIRE_ROOT();
    TempDir state;
    // /tmphdd exists beforehand, standing for a leftover that tuning must replace and finally
    // remove. In the drive list 3:0 and 22:0 answer, and the "!" marks 33:64 as one that opens but
    // does not answer.
    qntest::CommandResult r = inPrivateRoot(
        state, "touch /tmphdd && QN_DISKIO_RECORD=/tmp/diskio.record "
               "QN_DISKIO_DRIVES=3:0,22:0,33:64! " +
                   shellQuote(harness()) + " --out /tmp/out tune && test ! -e /tmphdd");
    EXPECT_EQ(r.status, 0) << r.output;
    std::string tuned;
    // Each drive is opened through the same node, /tmphdd, so the record tells them apart by major
    // and minor. Every setting is followed by another HDIO_DRIVE_CMD, and the order of the lines
    // is compared exactly.
    for (const char *drive : {"3:0", "22:0"}) {
        std::string d = drive;
        tuned += "open /tmphdd " + d + " 0600\n"
                 "HDIO_DRIVE_CMD " + d + "\n"
                 "HDIO_SET_32BIT " + d + " 1\n"
                 "HDIO_DRIVE_CMD " + d + "\n"
                 "HDIO_SET_MULTCOUNT " + d + " 16\n"
                 "HDIO_DRIVE_CMD " + d + "\n"
                 "HDIO_SET_DMA " + d + " 1\n"
                 "HDIO_DRIVE_CMD " + d + "\n"
                 "HDIO_DRIVE_CMD " + d + " 0xef 0 0xaa 0\n"
                 "HDIO_DRIVE_CMD " + d + "\n"
                 "close " + d + "\n";
        // Eight drives are tried from hda to hdh. Between hda and hdc one is missing, and between
        // hdc and hdf there are two, so the number of failed opens depends on the drive just
        // handled.
        if (d == "3:0")
            tuned += "open /tmphdd failed\n";  // hdb
        else
            tuned += "open /tmphdd failed\nopen /tmphdd failed\n";  // hdd, hde
    }
    // hdf opens but does not answer; hdg and hdh are missing.
    tuned += "open /tmphdd 33:64 0600\nHDIO_DRIVE_CMD 33:64\nclose 33:64\n"
             "open /tmphdd failed\nopen /tmphdd failed\n";
    // The drive that does not answer is closed straight after its first command, with no setting
    // attempted.
    EXPECT_EQ(readFile(state / "tmp/diskio.record"), tuned);
}

TEST(HardwareRealMode, PlipAndEthernetChecksSeeRealInterfaces) {
    QN_REQUIRE_ROOT();
    TempDir state;
    std::string h = shellQuote(harness());
    // The whole sequence runs in one private root, because the second harness run has to see the
    // interfaces made between the two.
    qntest::CommandResult r = inPrivateRoot(
        state, h + " --out /tmp/before plip ethernet && "
                   "ip link add plip1 type veth peer name plippeer && "
                   "ip link add plip2 type veth peer name plippeer2 && "
                   "ip link add eth0 type veth peer name ethpeer && " +
                   h + " --out /tmp/after plip ethernet");
    // This comes before the status check: where veth pairs cannot be made the chain stops early
    // with an error, which should skip the test and not fail it.
    if (contains(r.output, "RTNETLINK") || contains(r.output, "Unknown device type"))
        GTEST_SKIP() << "no veth interfaces here: " << r.output;
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(readFile(state / "tmp/before"), "plip (none) -> 0\nethernet -> 0\n");
    // With plip1 and plip2 both present the first is chosen. eth0 is what turns the Ethernet check
    // from 0 to 1.
    EXPECT_EQ(readFile(state / "tmp/after"), "plip plip1 -> 1\nethernet -> 1\n");
    EXPECT_TRUE(contains(readFile(state / "tty3"), "* plip1 will be used for PLIP\n"));
}

}  // namespace
