// The installer's driver loading in real mode against modules that really
// run: inside a private root, "/bin/insmod" and "/bin/rmmod" are the
// install program itself, "/modules" holds the network drivers as shipped
// with a modules.dep, and QN_MODCALLS points at the i386 simulated kernel
// under qemu-i386 with an NE-style card on its ISA bus. Loading by kickstart
// "device" command and by the driver menu brings in nsether (8390) first,
// then ne, whose probe finds the card model. The kernel runs with
// --mirror-netdevs, so each network device it registers also appears under
// its name in the private root's network namespace: that is what the
// Ethernet check sees, so it finds eth0 exactly when the kernel's layer
// registered one.
#include "hardware/drivertable.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using qntest::readFile;
using qntest::shellQuote;
using qntest::TempDir;
using qntest::TmuxSession;

namespace {

std::string modulesDir() {
    const char *dir = getenv("QN_MODULES");
    return dir ? dir : QN_MODULE_DIR;
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

const std::string fixedConfLines =
    "alias parport_lowlevel parport_pc\n"
    "pre-install pcmcia_core /etc/rc.d/init.d/pcmcia start\n";

class SimulatedKernelRoad : public ::testing::Test {
protected:
    void SetUp() override {
        if (!qntest::isRoot())
            GTEST_SKIP() << "needs root for the private-root sandbox";
        if (system("command -v qemu-i386 >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "qemu-i386 is not installed";
        if (qntest::inPrivateRoot(state, "true").status == 77)
            GTEST_SKIP() << "no private root here";
        ASSERT_EQ(qntest::runCommand("mkdir -p " + shellQuote(state / "tmp/modules") + " " +
                                     shellQuote(state / "tmp/empty"))
                      .status,
                  0);
        for (const char *module : {"8390.o", "tests/ne.o", "apricot.o"}) {
            std::string from = modulesDir() + "/" + module;
            if (!qntest::fileExists(from)) {
#ifdef QN_DRIVERS_BUILT
                FAIL() << from << " is missing although the drivers are built";
#else
                GTEST_SKIP() << from << " has not been built";
#endif
            }
            ASSERT_EQ(qntest::runCommand("cp " + shellQuote(from) + " " +
                                         shellQuote(state / "tmp/modules"))
                          .status,
                      0);
        }
        qntest::writeFile(state / "tmp/modules/modules.dep", "ne: 8390\n");
    }

    // privroot's options: the install program as insmod and rmmod, the
    // modules at "/modules".
    std::string binds() const {
        std::string install = qntest::binPath("install");
        return "--bind " + shellQuote(install + ":/bin/insmod") + " --bind " +
               shellQuote(install + ":/bin/rmmod") + " --bind " +
               shellQuote(state / "tmp/modules") + ":/modules";
    }

    // A shell script for inside the private root: the kernel with an NE card
    // at 0x300, `harness` run against it, then the kernel's module list and
    // network devices saved in /tmp and the kernel stopped.
    std::string script(const std::string &harnessArguments) const {
        std::string ctl = shellQuote(qntest::binPath("simkernelctl"));
        return "qemu-i386 " + shellQuote(QN_SIMKERNEL_I386) +
               " --state /tmp/k --release 2.2.9-19qnr --versions --hw 'ne io=0x300 irq=9'"
               " --mirror-netdevs --lifetime 300 2>/tmp/kernel.err & kernel=$!; "
               "i=0; while [ ! -S /tmp/k/socket ] && [ $i -lt 1500 ]; do "
               "sleep 0.02; i=$((i+1)); done; "
               "export QN_MODCALLS=sim:/tmp/k; " +
               shellQuote(qntest::toolPath("hw-harness")) +
               " --probe-root /tmp/empty --deps /modules/modules.dep " + harnessArguments + "; "
               "status=$?; " + ctl + " modules >/tmp/modules.txt; " + ctl +
               " netdevs >/tmp/netdevs.txt; ip -br link >/tmp/links.txt; "
               "kill $kernel; wait $kernel 2>/dev/null; exit $status";
    }

    std::string kernelLog() const { return readFile(state / "tmp/k/kernel.log"); }

    TempDir state;
};

TEST_F(SimulatedKernelRoad, KickstartDeviceLoadsTheDependencyFirstAndTheProbeFindsTheCard) {
    qntest::writeFile(state / "tmp/ks.cfg", "device ethernet ne --opts io=0x300\n");
    qntest::CommandResult r = qntest::inPrivateRoot(
        state, script("--ks /tmp/ks.cfg --out /tmp/out load net 1 ethernet write /tmp 0"),
        binds());
    ASSERT_EQ(r.status, 0) << r.output << readFile(state / "tmp/kernel.err");
    EXPECT_EQ(readFile(state / "tmp/out"),
              "load net 1 -> 0\n"
              "ethernet -> 1\n"
              "write /tmp 0 -> 0\n"
              "module 8390 type 4 subtype 1 flags 0 args /bin/insmod /modules/8390.o\n"
              "module ne type 1 subtype 1 flags 0 args /bin/insmod /modules/ne.o io=0x300\n");
    EXPECT_EQ(readFile(state / "tmp/conf.modules"),
              "alias eth0 ne\noptions ne io=0x300\n" + fixedConfLines);
    // The kernel ran nsether, then ne, whose probe found the card model.
    std::string log = kernelLog();
    size_t core = log.find("simkernel: module 8390 running"),
           card = log.find("\neth0: NE2000 at 0x300, IRQ 9, 00 00 c0 12 34 56.\n");
    ASSERT_NE(core, std::string::npos) << log;
    ASSERT_NE(card, std::string::npos) << log;
    EXPECT_LT(core, card);
    EXPECT_TRUE(contains(log, "simkernel: eth0 registered: mirrored into this network namespace"))
        << log;
    std::string modules = readFile(state / "tmp/modules.txt");
    EXPECT_TRUE(contains(modules, "\n8390 ")) << modules;
    EXPECT_TRUE(contains(modules, "[ne]\n")) << modules;
    EXPECT_EQ(readFile(state / "tmp/netdevs.txt"),
              "eth0 down io 0x300 irq 9 address 00:00:c0:12:34:56\n");
    // What the Ethernet check saw: the mirror, with the card's address.
    EXPECT_TRUE(contains(readFile(state / "tmp/links.txt"), "00:00:c0:12:34:56"))
        << readFile(state / "tmp/links.txt");
}

TEST_F(SimulatedKernelRoad, NoCardAtTheAddressLeavesTheDependencyAndNoInterface) {
    qntest::writeFile(state / "tmp/ks.cfg", "device ethernet ne --opts io=0x340\n");
    qntest::CommandResult r = qntest::inPrivateRoot(
        state, script("--ks /tmp/ks.cfg --out /tmp/out load net 1 ethernet"), binds());
    ASSERT_EQ(r.status, 0) << r.output << readFile(state / "tmp/kernel.err");
    // The probe fails in the kernel, insmod reports it, the dependency stays
    // loaded and listed, and the check finds no eth0.
    EXPECT_EQ(readFile(state / "tmp/out"),
              "load net 1 -> 1\n"
              "ethernet -> 0\n"
              "module 8390 type 4 subtype 1 flags 0 args /bin/insmod /modules/8390.o\n");
    EXPECT_TRUE(contains(readFile(state / "tty3"), "* insmod failed!\n"));
    // Programs the installer runs write to the fifth console.
    std::string programs = readFile(state / "tty5");
    EXPECT_TRUE(contains(programs, "/modules/ne.o: init_module: Device or resource busy"))
        << programs;
    std::string modules = readFile(state / "tmp/modules.txt");
    EXPECT_TRUE(contains(modules, "8390 ")) << modules;
    EXPECT_FALSE(contains(modules, "ne ")) << modules;
    EXPECT_EQ(readFile(state / "tmp/netdevs.txt"), "");
    EXPECT_FALSE(contains(kernelLog(), "registered")) << kernelLog();
}

TEST_F(SimulatedKernelRoad, DriverMenuLoadsTheDependencyFirstAndTheCheckFindsTheCard) {
    if (!TmuxSession::available())
        GTEST_SKIP() << "tmux is not installed";
    // The menu lists the network rows of the driver table in table order.
    int downs = 0;
    for (int i = 0; i < driverTableCount && driverTable[i].module; i++) {
        if (driverTable[i].type != DRIVER_NET)
            continue;
        if (std::string(driverTable[i].module) == "ne")
            break;
        downs++;
    }
    TmuxSession screen({shellQuote(qntest::toolPath("privroot")) + " --state " +
                            shellQuote(state.path()) + " " + binds() + " -- sh -c " +
                            shellQuote(script("--screen --out /tmp/out load net 0 ethernet "
                                              "write /tmp 0")),
                        state.path(),
                        {"LANG", "LC_ALL", "LINGUAS", "DEBUG", "TERM=screen"},
                        80,
                        25});
    ASSERT_TRUE(screen.waitFor("Which driver should I try?")) << screen.lastScreen();
    screen.keys(std::vector<std::string>(static_cast<size_t>(downs), "Down"));
    ASSERT_TRUE(screen.waitFor("NE2000 and compatible")) << screen.lastScreen();
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.waitFor("In many cases, the ne driver")) << screen.lastScreen();
    screen.keys({"Up", "Enter"});  // Autoprobe: the row's default io=0x300
    ASSERT_EQ(screen.waitExit(), 0) << screen.lastScreen();
    EXPECT_EQ(readFile(state / "tmp/out"),
              "load net 0 -> 0\n"
              "ethernet -> 1\n"
              "write /tmp 0 -> 0\n"
              "module 8390 type 4 subtype 1 flags 0 args /bin/insmod /modules/8390.o\n"
              "module ne type 1 subtype 1 flags 0 args /bin/insmod /modules/ne.o io=0x300\n");
    EXPECT_TRUE(contains(readFile(state / "tty3"), "* picked driver NE2000 and compatible\n"));
    // The check ran after the load and found the device the layer registered.
    EXPECT_FALSE(contains(readFile(state / "tty3"), "device check function failed"));
    EXPECT_TRUE(contains(kernelLog(), "\neth0: NE2000 at 0x300, IRQ 9, 00 00 c0 12 34 56.\n"))
        << kernelLog();
    EXPECT_EQ(readFile(state / "tmp/netdevs.txt"),
              "eth0 down io 0x300 irq 9 address 00:00:c0:12:34:56\n");
}

}  // namespace
