// The i386 simulated kernel under qemu-i386: its exports against the kernel
// layer's table, and control requests that name what is not there, each
// refused with its reason and changing nothing.
#include "modcalls.h"
#include "simprocess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The shell's exit status is 0 only when it finds the program on the path.
bool haveQemu() { return system("command -v qemu-i386 >/dev/null 2>&1") == 0; }

std::vector<std::string> i386Kernel() { return {"qemu-i386", QN_SIMKERNEL_I386}; }

// Standard output of a command line.
std::string outputOf(const std::string &command) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buffer[4096];
    size_t n;
    // Collects until end of file, so the answer may be longer than the buffer. The exit status is
    // not passed on: a command that fails shows up as missing output.
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    pclose(p);
    return out;
}

// "--list-exports": name -> "crc backing".
std::map<std::string, std::string> listedExports(const std::string &options) {
    std::map<std::string, std::string> out;
    std::istringstream lines(outputOf("qemu-i386 " + std::string(QN_SIMKERNEL_I386) +
                                      " --list-exports " + options));
    std::string name, crc, backing;
    // Fields are split at white space, and reading stops at the first line set that does not give
    // all three. If a name comes twice, the later entry replaces the earlier one.
    while (lines >> name >> crc >> backing)
        out[name] = crc + " " + backing;
    return out;
}

// Reads name and checksum from the table file. Blank lines lack the two fields and are skipped; a
// comment such as "# exports" does have two, so the test for '#' is needed to drop it.
std::map<std::string, std::string> ksymtab() {
    std::map<std::string, std::string> out;
    std::ifstream in(QN_KSYMTAB);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, crc;
        if (fields >> name >> crc && name[0] != '#')
            out[name] = crc;
    }
    return out;
}

class I386Kernel : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the tests below need no check
        // of their own.
        if (!haveQemu())
            GTEST_SKIP() << "qemu-i386 is not installed";
    }
};

// Gives the answer of a request or, when it is refused, the reason, since sim_control puts both in
// the same string. Pass `status` to tell the two apart: 0 or -1.
std::string request(const std::vector<std::string> &words, int *status = nullptr) {
    std::string output;
    int r = modcalls::sim_control(words, &output);
    if (status)
        *status = r;
    return output;
}

}  // namespace

TEST_F(I386Kernel, EveryExportOfTheTableIsTheLayersOwn) {
    std::map<std::string, std::string> table = ksymtab();
    // An unreadable table would be empty and the loops below would pass without checking a thing.
    ASSERT_GT(table.size(), 100u);
    // Runs once with the built-in exports alone and once with the table given as extra exports;
    // neither may turn a layer export into a stub.
    for (const std::string &options : {std::string(), std::string("--ksymtab ") + QN_KSYMTAB}) {
        std::map<std::string, std::string> listed = listedExports(options);
        std::set<std::string> names;
        for (auto &[name, crc] : table) {
            // Indexing adds an empty entry for a name that was not listed, which then fails the
            // comparison. The added name is in the table, so the reverse check below is not upset
            // by it.
            EXPECT_EQ(listed[name], crc + " layer") << name << " " << options;
            names.insert(name);
        }
        // The other direction: the kernel may export nothing that the table lacks.
        for (auto &[name, what] : listed)
            EXPECT_TRUE(names.count(name)) << name << " (" << what << ") is not in ksymtab.txt";
    }
    // A name the layer lacks is only a stub that logs its call.
    char path[] = "/tmp/ksymtab.XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string extra = "optional_hook 12345678\n";
    ASSERT_EQ(write(fd, extra.data(), extra.size()), ssize_t(extra.size()));
    close(fd);
    std::map<std::string, std::string> listed = listedExports(std::string("--ksymtab ") + path);
    unlink(path);
    EXPECT_EQ(listed["optional_hook"], "12345678 stub");
    // Adding one stub must leave the layer's own exports as they were.
    EXPECT_EQ(listed["printk"], table["printk"] + " layer");
}

TEST_F(I386Kernel, RequestsNamingWhatIsNotThereChangeNothing) {
    SimKernelProcess kernel({"--hw", "ohci ports=2", "--hw", "ne io=0x300 irq=9", "--plug",
                             "1 hub 2", "--plug", "2 mouse"},
                            i386Kernel());
    ASSERT_TRUE(kernel.ready());
    kernel.select();
    // Joins the answers of nine listing requests, each under its name. Virtual time is among them,
    // so a refused request that let the clock run on would show too.
    auto snapshot = [] {
        std::string s;
        for (const char *what : {"hardware", "devices", "tasks", "modules", "time", "netdevs",
                                 "joysticks", "allocated", "scancodes"})
            s += std::string(what) + ":\n" + request({what});
        return s;
    };
    const std::string before = snapshot();
    // Makes sure the hub and the mouse are in place. Without them many cases below would be
    // refused for some other reason.
    EXPECT_NE(before.find("usb 1 hub"), std::string::npos) << before;
    EXPECT_NE(before.find("usb 2 mouse"), std::string::npos) << before;

    struct Case {
        std::vector<std::string> words;
        std::string reason;
    };
    const Case cases[] = {
        {{"plug", "3", "mouse"}, "no port 3 on the root hub (2 ports)"},
        {{"plug", "2", "keyboard"}, "USB port 2 is taken by a mouse"},
        {{"plug", "2.1", "keyboard"}, "no hub at USB port 2"},
        {{"plug", "1.3", "mouse"}, "no port 3 on the hub at 1 (2 ports)"},
        {{"plug", "1.1", "printer"},
         "unknown USB device \"printer\" (keyboard, mouse, hub, audio)"},
        {{"plug", "1.x", "mouse"}, "bad port \"x\""},
        {{"unplug", "1.2"}, "nothing plugged in at USB port 1.2"},
        {{"stall", "1.2", "0x0500"}, "nothing plugged in at USB port 1.2"},
        {{"stall", "2", "0x10000"}, "request 0x10000 out of range (0 to 65535)"},
        {{"keys", "2", "0", "4"}, "the mouse at USB port 2 is no keyboard"},
        {{"keys", "1.1", "0", "4"}, "nothing plugged in at USB port 1.1"},
        {{"move", "1", "0", "1", "1"}, "the hub at USB port 1 is no mouse"},
        {{"move", "2", "0", "500", "1"}, "movement 500 out of range (-128 to 127)"},
        {{"open", "99"}, "no misc device with minor 99"},
        {{"read", "7", "3"}, "no open file 7"},
        {{"close", "7"}, "no open file 7"},
        {{"hw", "ohci"}, "there is an OHCI controller already"},
        {{"hw", "ne", "io=0x310"}, "ports 0x310-0x32f are taken by an NE card"},
        {{"hw", "i82596", "io=0x280", "irq=9"}, "interrupt line 9 is taken by an NE card"},
        {{"hw", "ne", "dma=3"}, "unknown setting \"dma=3\""},
        {{"hw", "soundblaster"}, "unknown hardware \"soundblaster\" (ohci, ne, i82596, gameport)"},
        {{"signal", "kswapd", "INT"}, "no task kswapd"},
        {{"signal", "1", "INT"}, "task 1 is the one serving this request"},
        {{"ifup", "eth0"}, "no network device eth0"},
        {{"send", "eth0", "ffffffffffff000000000001080600"}, "no network device eth0"},
        {{"feed", "0x280", "ffffffffffff000000000001080600"}, "no network card at 0x280"},
        {{"feed", "0x300", "ffff"}, "a frame has at least 14 bytes"},
        {{"pad", "0x201", "id=1"}, "no gameport at 0x201"},
        {{"js-poll", "0"}, "no joystick 0"},
        {{"allocated", "usbstack"}, "no module usbstack"},
        {{"advance", "-1"}, "jiffies -1 out of range (0 to 100000000)"},
        {{"apm", "hibernate"}, "bad APM event \"hibernate\""},
        {{"frobnicate"}, "unknown request \"frobnicate\" (try help)"},
        {{"time", "now"}, "wrong number of words for time (try help)"},
        {{}, "no request"},
    };
    for (const Case &c : cases) {
        int status = 0;
        std::string reason = request(c.words, &status);
        // Names the request in a failure message; it stays empty for the case without words.
        std::string said;
        for (auto &w : c.words)
            said += w + " ";
        EXPECT_EQ(status, -1) << said;
        EXPECT_EQ(reason, c.reason) << said;
    }
    // Compared once after the whole table, so a failure here means that some case left a trace,
    // not which one.
    EXPECT_EQ(snapshot(), before);
    // A refusal must also come without a fault in the module code or the layer, which would be
    // logged as an Oops.
    EXPECT_EQ(kernel.log().find("Oops"), std::string::npos) << kernel.log();
}

TEST(SimKernelControl, NeedsAKernelThatRunsModules) {
    SimKernelProcess kernel;  // the host build links modules but runs none
    ASSERT_TRUE(kernel.ready());
    kernel.select();
    int status = 0;
    // A machine request is refused on this build, while "modules" below is still answered: success
    // with an empty list, as nothing is loaded.
    EXPECT_EQ(request({"time"}, &status),
              "this kernel runs no modules and has no machine to control");
    EXPECT_EQ(status, -1);
    EXPECT_EQ(request({"modules"}, &status), "");
    EXPECT_EQ(status, 0);
}
