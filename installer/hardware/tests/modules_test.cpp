// Driver loading in test mode without a screen (the runner then reports
// success without running anything), module dependencies, and conf.modules
// with its readers in a temporary directory.
#include "core/paths.h"
#include "core/runflags.h"
#include "hardware/drivertable.h"
#include "hardware/modlist.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

// Declared by hand because no included header is relied on for it. It is process-wide state: one
// test sets it to 1, and Loading::TearDown puts it back to 0 so that later tests are not affected.
extern int expertMode;

namespace {

// Gives the path of a directory under the fixtures, which a test assigns to probeRoot so that the
// kernel files are looked up there.
std::string fixture(const std::string &name) {
    return qntest::sourcePath("installer/hardware/tests/fixtures/" + name);
}

// "name:type:subtype:flags:arg arg ..." per node.
std::vector<std::string> listed(ModuleList modules) {
    // Type and subtype are printed as enum numbers, so the expected strings depend on the
    // enumerator values. For example, "ne" loaded with DRIVER_NET and NET_ETHERNET starts
    // "ne:1:1:", while "ppa" with DRIVER_SCSI and NET_NONE starts "ppa:0:0:". Renumbering either
    // enum breaks the expectations here without any change in behaviour.
    std::vector<std::string> lines;
    for (LoadedModule *node = modules; node; node = node->next) {
        std::string line = std::string(node->name) + ":" + std::to_string(node->type) + ":" +
                           std::to_string(node->subtype) + ":" + std::to_string(node->flags) + ":";
        // The blank goes before every argument but the first, so a list joins without a trailing
        // blank. Joining also hides where one argument ends: two arguments "io=0x300", "irq=5" and
        // the single argument "io=0x300 irq=5" print alike. Tests that care about the split check
        // argCount as well.
        for (int i = 0; i < node->argCount; i++)
            line += (i ? " " : "") + std::string(node->args[i]);
        // argCount leaves out the closing null pointer, which must still be there because
        // exec-style argument vectors end with one.
        EXPECT_EQ(node->args[node->argCount], nullptr);
        lines.push_back(line);
    }
    return lines;
}

// Test mode, expert mode, probeRoot and the dependency table outlive a single test, so TearDown
// resets the four of them along with the module list. A test may therefore change any of them
// freely. A new test that touches other global state has to restore that itself, or extend
// TearDown.
class Loading : public ::testing::Test {
protected:
    void SetUp() override { setInstallerTestMode(1); }
    void TearDown() override {
        // Freeing also sets the head to null, which PciProbeLoadsEachKnownModuleOnce relies on
        // when it frees the list and then expects nullptr. That is why a test may free modules_
        // midway and this call can still run afterwards.
        freeModuleList(&modules_);
        freeModuleDeps();
        setInstallerTestMode(0);
        expertMode = 0;
        probeRoot.clear();
    }
    // Writes the text as a modules.dep file and replaces the dependency table from it. A failed
    // ASSERT returns from this helper only; the calling test would carry on and fail at its own
    // checks.
    void deps(const std::string &text) {
        qntest::writeFile(dir_ / "modules.dep", text);
        ASSERT_EQ(readModuleDeps((dir_ / "modules.dep").c_str()), 0);
    }
    qntest::TempDir dir_;
    ModuleList modules_ = nullptr;
};

// A usable line is a module name, a colon and at least one needed module. Blanks around the name
// and runs of blanks between the needed modules do not count, as the "isofs" and "nfs" lines show.
// "8390" occurs only on the right-hand side, so asking for its needs gives an empty list, just as
// for the dropped lines.
TEST_F(Loading, ModulesDepLines) {
    deps("ne: 8390\n"
         "3c59x\n"                        // no colon: dropped
         "plip:\n"                        // nothing needed: dropped
         "nfs:   sunrpc   lockd\n"
         "  isofs : nls_base\n"
         "ppa: parport parport_pc");      // last line without a newline
    struct Case {
        const char *module;
        std::vector<std::string> needs;
    } cases[] = {{"ne", {"8390"}},
                 {"3c59x", {}},
                 {"plip", {}},
                 {"nfs", {"sunrpc", "lockd"}},
                 {"isofs", {"nls_base"}},
                 {"ppa", {"parport", "parport_pc"}},
                 {"8390", {}}};
    for (const Case &c : cases)
        EXPECT_EQ(moduleDependencies(c.module), c.needs) << c.module;
    // A file that cannot be read gives 1, where a read file gives 0 even if some of its lines were
    // dropped.
    EXPECT_EQ(readModuleDeps((dir_ / "missing.dep").c_str()), 1);
}

// "ne" needs "8390", which needs "netcore", so the nodes appear as netcore, 8390, ne. Dependencies
// get type 4, the filesystem class, but take over the subtype of the module that was asked for:
// 4:1 under the Ethernet card, 4:0 under "ppa". "parport" is needed by both "ppa" and "parport_pc"
// and still has a single node. The "irq=7" of "parport_pc" was not passed in; it is the default
// that ParametersWithoutADialog checks.
TEST_F(Loading, DependenciesLoadFirstAsFilesystemModulesAndOnlyOnce) {
    deps("ne: 8390\n8390: netcore\nppa: parport parport_pc\nparport_pc: parport\n");
    ASSERT_EQ(loadModuleWithDeps("ne", DRIVER_NET, NET_ETHERNET, &modules_, 1, "io=0x300 irq=5"), 0);
    // Loading a module that is already in the list counts as success. The node from the first call
    // keeps its parameters, although this call passes none.
    ASSERT_EQ(loadModuleWithDeps("ne", DRIVER_NET, NET_ETHERNET, &modules_, 1, nullptr), 0);
    ASSERT_EQ(loadNamedModule("ppa", DRIVER_SCSI, NET_NONE, &modules_), 0);
    EXPECT_EQ(listed(modules_),
              (std::vector<std::string>{
                  "netcore:4:1:0:/bin/insmod /modules/netcore.o",
                  "8390:4:1:0:/bin/insmod /modules/8390.o",
                  "ne:1:1:0:/bin/insmod /modules/ne.o io=0x300 irq=5",
                  "parport:4:0:0:/bin/insmod /modules/parport.o",
                  "parport_pc:4:0:0:/bin/insmod /modules/parport_pc.o irq=7",
                  "ppa:0:0:0:/bin/insmod /modules/ppa.o",
              }));
}

// While "a" is being loaded it pulls in "b", which pulls in "c". The need of "c" for "a" must not
// start "a" again, so the recursion turns round there and the nodes are added on the way back: c,
// b, a. A module that needs itself gets one node. Without a guard against modules already under
// way, this test would not return.
TEST_F(Loading, DependencyLoopsEnd) {
    deps("a: b\nb: c\nc: a\nself: self\n");
    ASSERT_EQ(loadNamedModule("a", DRIVER_OTHER, NET_NONE, &modules_), 0);
    ASSERT_EQ(loadNamedModule("self", DRIVER_OTHER, NET_NONE, &modules_), 0);
    std::vector<std::string> names;
    for (LoadedModule *node = modules_; node; node = node->next)
        names.push_back(node->name);
    EXPECT_EQ(names, (std::vector<std::string>{"c", "b", "a", "self"}));
}

// With the last argument 1 no screen is needed, and the arguments are the defaults known for the
// module. A module without defaults leaves the vector empty and still returns 0, so an empty
// result is not a failure.
TEST_F(Loading, ParametersWithoutADialog) {
    struct Case {
        const char *module;
        std::vector<std::string> args;
    } cases[] = {{"ne", {"io=0x300"}},      {"de4x5", {"io=0"}}, {"parport_pc", {"irq=7"}},
                 {"vfat", {}},              {"3c59x", {}},       {"cdu31a", {}}};
    for (const Case &c : cases) {
        std::vector<std::string> args;
        EXPECT_EQ(moduleOptionsDialog(c.module, &args, 1), 0);
        EXPECT_EQ(args, c.args) << c.module;
    }
}

// The "pci" fixture has five network results: rtl8139 twice, 3c59x twice and sunhme once. Repeated
// modules are loaded once, and sunhme is skipped because it has no row in the driver table, as the
// PciTables test in pci_test.cpp records. Modules keep the order of their first device, and the
// SCSI call adds its own after them in the same list.
TEST_F(Loading, PciProbeLoadsEachKnownModuleOnce) {
    probeRoot = fixture("pci");
    EXPECT_EQ(loadDeviceDriver(DRIVER_NET, &modules_, DRIVER_NO_MENU), 0);
    EXPECT_EQ(loadDeviceDriver(DRIVER_SCSI, &modules_, DRIVER_NO_MENU), 0);
    EXPECT_EQ(listed(modules_),
              (std::vector<std::string>{
                  "rtl8139:1:1:0:/bin/insmod /modules/rtl8139.o",
                  "3c59x:1:1:0:/bin/insmod /modules/3c59x.o",
                  "aic7xxx:0:0:0:/bin/insmod /modules/aic7xxx.o",
                  "ncr53c8xx:0:0:0:/bin/insmod /modules/ncr53c8xx.o",
              }));
    // Nothing new to load: nothing loaded, and no menu asked for.
    freeModuleList(&modules_);
    EXPECT_EQ(loadDeviceDriver(DRIVER_CDROM, &modules_, DRIVER_NO_MENU), 1);
    // Network cards are present in this fixture, so the result 1 shows that DRIVER_NO_PCI really
    // keeps the probe from being used.
    EXPECT_EQ(loadDeviceDriver(DRIVER_NET, &modules_, DRIVER_NO_MENU | DRIVER_NO_PCI), 1);
    EXPECT_EQ(modules_, nullptr);
}

// A device is loaded without asking only when its candidate is unique. The three candidates of the
// AIC-7860 all name aic7xxx, yet three rows still count as a choice. The unknown SCSI device in
// the same fixture adds nothing either. One loaded module is enough for the return value 0.
TEST_F(Loading, SeveralCandidatesOrExpertModeLoadNothingSilently) {
    probeRoot = fixture("pcitext");
    // AIC-7860 has three candidates; the 53c815 has one.
    EXPECT_EQ(loadDeviceDriver(DRIVER_SCSI, &modules_, DRIVER_NO_MENU), 0);
    EXPECT_EQ(listed(modules_),
              (std::vector<std::string>{"ncr53c8xx:0:0:0:/bin/insmod /modules/ncr53c8xx.o"}));
    freeModuleList(&modules_);
    // The network part of this fixture does have devices with one candidate, tulip and 3c59x, so
    // the empty list comes from expert mode and not from a lack of cards. The list was freed just
    // before so that the null check covers this call alone.
    expertMode = 1;
    EXPECT_EQ(loadDeviceDriver(DRIVER_NET, &modules_, DRIVER_NO_MENU), 1);
    EXPECT_EQ(modules_, nullptr);
}

TEST_F(Loading, FilesystemModules) {
    // Test mode always loads.
    EXPECT_EQ(loadFilesystemModule("vfat", "vfat", &modules_), 0);
    EXPECT_EQ(listed(modules_),
              (std::vector<std::string>{"vfat:4:0:0:/bin/insmod /modules/vfat.o"}));
    freeModuleList(&modules_);

    // Outside test mode a filesystem the kernel lists needs no module.
    setInstallerTestMode(0);
    // The temporary directory becomes a small root of its own, since probeRoot is put in front of
    // "/proc/filesystems".
    ASSERT_EQ(mkdir((dir_ / "proc").c_str(), 0755), 0);
    // In the string, "\text2" is a tab followed by "ext2". Both line shapes of the kernel file
    // occur: "nodev", a tab and a name, or just a tab and a name. "nfs" has to be found on a
    // "nodev" line.
    qntest::writeFile(dir_ / "proc/filesystems", "nodev\tproc\n\text2\n\tvfat\nnodev\tnfs\n");
    probeRoot = dir_.path();
    for (const char *fs : {"vfat", "ext2", "nfs"})
        EXPECT_EQ(loadFilesystemModule(fs, fs, &modules_), 0) << fs;
    EXPECT_EQ(modules_, nullptr);
    // Without the list the function cannot tell whether a module is needed, so it fails and loads
    // nothing. The message names the plain "/proc/filesystems", without the probe root.
    probeRoot = (dir_ / "nowhere");
    testing::internal::CaptureStderr();
    EXPECT_EQ(loadFilesystemModule("vfat", "vfat", &modules_), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "Cannot open /proc/filesystems: No such file or directory"),
              std::string::npos);
    EXPECT_EQ(modules_, nullptr);
}

// Two CD-ROM modules are loaded and "sbpcd", the earlier one, is removed while "mcd" stays. A
// module without a driver table row is left in the list although its class matches. The return
// value is 0 in the three cases, so it does not tell whether something was removed; the list has
// to be looked at.
TEST_F(Loading, UnloadingTakesTheFirstNodeOfTheClass) {
    ASSERT_EQ(loadNamedModule("sbpcd", DRIVER_CDROM, NET_NONE, &modules_), 0);
    ASSERT_EQ(loadNamedModule("mcd", DRIVER_CDROM, NET_NONE, &modules_), 0);
    ASSERT_EQ(loadNamedModule("notinthetable", DRIVER_SCSI, NET_NONE, &modules_), 0);
    EXPECT_EQ(unloadDriverOfType(DRIVER_CDROM, &modules_), 0);
    EXPECT_EQ(unloadDriverOfType(DRIVER_SCSI, &modules_), 0);  // no row: stays
    EXPECT_EQ(unloadDriverOfType(DRIVER_NET, &modules_), 0);   // no node
    std::vector<std::string> names;
    for (LoadedModule *node = modules_; node; node = node->next)
        names.push_back(node->name);
    EXPECT_EQ(names, (std::vector<std::string>{"mcd", "notinthetable"}));
}

// A list as loading would have built it.
void add(ModuleList *modules, const char *name, DriverType type, NetSubtype subtype,
         std::vector<std::string> parameters = {}) {
    // The parameters must follow the insmod program and the module path, which insmodArguments
    // supplies: {"io=0x300"} for "ne" becomes "/bin/insmod /modules/ne.o io=0x300". Going round
    // the loader means that no dependencies and no default parameters slip in, so a test decides
    // exactly which nodes exist.
    std::vector<std::string> args = insmodArguments(name);
    args.insert(args.end(), parameters.begin(), parameters.end());
    appendLoadedModule(modules, newLoadedModule(name, type, subtype, args));
}

// The lines that end a written conf.modules whatever the list holds, in a new file as well as in
// an appended one. With an empty list they are the whole file.
const char fixedLines[] =
    "alias parport_lowlevel parport_pc\n"
    "pre-install pcmcia_core /etc/rc.d/init.d/pcmcia start\n";

class ModuleConfig : public Loading {
protected:
    // This replaces Loading::SetUp and does not call it. In test mode the writer creates no file
    // and the reader adds no nodes, so these tests need it off. TearDown is inherited unchanged.
    void SetUp() override { setInstallerTestMode(0); }
    std::string written() { return qntest::readFile(dir_ / "conf.modules"); }
};

// Each class counts for itself in load order: Ethernet from eth0, token ring from tr0, and SCSI
// with no number first, then 1 and 2. An "options" line follows the alias of its module when there
// are parameters. The filesystem modules write nothing, so "8390" does not use up eth0 despite its
// Ethernet subtype. "plip" gets no line here, and "sbpcd" gets only its options.
TEST_F(ModuleConfig, LinesByClassInLoadOrder) {
    add(&modules_, "8390", DRIVER_FS, NET_ETHERNET);
    add(&modules_, "ne", DRIVER_NET, NET_ETHERNET, {"io=0x300"});
    add(&modules_, "3c59x", DRIVER_NET, NET_ETHERNET);
    add(&modules_, "aic7xxx", DRIVER_SCSI, NET_NONE);
    add(&modules_, "plip", DRIVER_NET, NET_PLIP);
    add(&modules_, "ibmtr", DRIVER_NET, NET_TOKENRING, {"io=0xa20", "irq=9"});
    add(&modules_, "ncr53c8xx", DRIVER_SCSI, NET_NONE);
    add(&modules_, "BusLogic", DRIVER_SCSI, NET_NONE);
    add(&modules_, "isofs", DRIVER_FS, NET_NONE);
    add(&modules_, "sbpcd", DRIVER_CDROM, NET_NONE, {"sbpcd=0x230,1"});
    // The last argument chooses the mode: 0 writes the file anew, 1 appends to it.
    ASSERT_EQ(writeModuleConfig(dir_.path().c_str(), &modules_, 0), 0);
    EXPECT_EQ(written(), std::string("alias eth0 ne\n"
                                     "options ne io=0x300\n"
                                     "alias eth1 3c59x\n"
                                     "alias scsi_hostadapter aic7xxx\n"
                                     "alias tr0 ibmtr\n"
                                     "options ibmtr io=0xa20 irq=9\n"
                                     "alias scsi_hostadapter1 ncr53c8xx\n"
                                     "alias scsi_hostadapter2 BusLogic\n"
                                     "options sbpcd sbpcd=0x230,1\n") +
                             fixedLines);
    // There was no earlier file, so there is nothing to keep as a backup.
    EXPECT_FALSE(qntest::fileExists(dir_ / "conf.modules.orig"));

    // A second write keeps the first file as ".orig".
    std::string first = written();
    freeModuleList(&modules_);
    ASSERT_EQ(writeModuleConfig(dir_.path().c_str(), &modules_, 0), 0);
    EXPECT_EQ(written(), fixedLines);
    EXPECT_EQ(qntest::readFile(dir_ / "conf.modules.orig"), first);
}

// Test mode reports success but leaves the directory untouched. The two failures are told apart by
// their message: one for a file that cannot be opened, one for data that cannot be written.
TEST_F(ModuleConfig, TestModeAndUnwritableDirectories) {
    add(&modules_, "ne", DRIVER_NET, NET_ETHERNET);
    setInstallerTestMode(1);
    EXPECT_EQ(writeModuleConfig(dir_.path().c_str(), &modules_, 0), 0);
    EXPECT_FALSE(qntest::fileExists(dir_ / "conf.modules"));
    setInstallerTestMode(0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(writeModuleConfig((dir_ / "missing").c_str(), &modules_, 0), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "Error: cannot open module config file: No such file or directory"),
              std::string::npos);
    // Writes to Linux's "/dev/full" fail with "No space left on device", so a link to it stands in
    // for a full disk. Where the device does not exist this part is left out.
    if (qntest::fileExists("/dev/full")) {
        ASSERT_EQ(symlink("/dev/full", (dir_ / "conf.modules").c_str()), 0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(writeModuleConfig(dir_.path().c_str(), &modules_, 1), 1);
        EXPECT_NE(testing::internal::GetCapturedStderr().find(
                      "cannot write module config file: No space left on device"),
                  std::string::npos);
    }
}

// On a full disk the second stage's conf.modules is never cut: written anew
// or appended to, the file that was there stays whole under its own name,
// and without one none is left.
TEST_F(ModuleConfig, AFullDiskLeavesTheOldFileOrNone) {
    // More than a page of lines: a write over the old file cannot fit either.
    for (int i = 0; i < 200; i++)
        add(&modules_, "ne", DRIVER_NET, NET_ETHERNET, {"io=0x" + std::to_string(300 + i)});
    // Both modes have to meet the same promise, and the trace text tells which of them failed.
    for (int append : {0, 1}) {
        SCOPED_TRACE(append ? "appending" : "written anew");
        qntest::expectOldFileOrNone("conf.modules", [&](const std::string &directory) {
            testing::internal::CaptureStderr();
            EXPECT_EQ(writeModuleConfig(directory.c_str(), &modules_, append), 1);
            // The whole of stderr is compared, so a second message about the same failure would
            // also fail the test.
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      "Error: cannot write module config file: No space left on device\n");
        });
    }
}

// The flags say what the file already has for a module: 1 for its alias, 2 for its options. "ne"
// has both and gets 3, "aic7xxx" has an alias only and gets 1. Numbering goes on from the file, so
// the next cards become eth1 and scsi_hostadapter1 rather than starting again at eth0.
TEST_F(ModuleConfig, AppendingSkipsWhatTheFileHoldsAndKeepsItsNumbers) {
    qntest::writeFile(dir_ / "conf.modules",
                      "alias eth0 ne\noptions ne io=0x300\nalias scsi_hostadapter aic7xxx\n");
    add(&modules_, "ne", DRIVER_NET, NET_ETHERNET, {"io=0x300"});
    add(&modules_, "aic7xxx", DRIVER_SCSI, NET_NONE);
    add(&modules_, "3c59x", DRIVER_NET, NET_ETHERNET, {"debug=1"});
    add(&modules_, "BusLogic", DRIVER_SCSI, NET_NONE);
    // Marking comes before the appending write, because the flags it sets are what tell which
    // lines are already there.
    ASSERT_EQ(markConfiguredModules(dir_.path().c_str(), &modules_), 0);
    EXPECT_EQ(listed(modules_)[0], "ne:1:1:3:/bin/insmod /modules/ne.o io=0x300");
    EXPECT_EQ(listed(modules_)[1], "aic7xxx:0:0:1:/bin/insmod /modules/aic7xxx.o");
    ASSERT_EQ(writeModuleConfig(dir_.path().c_str(), &modules_, 1), 0);
    EXPECT_EQ(written(), std::string("alias eth0 ne\noptions ne io=0x300\n"
                                     "alias scsi_hostadapter aic7xxx\n"
                                     "alias eth1 3c59x\n"
                                     "options 3c59x debug=1\n"
                                     "alias scsi_hostadapter1 BusLogic\n") +
                             fixedLines);
    EXPECT_EQ(markConfiguredModules((dir_ / "missing").c_str(), &modules_), 1);
}

// Three modules come out of these lines. Numbers of two digits and extra blanks are accepted;
// lines without a module or without parameters, and aliases of other kinds such as "sound", are
// passed over. The options of "tulip" join the node its alias made, while "lp" has no alias and
// gets a node of type 1000. The last line begins with 300 blanks and gives no module; reading it
// in fixed-size pieces could make its tail look like a fresh "alias" line.
TEST_F(ModuleConfig, ReadersCopeWithShortLongAndWideLines) {
    std::string longOptions(400, 'x');
    qntest::writeFile(dir_ / "conf.modules",
                      "alias eth10 tulip\n"
                      "alias\n"
                      "alias eth\n"
                      "alias scsi_hostadapter\n"
                      "alias  scsi_hostadapter12   megaraid\n"
                      "alias sound sb\n"
                      "options\n"
                      "options tulip\n"
                      "options tulip debug=1  full_duplex=1\n"
                      "options lp parport=0 " + longOptions + "\n"
                      "options xx\n" +
                      // A long line is one line, however long.
                      std::string(300, ' ') + "alias eth3 bogus\n");
    ASSERT_EQ(readModuleConfig(dir_.path().c_str(), &modules_), 0);
    EXPECT_EQ(listed(modules_),
              (std::vector<std::string>{
                  "tulip:1:1:0:/bin/insmod /modules/tulip.o debug=1  full_duplex=1",
                  "megaraid:0:0:0:/bin/insmod /modules/megaraid.o",
                  "lp:1000:0:0:/bin/insmod /modules/lp.o parport=0 " + longOptions,
              }));
    // Program, path and one parameter string make three. The reader keeps the rest of an options
    // line as a single argument, including the two blanks between "debug=1" and "full_duplex=1".
    EXPECT_EQ(modules_->argCount, 3);

    ASSERT_EQ(markConfiguredModules(dir_.path().c_str(), &modules_), 0);
    // "tulip" has an alias and options (1 + 2 = 3), "megaraid" only an alias (1) and "lp" only
    // options (2).
    EXPECT_EQ(modules_->flags, 3);
    EXPECT_EQ(modules_->next->flags, 1);
    EXPECT_EQ(modules_->next->next->flags, 2);

    // The file is there and readable, so the empty list shows that test mode skips the reading
    // while still returning 0.
    setInstallerTestMode(1);
    ModuleList other = nullptr;
    EXPECT_EQ(readModuleConfig(dir_.path().c_str(), &other), 0);
    EXPECT_EQ(other, nullptr);
    setInstallerTestMode(0);
    EXPECT_EQ(readModuleConfig((dir_ / "missing").c_str(), &other), 1);
}

// Names, classes, subtypes and parameters survive a round trip. The comparison is on joined text,
// since "io=0x300" and "irq=5" go in as two arguments and come back as one.
TEST_F(ModuleConfig, WrittenFileReadsBack) {
    add(&modules_, "ne", DRIVER_NET, NET_ETHERNET, {"io=0x300", "irq=5"});
    add(&modules_, "aic7xxx", DRIVER_SCSI, NET_NONE);
    add(&modules_, "ncr53c8xx", DRIVER_SCSI, NET_NONE, {"sync=10"});
    ASSERT_EQ(writeModuleConfig(dir_.path().c_str(), &modules_, 0), 0);
    // The fixture frees modules_ only, so this second list has to be freed at the end of the test.
    ModuleList back = nullptr;
    ASSERT_EQ(readModuleConfig(dir_.path().c_str(), &back), 0);
    EXPECT_EQ(listed(back), (std::vector<std::string>{
                                "ne:1:1:0:/bin/insmod /modules/ne.o io=0x300 irq=5",
                                "aic7xxx:0:0:0:/bin/insmod /modules/aic7xxx.o",
                                "ncr53c8xx:0:0:0:/bin/insmod /modules/ncr53c8xx.o sync=10",
                            }));
    freeModuleList(&back);
}

}  // namespace
