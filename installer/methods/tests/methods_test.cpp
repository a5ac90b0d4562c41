// The installation-source step end to end: the method menu and its filters,
// and the CD-ROM road in test mode and in real mode, inside a private root
// with fixture "/proc" files.
#include "installer_testing.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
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

// A private root's /tmp with the sample data in /tmp/work, a probe root in
// /tmp/probe (an IDE CD-ROM as hdc) and, when asked, the distribution tree on
// /tmp/qvimage.
void prepareState(const TempDir &state, bool tree, bool isofsLoaded) {
    std::string tmp = state / "tmp";
    runCommand("mkdir -p " + tmp + "/work " + tmp + "/probe/proc/ide/hdc " + tmp +
               "/probe/modules");
    for (const char *name : {"install1.tr", "keymaps.gz"})
        runCommand("cp " + shellQuote(sampleData(name)) + " " + tmp + "/work/");
    writeFile(tmp + "/probe/proc/ide/hdc/media", "cdrom\n");
    writeFile(tmp + "/probe/proc/ide/hdc/model", "CD-540E\n");
    writeFile(tmp + "/probe/proc/filesystems",
              std::string("nodev\tproc\n\text2\n") + (isofsLoaded ? "\tiso9660\n" : ""));
    writeFile(tmp + "/probe/modules/modules.dep", "isofs:\n");
    if (tree)
        runCommand("mkdir -p " + tmp + "/qvimage/Quenrith/base " + tmp +
                   "/qvimage/Quenrith/instimage/usr/bin");
}

std::string sandbox(const TempDir &state, const std::string &extra, const std::string &command) {
    return shellQuote(qntest::toolPath("privroot")) + " --state " + shellQuote(state.path()) +
           " --cwd /tmp/work " + extra + " -- " + command;
}

// Answers the language and keyboard windows with their first rows.
void passLanguageAndKeyboard(TmuxSession &screen) {
    ASSERT_TRUE(screen.waitFor("Choose a Language")) << screen.lastScreen();
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.waitFor("Keyboard Type")) << screen.lastScreen();
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.waitFor("Installation Method")) << screen.lastScreen();
}

TEST(InstallMethods, TheMenuOffersWhatTheLocalAndNetworkOptionsAsk) {
    QN_REQUIRE_TMUX();
    struct Case {
        std::string options;
        std::vector<std::string> shown, hidden;
    } cases[] = {
        {"--local", {"Local CDROM", "Hard drive"}, {"NFS image", "FTP", "HTTP"}},
        {"--network", {"NFS image", "FTP", "HTTP"}, {"Local CDROM", "Hard drive"}},
        {"--local --network", {"Local CDROM", "NFS image", "Hard drive", "FTP", "HTTP"}, {}},
        {"", {"Local CDROM", "NFS image", "Hard drive", "FTP", "HTTP"}, {}},
    };
    for (const Case &c : cases) {
        TempDir dir;
        for (const char *name : {"install1.tr", "keymaps.gz"})
            runCommand("cp " + shellQuote(sampleData(name)) + " " + dir.path());
        TmuxSession screen(
            {shellQuote(installProgram()) + " --test " + c.options, dir.path(), screenEnvironment});
        passLanguageAndKeyboard(screen);
        ASSERT_TRUE(screen.waitFor("What type of media contains")) << screen.lastScreen();
        for (const std::string &s : c.shown)
            EXPECT_NE(screen.lastScreen().find(s), std::string::npos) << c.options << ": " << s;
        for (const std::string &h : c.hidden)
            EXPECT_EQ(screen.lastScreen().find(h), std::string::npos) << c.options << ": " << h;
    }
}

TEST(CdromRoad, TestModeFromStartToTheEndOfTheLastStep) {
    QN_REQUIRE_ROOT();
    QN_REQUIRE_TMUX();
    TempDir state;
    prepareState(state, true, false);
    TmuxSession screen({sandbox(state, "",
                                shellQuote(installProgram()) + " --test --probe-root /tmp/probe"),
                        state.path(), screenEnvironment});
    passLanguageAndKeyboard(screen);
    screen.keys({"Enter"});  // Local CDROM
    ASSERT_TRUE(screen.waitFor("Insert your Linux Quenrith CD into")) << screen.lastScreen();
    EXPECT_TRUE(screen.waitFor("your CD drive now"));
    EXPECT_TRUE(screen.waitFor("Note"));
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.waitFor("Running")) << screen.lastScreen();
    EXPECT_TRUE(screen.waitFor("/bin/insmod /bin/insmod /modules/isofs.o")) << screen.lastScreen();
    screen.keys({"Tab", "Enter"});  // Succeed
    ASSERT_TRUE(screen.waitFor("Test mount")) << screen.lastScreen();
    EXPECT_TRUE(screen.waitFor("I would mount /dev/hdc on /tmp/qvimage using a(n) iso9660"))
        << screen.lastScreen();
    EXPECT_TRUE(screen.waitFor("filesystem."));
    screen.keys({"Enter"});
    EXPECT_EQ(screen.waitExit(), 0) << screen.lastScreen();

    std::string log = readFile(state / "tmp/work/debug.log");
    for (const char *line : {"* using device hdc\n", "* mounting hdc on /tmp/qvimage as type iso9660\n",
                             "* done here\n", "* method selection completed\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    // Test mode links nothing and empties no directory.
    EXPECT_FALSE(qntest::fileExists(state / "tmp/qvimage/Quenrith/instimage/usr/bin/x"));
}

TEST(CdromRoad, ADiscWithoutTheTreeSendsTheUserBackToTheMethodMenu) {
    QN_REQUIRE_ROOT();
    QN_REQUIRE_TMUX();
    TempDir state;
    prepareState(state, false, true);
    TmuxSession screen({sandbox(state, "",
                                shellQuote(installProgram()) + " --test --probe-root /tmp/probe"),
                        state.path(), screenEnvironment});
    passLanguageAndKeyboard(screen);
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.waitFor("Insert your Linux Quenrith CD")) << screen.lastScreen();
    screen.keys({"Enter"});
    // Test mode always shows the filesystem module's load.
    ASSERT_TRUE(screen.waitFor("/modules/isofs.o")) << screen.lastScreen();
    screen.keys({"Tab", "Enter"});
    ASSERT_TRUE(screen.waitFor("Test mount")) << screen.lastScreen();
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.waitFor("That CDROM device does not seem to contain a Linux Quenrith"))
        << screen.lastScreen();
    screen.keys({"Enter"});
    EXPECT_TRUE(screen.waitFor("Installation Method")) << screen.lastScreen();
}

TEST(CdromRoad, AFailingKickstartSourceAsksInsteadOfCyclingThroughTheSteps) {
    QN_REQUIRE_ROOT();
    QN_REQUIRE_TMUX();
    TempDir state;
    prepareState(state, false, true);
    writeFile(state / "tmp/work/ks.cfg", "cdrom\n");
    TmuxSession screen(
        {sandbox(state, "",
                 shellQuote(installProgram()) + " --test --probe-root /tmp/probe --ks ks.cfg"),
         state.path(), screenEnvironment});
    // A kickstart file without "lang" asks for the language in step 3; the
    // keyboard and the CD note are not asked.
    ASSERT_TRUE(screen.waitFor("Choose a Language")) << screen.lastScreen();
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.waitFor("/modules/isofs.o")) << screen.lastScreen();
    screen.keys({"Tab", "Enter"});
    ASSERT_TRUE(screen.waitFor("Test mount")) << screen.lastScreen();
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.waitFor("That CDROM device does not seem to contain")) << screen.lastScreen();
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.waitFor("Installation Method")) << screen.lastScreen();
    screen.keys({"Enter"});
    // Asked as without kickstart: the note about inserting the CD comes now.
    EXPECT_TRUE(screen.waitFor("Insert your Linux Quenrith CD")) << screen.lastScreen();
    std::string log = readFile(state / "tmp/work/debug.log");
    EXPECT_NE(log.find("* the kickstart installation source failed; asking instead\n"),
              std::string::npos)
        << log;
}

// Under kickstart the URL and NFS sources bring the network up first: with
// no DHCP reply and Back from the protocol menu there is no source, so the
// method menu asks (nothing is handed over). The card is a PCI one whose
// module test mode "loads".
TEST(KickstartSources, BackFromTheNetworkLeadsToTheMethodMenu) {
    QN_REQUIRE_TMUX();
    for (const char *source :
         {"url --url http://far.example/pub", "nfs --server far.example --dir /pub"}) {
        SCOPED_TRACE(source);
        TempDir dir;
        for (const char *name : {"install1.tr", "keymaps.gz"})
            runCommand("cp " + shellQuote(sampleData(name)) + " " + dir.path());
        runCommand("mkdir -p " + dir.path() + "/probe/proc/bus/pci");
        writeFile(dir / "probe/proc/bus/pci/devices",
                  "0040\t10b79050\ta\te401\t0\t0\t0\t0\t0\t0\t0\t80\t0\t0\t0\t0\t0\t0\t0\t3c59x\n");
        writeFile(dir / "ks.cfg",
                  std::string("lang en\nnetwork --bootproto dhcp\n") + source + "\n");
        TmuxSession screen({shellQuote(installProgram()) + " --test --probe-root probe --ks ks.cfg",
                            dir.path(), screenEnvironment});
        ASSERT_TRUE(screen.waitFor("/bin/insmod /bin/insmod /modules/3c59x.o"))
            << screen.lastScreen();
        screen.keys({"Tab", "Enter"});  // Succeed
        ASSERT_TRUE(screen.waitFor("No DHCP reply received")) << screen.lastScreen();
        screen.keys({"Enter"});
        ASSERT_TRUE(screen.waitFor("How should the IP information be set?")) << screen.lastScreen();
        screen.keys({"Tab", "Tab", "Enter"});  // Back
        EXPECT_TRUE(screen.waitFor("What type of media contains")) << screen.lastScreen();
        std::string log = readFile(dir / "debug.log");
        EXPECT_EQ(log.find("* method selection completed"), std::string::npos) << log;
    }
}

// Real mode: /bin/insmod really runs (and fails: this kernel has no module
// calls of the 2.2 kind, and the disc's driver cannot be found), so the CD-ROM
// source fails. Nothing is mounted: nothing is handed over, and the method
// menu asks again.
TEST(CdromRoad, RealModeAFilesystemThatCannotBeLoadedLeadsBackToTheMethodMenu) {
    QN_REQUIRE_ROOT();
    QN_REQUIRE_TMUX();
    TempDir state;
    prepareState(state, true, false);
    std::string extra = "--bind " + shellQuote(installProgram() + ":/sbin/install") + " --bind " +
            shellQuote(installProgram() + ":/bin/insmod") + " --bind " +
            shellQuote(qntest::toolPath("secundor-standin") + ":/usr/bin/secundor") + " --copy " +
            shellQuote(sampleData("install1.tr") + ":/etc/install1.tr") + " --copy " +
            shellQuote(sampleData("keymaps.gz") + ":/etc/keymaps.gz");
    TmuxSession screen(
        {sandbox(state, extra,
                 "env QN_CONSOLE_RECORD=/tmp/console.record QN_PORTIO_SIM=nothing "
                 "/sbin/install --force --probe-root /tmp/probe"),
         state.path(), screenEnvironment});
    ASSERT_TRUE(screen.waitFor("Linux Quenrith")) << screen.lastScreen();
    screen.keys({"Enter"});  // welcome
    passLanguageAndKeyboard(screen);
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.waitFor("Insert your Linux Quenrith CD")) << screen.lastScreen();
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.waitFor("Installation Method")) << screen.lastScreen();

    EXPECT_FALSE(qntest::fileExists(state / "tmp/secundor.record"));
    std::string log = readFile(state / "tty3");
    EXPECT_NE(log.find("* running: /bin/insmod /bin/insmod /modules/isofs.o \n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("* insmod failed!\n"), std::string::npos) << log;
    EXPECT_NE(log.find("* the cdrom source failed\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("* method selection completed"), std::string::npos) << log;
    // The loader's own complaint went to the fifth console.
    EXPECT_NE(readFile(state / "tty5").find("isofs"), std::string::npos) << readFile(state / "tty5");
}

}  // namespace
