// The PCMCIA step of `install`: in test mode through tmux on simulated port
// spaces (QN_PORTIO_SIM), interactive and under kickstart; in real mode in a
// private root, where the support floppy and its RAM disk are loop devices,
// the modules go through the module-tool stand-in and the card manager is a
// stand-in on the floppy's image.
#include "installer_testing.h"
#include "loopdisks.h"
#include "testsupport.h"
#include "treedisk.h"

#include <gtest/gtest.h>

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

// One window of a run: the text to wait for and the keys that answer it.
struct Answer {
    std::string waitFor;
    std::vector<std::string> keys;
};

const std::vector<std::string> succeed = {"Tab", "Enter"};  // test mode's "Running" window
const std::vector<std::string> backButton = {"Tab", "Tab", "Enter"};

// The three modules "loaded" in test mode, the controller's in the middle.
std::vector<Answer> moduleWindows(const std::string &controller) {
    return {{"/modules/pcmcia_core.o", succeed},
            {"/modules/" + controller + ".o", succeed},
            {"/modules/ds.o", succeed}};
}

std::vector<Answer> operator+(std::vector<Answer> a, const std::vector<Answer> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Answer language = {"Choose a Language", {"Enter"}};
const Answer keyboard = {"Keyboard Type", {"Enter"}};
const Answer supportDisk = {"PCMCIA support requires a PCMCIA support disk.", {"Enter"}};
const char *const question = "Do you need to use PCMCIA devices during the install?";
const char *const methodMenu = "What type of media contains the packages to be installed?";

std::string logOf(const TempDir &dir) {
    return qntest::fileExists(dir / "debug.log") ? readFile(dir / "debug.log") : "";
}

// Runs `install --test` in a fresh directory on the port space `ports`
// (none: the variable unset) and answers `answers` in order; the last one
// is only waited for. Gives the log; the port accesses are in dir/ports.
std::string runTestMode(const TempDir &dir, const std::string &ports,
                        const std::vector<Answer> &answers, const std::string &options = "",
                        const std::vector<std::string> &moreEnvironment = {}) {
    for (const char *name : {"install1.tr", "keymaps.gz"})
        runCommand("cp " + shellQuote(sampleData(name)) + " " + shellQuote(dir.path()));
    runCommand("mkdir -p " + shellQuote(dir / "probe"));
    std::vector<std::string> env = screenEnvironment;
    env.insert(env.end(), moreEnvironment.begin(), moreEnvironment.end());
    env.push_back(ports.empty() ? "QN_PORTIO_SIM" : "QN_PORTIO_SIM=" + ports);
    env.push_back("QN_PORTIO_RECORD=" + dir / "ports");
    TmuxSession screen(
        {shellQuote(installProgram()) + " --test --probe-root probe " + options, dir.path(), env});
    for (const Answer &a : answers) {
        EXPECT_TRUE(screen.waitFor(a.waitFor)) << a.waitFor << "\n" << screen.lastScreen();
        if (::testing::Test::HasFailure())
            break;
        screen.keys(a.keys);
    }
    return logOf(dir);
}

TEST(PcmciaStep, WithoutAControllerNoWindowComesForwardOrBack) {
    QN_REQUIRE_TMUX();
    TempDir dir;
    std::string log = runTestMode(
        dir, "", {language, keyboard, {methodMenu, backButton}, keyboard, {methodMenu, {}}});
    EXPECT_EQ(log.find("pcmcia"), std::string::npos) << log;
    // Each pass probed an empty simulated space, with rights.
    std::string ports = readFile(dir / "ports");
    size_t probes = 0;
    for (size_t at = 0; (at = ports.find("ioperm 0x3e0 4 on = 0\n", at)) != std::string::npos; at++)
        probes++;
    EXPECT_EQ(probes, 3u) << ports;  // forward, back, forward again
    EXPECT_NE(ports.find("inb 0x3e1 = 0xff\n"), std::string::npos) << ports;
    EXPECT_NE(ports.find("inw 0x240 = 0xffff\n"), std::string::npos) << ports;
    EXPECT_EQ(ports.find("not permitted"), std::string::npos) << ports;
}

// Port rights refused (an ordinary user's run): no controller, no window,
// and the log says why.
TEST(PcmciaStep, RefusedPortRightsPassTheStepQuietly) {
    QN_REQUIRE_TMUX();
    TempDir dir;
    std::string log =
        runTestMode(dir, "i82365,tcic,refused", {language, keyboard, {methodMenu, {}}});
    EXPECT_NE(log.find("* no rights to the ports from 0x3e0: Operation not permitted\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("pcmcia"), std::string::npos) << log;
    EXPECT_EQ(readFile(dir / "ports"), "ioperm 0x3e0 4 on = -1\nioperm 0x240 16 on = -1\n");
}

TEST(PcmciaStep, YesLoadsTheControllersModulesAndBackAsksAgain) {
    QN_REQUIRE_TMUX();
    TempDir dir;
    std::string log = runTestMode(
        dir, "tcic",
        std::vector<Answer>{language, keyboard, {question, {"Enter"}}, supportDisk} +
            moduleWindows("tcic") +
            std::vector<Answer>{
                {methodMenu, backButton}, {question, backButton}, {"Keyboard Type", {}}});
    for (const char *line : {"* pcmcia probe returned: TCIC\n", "* pcmcia pcic type: tcic\n",
                             "* test mode: not starting /sbin/cardmgr -m "
                             "/tmp/pcmcia/lib/modules/preferred\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    // Back from the method menu probed and asked again.
    size_t first = log.find("* pcmcia probe returned: TCIC\n");
    EXPECT_NE(log.find("* pcmcia probe returned: TCIC\n", first + 1), std::string::npos) << log;
}

TEST(PcmciaStep, NoLoadsNothingAndAKnownBridgeNeedsNoPort) {
    QN_REQUIRE_TMUX();
    TempDir dir;
    runCommand(
        "mkdir -p " + shellQuote(dir / "probe/proc") + " && cp " +
        shellQuote(qntest::sourcePath("installer/hardware/tests/fixtures/pcmcia-bridge/proc/pci")) +
        " " + shellQuote(dir / "probe/proc/pci"));
    std::string log = runTestMode(
        dir, "tcic", {language, keyboard, {question, {"Tab", "Enter"}}, {methodMenu, {}}});
    EXPECT_NE(log.find("* pcmcia probe returned: i82365\n* pcmcia pcic type: i82365\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("cardmgr"), std::string::npos) << log;
    EXPECT_EQ(qntest::fileExists(dir / "ports") ? readFile(dir / "ports") : "", "");
}

TEST(PcmciaStep, KickstartCommandDecidesWithoutAsking) {
    QN_REQUIRE_TMUX();
    const Answer badWord = {"PCMCIA Kickstart", {"Enter"}};
    struct Case {
        std::string kickstart;
        std::vector<Answer> answers;
        std::string logged;
    } cases[] = {
        // No "pcmcia" command: support starts, the floppy is read unasked;
        // without "lang" the language is asked in the next step.
        {"rootpw x\n", moduleWindows("i82365") + std::vector<Answer>{{"Choose a Language", {}}},
         "* test mode: not starting /sbin/cardmgr"},
        {"pcmcia --quiet On\n",
         moduleWindows("i82365") + std::vector<Answer>{{"Choose a Language", {}}},
         "* test mode: not starting /sbin/cardmgr"},
        {"pcmcia OFF\n", {{"Choose a Language", {}}}, "* pcmcia pcic type: i82365\n"},
        {"pcmcia 0\n", {{"Choose a Language", {}}}, "* pcmcia pcic type: i82365\n"},
        // Any other word: the error, then the step goes on as without
        // kickstart, which the rest of the run is now too.
        {"pcmcia 2\n",
         std::vector<Answer>{
             {"bad argument to kickstart pcmcia command: 2.", {}}, badWord, supportDisk} +
             moduleWindows("i82365") + std::vector<Answer>{{methodMenu, {}}},
         "* test mode: not starting /sbin/cardmgr"},
        {"pcmcia\n",
         std::vector<Answer>{{"command: .", {}}, badWord, supportDisk} + moduleWindows("i82365") +
             std::vector<Answer>{{methodMenu, {}}},
         "* test mode: not starting /sbin/cardmgr"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        writeFile(dir / "ks.cfg", c.kickstart);
        std::string log = runTestMode(dir, "i82365:0x83:0xff", c.answers, "--ks ks.cfg");
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.kickstart << log;
        bool started = c.logged.find("cardmgr") != std::string::npos;
        EXPECT_EQ(log.find("cardmgr") != std::string::npos, started) << c.kickstart << log;
    }
}

// The step's texts are translated, but for the kickstart error window's
// title and text. (Outside a UTF-8 locale the frames are letters, so only
// texts within one line of a window are looked for.)
TEST(PcmciaStep, TextsFollowTheLanguageButTheKickstartErrorStaysEnglish) {
    QN_REQUIRE_TMUX();
    TempDir dir;
    writeFile(dir / "ks.cfg", "pcmcia maybe\n");
    runTestMode(dir, "i82365",
                std::vector<Answer>{{"bad argument to kickstart pcmcia", {}},
                                    {"command: maybe.", {}},
                                    {"Must be 'on', '1', or 'yes' to", {}},
                                    {"PCMCIA Kickstart", {"Enter"}},
                                    {"Disquette de support PCMCIA", {}},
                                    {"Retirez la", {"Enter"}}} +
                    moduleWindows("i82365") +
                    // Back from the method menu: the step asks now, as the run
                    // left kickstart behind.
                    std::vector<Answer>{{"Methode d'installation", backButton},
                                        {"Avez-vous besoin", {}},
                                        {"Support PCMCIA", {}},
                                        {"Oui", {}},
                                        {"Retour", {}}},
                "--ks ks.cfg", {"LANG=fr"});
}

// The card manager on the support floppy: its arguments and the process
// that started it.
const char *const cardManagerStandIn =
    "#!/bin/sh\necho \"args $*\" > /tmp/cardmgr.record\necho \"parent $PPID\" >> "
    "/tmp/cardmgr.record\n";

// A private root's /tmp for the real road: a probe root with the IDE disk
// of treedisk.h, whose hard-drive source (with --forcesupp, so nothing is
// loaded from it, and the stand-in on /usr/bin/secundor is the second stage)
// ends the road at the hand-over, and the PCMCIA support floppy.
void prepareRoad(const TempDir &state) {
    std::string tmp = state / "tmp";
    runCommand("mkdir -p " + tmp + "/probe/proc " + tmp + "/probe/modules");
    writeFile(tmp + "/probe/proc/filesystems", "nodev\tproc\n\text2\n");
    writeFile(tmp + "/probe/modules/modules.dep", "");
    installertest::makeTreeDisk(tmp, tmp + "/probe");
    methodstest::makeExt2Image(tmp + "/pcmcia.img",
                               {{"sbin/cardmgr", cardManagerStandIn},
                                {"etc/pcmcia/config", "# none\n"},
                                {"lib/modules/preferred/.keep", ""}},
                               512);
    methodstest::makeExt2Image(tmp + "/floppy.img", {{"pcmcia.img", "@" + tmp + "/pcmcia.img.gz"}},
                               1440, false);
}

// `install` in real mode on an i82365 with one socket, answering the
// PCMCIA question with `answerYes` (and, with `again`, going Back from the
// method menu to answer it once more), up to the hand-over; `settings` are
// more environment settings for it ("NAME=value ").
void runRoad(const TempDir &state, bool answerYes, const std::string &settings = "",
             bool again = false) {
    prepareRoad(state);
    // Its record of loop devices also takes those of the tree's disk.
    methodstest::LoopDisks disks(state, {{"fd0", "floppy.img"}, {"ram2", "ram2.disk"}});
    std::string script =
        disks.attach() + installertest::attachTreeDisk() +
        "echo $$ > /tmp/install.pid; exec env " + settings +
        "QN_DISKIO_MAP=$QN_DISKIO_MAP,$map QN_PORTIO_SIM=i82365:0x83:0xff "
        "QN_PORTIO_RECORD=/tmp/ports.record "
        "QN_CONSOLE_RECORD=/tmp/console.record /sbin/install --force --forcesupp "
        "--probe-root /tmp/probe";
    std::string command =
        shellQuote(qntest::toolPath("privroot")) + " --state " + shellQuote(state.path()) +
        " --loop-devices --cwd /tmp --bind " + shellQuote(installProgram() + ":/sbin/install") +
        " --bind " +
        shellQuote(qntest::sourcePath("installer/hardware/tests/modtool-standin.sh") +
                   ":/bin/insmod") +
        " --bind " + shellQuote(qntest::toolPath("secundor-standin") + ":/usr/bin/secundor") +
        " --copy " + shellQuote(sampleData("install1.tr") + ":/etc/install1.tr") + " --copy " +
        shellQuote(sampleData("keymaps.gz") + ":/etc/keymaps.gz") + " -- sh -c " +
        shellQuote(script);
    TmuxSession screen({command, state.path(), screenEnvironment});
    ASSERT_NO_FATAL_FAILURE(installertest::passTheFirstWindows(screen));
    for (int pass = again ? 2 : 1; pass > 0; pass--) {
        ASSERT_TRUE(screen.waitFor(question)) << screen.lastScreen();
        if (answerYes) {
            screen.keys({"Enter"});
            ASSERT_TRUE(screen.waitFor("PCMCIA Support Disk")) << screen.lastScreen();
            screen.keys({"Enter"});
            // Shown while the cards come up.
            EXPECT_TRUE(screen.waitFor("Starting PCMCIA services...")) << screen.lastScreen();
        } else {
            screen.keys({"Tab", "Enter"});
        }
        ASSERT_TRUE(screen.waitFor("Installation Method")) << screen.lastScreen();
        if (pass > 1)
            screen.keys({"Tab", "Tab", "Tab", "Enter"});  // Back, past the check box and Ok
    }
    ASSERT_NO_FATAL_FAILURE(installertest::takeTheTreeDisk(screen, 2));
    ASSERT_EQ(screen.waitExit(60), 0) << screen.lastScreen();
}

// The card manager is started detached, so its record may come a little
// after the installer has gone on.
std::string cardManagerRecord(const TempDir &state) {
    std::string path = state / "tmp/cardmgr.record";
    for (int i = 0; i < 200 && !(qntest::fileExists(path) &&
                                 readFile(path).find("parent") != std::string::npos);
         i++)
        runCommand("sleep 0.05");
    return qntest::fileExists(path) ? readFile(path) : "";
}

TEST(PcmciaRoad, RealModeLoadsTheModulesStartsTheCardManagerAndHandsTheTypeOn) {
    QN_REQUIRE_ROOT();
    QN_REQUIRE_TMUX();
    TempDir state;
    runRoad(state, true);
    if (HasFatalFailure())
        return;

    std::string record = readFile(state / "tmp/secundor.record");
    EXPECT_EQ(
        record.rfind(
            "arg /usr/bin/secundor\narg --method\narg hd\narg --pcmcia\narg i82365\nenv ", 0),
        0u)
        << record;
    EXPECT_EQ(readFile(state / "tmp/modtool.record"),
              "/bin/insmod /modules/pcmcia_core.o\n/bin/insmod /modules/i82365.o\n"
              "/bin/insmod /modules/ds.o\n");
    // The step's modules never reach the run's list: nothing was loaded for
    // the source, so no conf.modules is written.
    EXPECT_FALSE(qntest::fileExists(state / "tmp/conf.modules"));

    std::string cardmgr = cardManagerRecord(state);
    EXPECT_EQ(cardmgr.rfind("args -m /tmp/pcmcia/lib/modules/preferred\nparent ", 0), 0u)
        << cardmgr;
    std::string installer = readFile(state / "tmp/install.pid");
    std::string parent = cardmgr.substr(cardmgr.rfind(' ') + 1);
    EXPECT_NE(parent, installer) << "the card manager is the installer's own child";

    std::string ports = readFile(state / "tmp/ports.record");
    EXPECT_NE(ports.find("inb 0x3e1 = 0x83\n"), std::string::npos) << ports;
    EXPECT_EQ(ports.find("0x240"), std::string::npos) << ports;
    std::string log = readFile(state / "tty3");
    EXPECT_NE(log.find("* pcmcia probe returned: i82365\n* pcmcia pcic type: i82365\n"),
              std::string::npos)
        << log;
}

// QN_CARDMGR names another card manager; one that cannot be run goes
// unnoticed but for the pause.
TEST(PcmciaRoad, ACardManagerThatCannotRunIsNotNoticed) {
    QN_REQUIRE_ROOT();
    QN_REQUIRE_TMUX();
    TempDir state;
    runRoad(state, true, "QN_CARDMGR=/tmp/no-such-cardmgr ");
    if (HasFatalFailure())
        return;
    EXPECT_NE(readFile(state / "tmp/secundor.record").find("arg --pcmcia\narg i82365\n"),
              std::string::npos);
    EXPECT_NE(readFile(state / "tmp/modtool.record").find("/bin/insmod /modules/ds.o\n"),
              std::string::npos);
    // The floppy's own card manager was not the one started.
    EXPECT_FALSE(qntest::fileExists(state / "tmp/cardmgr.record"));
}

TEST(PcmciaRoad, AfterNoTheTypeIsStillHandedOnAndNothingIsLoaded) {
    QN_REQUIRE_ROOT();
    QN_REQUIRE_TMUX();
    TempDir state;
    runRoad(state, false);
    if (HasFatalFailure())
        return;
    std::string record = readFile(state / "tmp/secundor.record");
    EXPECT_NE(record.find("arg --pcmcia\narg i82365\n"), std::string::npos) << record;
    EXPECT_FALSE(qntest::fileExists(state / "tmp/modtool.record"));
    EXPECT_FALSE(qntest::fileExists(state / "tmp/cardmgr.record"));
}

// Back from the method menu to the step, and Yes again: the support disk of
// the first pass is given back and loaded again (a mounted RAM disk would be
// busy), the services start again, and the road goes on.
TEST(PcmciaRoad, TheStepRunAgainLoadsItsDiskAgain) {
    QN_REQUIRE_ROOT();
    QN_REQUIRE_TMUX();
    TempDir state;
    runRoad(state, true, "", true);
    if (HasFatalFailure())
        return;
    std::string modules = "/bin/insmod /modules/pcmcia_core.o\n/bin/insmod /modules/i82365.o\n"
                          "/bin/insmod /modules/ds.o\n";
    EXPECT_EQ(readFile(state / "tmp/modtool.record"), modules + modules);
    EXPECT_NE(readFile(state / "tmp/secundor.record").find("arg --pcmcia\narg i82365\n"),
              std::string::npos);
    std::string log = readFile(state / "tty3");
    EXPECT_EQ(log.find("error writing to device"), std::string::npos) << log;
    EXPECT_TRUE(methodstest::diskStartsWith(state / "tmp/ram2.disk", state / "tmp/pcmcia.img"));
}

}  // namespace
