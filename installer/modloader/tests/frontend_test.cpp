// insmod and rmmod as whole runs against a simulated 2.2 kernel (a real
// simkernel22 process per test): command lines, statuses, the exact messages,
// both kernel interfaces, symbol versions, the module archive and the search
// path. Each run happens in a child process, as the installer runs them.
#include "loader.h"
#include "modloader.h"
#include "simprocess.h"
#include "testutil.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

namespace {

// Runs insmodFrontEnd in a child with "insmod" put in as argv[0]. Statuses and messages come back
// in the RunResult, and nothing the loader changes in its own process reaches the test.
RunResult insmod(std::vector<std::string> args) {
    args.insert(args.begin(), "insmod");
    return runChild([&] {
        Args a(args);
        return insmodFrontEnd(a.argc(), a.argv());
    });
}

// The same for insmodMain, the other entry point. The two word some errors differently, such as
// the usage text and a module that is not found, so tests pick the one whose text they check.
RunResult insmodMainRun(std::vector<std::string> args) {
    args.insert(args.begin(), "insmod");
    return runChild([&] {
        Args a(args);
        return insmodMain(a.argc(), a.argv());
    });
}

RunResult rmmod(std::vector<std::string> args) {
    args.insert(args.begin(), "rmmod");
    return runChild([&] {
        Args a(args);
        return rmmodMain(a.argc(), a.argv());
    });
}

// Compared as a whole with what insmodMain prints, so a change of wording or spacing there must be
// made here too.
const char *const USAGE =
    "Usage:\n"
    "insmod [-fkmopsvVxX] [-o name] module [[sym=value]...]\n"
    "\n"
    "  module     Filename of a loadable kernel module (*.o)\n"
    "  -f         Force loading under wrong kernel version\n"
    "  -k         Make module autoclean-able\n"
    "  -m         Generate load map (so crashes can be traced)\n"
    "  -o name    Set internal modulname to name\n"
    "  -p         Poll mode; check if the module matches the kernel\n"
    "  -s         Report errors via syslog\n"
    "  -v         Verbose output\n"
    "  -V         Show version\n"
    "  -x         do not export externs\n"
    "  -X         do export externs (default)\n"
    "\n";

// Each test calls start() itself instead of having it done in SetUp, because the simulated
// kernel's options differ from test to test and one test needs no simulated kernel at all.
class Loader : public ::testing::Test {
protected:
    void start(std::vector<std::string> options = {}) {
        kernel_ = std::make_unique<SimKernelProcess>(options);
        ASSERT_TRUE(kernel_->ready());
        kernel_->select();
    }
    // The kernel goes first, then the variables that steer the loader, so that a later test in
    // this process inherits neither a kernel nor a search path.
    void TearDown() override {
        kernel_.reset();
        unsetenv("QN_MODCALLS");
        unsetenv("MODPATH");
    }
    std::string modules() { return kernel_->file("proc/modules"); }
    std::string log() { return kernel_->log(); }
    // Compares the start of each line with the name and the space after it, so "mlhello" is not
    // found in a line for "mlhello_pic".
    bool loaded(const std::string &name) {
        std::istringstream lines(modules());
        std::string line;
        while (std::getline(lines, line))
            if (line.compare(0, name.size() + 1, name + " ") == 0)
                return true;
        return false;
    }
    std::unique_ptr<SimKernelProcess> kernel_;
};

}  // namespace

TEST_F(Loader, UsageAndVersionTexts) {
    start();
    RunResult r = insmod({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "usage: insmod <module>.o [params]\n");

    r = insmodMainRun({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, USAGE);

    // -V alone does not end the run: the version is printed, then the missing module brings the
    // usage text and status 1.
    r = insmodMainRun({"-V"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("insmod version 2.1.55\n") + USAGE);

    r = insmod({"-z", fixturePath("mlhello.o")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(USAGE), std::string::npos);
    EXPECT_FALSE(loaded("mlhello"));

    // With a module named, the same option prints the version and the load goes on.
    r = insmod({"-V", "-v", fixturePath("mlhello.o")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "insmod version 2.1.55\n");

    r = rmmod({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Usage: rmmod [-a] [-s] module ...\n");
    r = rmmod({"-V"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rmmod version 2.1.55\nUsage: rmmod [-a] [-s] module ...\n");
    // getopt writes its own complaint about -q first, so the usage text is searched for and not
    // compared whole.
    r = rmmod({"-q", "x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Usage: rmmod [-a] [-s] module ...\n"), std::string::npos);
}

TEST_F(Loader, LoadListRemove) {
    start();
    std::string path = fixturePath("mlhello.o");
    RunResult r = insmod({path, "irq=5", "label=eth"});
    EXPECT_EQ(r.status, 0) << r.err;
    // A successful load is silent on both streams.
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_TRUE(loaded("mlhello"));

    // The module's name comes from the file name, so the same file cannot be loaded twice unless
    // -o gives it another name.
    r = insmod({path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, path + ": a module named mlhello already exists\n");

    r = insmod({"-o", "second", path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(loaded("second"));

    r = rmmod({"mlhello", "second"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(modules(), "");
}

// Finds the variables in the image the simulated kernel kept, by way of the addresses in the load
// map that -m prints, and checks the bytes stored there.
TEST_F(Loader, ParametersReachTheKernelImage) {
    start();
    RunResult r = insmod({"-m", fixturePath("mlhello.o"), "irq=0x0b", "io=0x280,0x2a0",
                          "label=\"a b\""});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> image = readBytes(kernel_->dir() + "/images/mlhello.img");
    ASSERT_FALSE(image.empty());
    // Takes the address from the map line that ends in the symbol. It is eight hex digits, with
    // two characters between them and the space before the name: if " irq\n" is found at 10, the
    // digits are at 0 to 7.
    auto addressOf = [&](const std::string &symbol) {
        size_t at = r.out.find(" " + symbol + "\n");
        EXPECT_NE(at, std::string::npos) << symbol;
        return std::stoul(r.out.substr(at - 10, 8), nullptr, 16);
    };
    // The module structure stands at the start of the image, so an address less this one is an
    // offset into the image bytes.
    unsigned long base = addressOf("__this_module");
    auto bytesAt = [&](const std::string &symbol, size_t n) {
        size_t offset = addressOf(symbol) - base;
        return std::vector<uint8_t>(image.begin() + offset, image.begin() + offset + n);
    };
    // Values are little-endian: 0x0b is 11 in the first of four bytes. The two io values take two
    // bytes each, 0x280 as 80 02 and 0x2a0 as a0 02. The quotes around the label are dropped, its
    // space is kept and a null byte ends it.
    EXPECT_EQ(bytesAt("irq", 4), (std::vector<uint8_t>{11, 0, 0, 0}));
    EXPECT_EQ(bytesAt("io", 4), (std::vector<uint8_t>{0x80, 0x02, 0xa0, 0x02}));
    EXPECT_EQ(bytesAt("label", 4), (std::vector<uint8_t>{'a', ' ', 'b', 0}));
    // The module structure: size, name, image size, used modules none.
    uint32_t words[18];
    // Eighteen words of four bytes are 72 bytes, the size the structure gives for itself in its
    // first word.
    memcpy(words, image.data(), sizeof words);
    EXPECT_EQ(words[0], 72u);
    EXPECT_EQ(words[3], image.size());
    EXPECT_EQ(words[7], 0u);
    EXPECT_GT(words[6], 5u);  // exported symbols
    EXPECT_NE(words[11], 0u);  // init_module
    EXPECT_NE(words[12], 0u);  // cleanup_module
}

// irq takes one value and gets two. The log must show no create_module, which proves that
// parameters are checked before kernel memory is reserved and that there is nothing to undo.
TEST_F(Loader, BadParameterEndsTheRunWithoutAModule) {
    start();
    std::string path = fixturePath("mlhello.o");
    RunResult r = insmod({path, "irq=5,6"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, path + ": too many values for irq (max 1)\n");
    EXPECT_EQ(modules(), "");
    EXPECT_EQ(log().find("create_module"), std::string::npos);
}

TEST_F(Loader, BadObject) {
    start();
    // mkdtemp writes the chosen name over the X's, so this must be an array that can be written to
    // and not a pointer to a literal.
    char dir[] = "/tmp/mlbad.XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string path = std::string(dir) + "/broken.o";
    ElfEditor object(fixturePath("mlhello.o"));
    // Only the file type changes, so the object is still valid ELF and must be refused for its
    // type. The five bytes of text written later fail sooner, as no ELF file at all.
    object.header()->e_type = ET_DYN;
    writeBytes(path, object.bytes);
    RunResult r = insmod({path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, path + ": ELF file not a relocatable object\n");

    writeBytes(path, {'h', 'e', 'l', 'l', 'o'});
    r = insmod({path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, path + ": not an ELF file\n");
    unlink(path.c_str());

    chmod(dir, 0700);
    std::string unreadable = std::string(dir) + "/secret.o";
    writeBytes(unreadable, readBytes(fixturePath("mlhello.o")));
    chmod(unreadable.c_str(), 0);
    // Root can read a file of mode 0, so the refusal can only be seen by another user.
    if (geteuid() != 0) {
        r = insmodMainRun({unreadable});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, unreadable + ": " + unreadable + ": Permission denied\n");
    }
    unlink(unreadable.c_str());
    rmdir(dir);
    EXPECT_EQ(modules(), "");
}

// The whole release string counts, so 2.2.9 does not match 2.2.9-19qnr. Without -f this is an
// error on standard error and nothing is loaded. With -f the text becomes a warning on standard
// output, without the full stop and with an empty line after it, and the module loads.
TEST_F(Loader, KernelVersionMismatch) {
    start({"--release", "2.2.9-19qnr"});
    std::string path = fixturePath("mlhello_229.o");
    RunResult r = insmod({path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, path + ": kernel-module version mismatch\n\t" + path +
                         " was compiled for kernel version 2.2.9\n"
                         "\twhile this kernel is version 2.2.9-19qnr.\n");
    EXPECT_FALSE(loaded("mlhello_229"));

    r = insmod({"-f", path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Warning: kernel-module version mismatch\n\t" + path +
                         " was compiled for kernel version 2.2.9\n"
                         "\twhile this kernel is version 2.2.9-19qnr\n\n");
    EXPECT_TRUE(loaded("mlhello_229"));
}

// The counterpart of the mismatch: with equal releases the same object loads without -f and
// without a warning.
TEST_F(Loader, SameReleaseLoadsWithoutForce) {
    start({"--release", "2.2.9"});
    RunResult r = insmod({fixturePath("mlhello_229.o")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST_F(Loader, PollAndDryRun) {
    start();
    // Polling checks the object against the kernel and reports by status alone. The log shows that
    // no module was created, and an object with unresolved symbols fails the poll.
    RunResult r = insmod({"-p", fixturePath("mlhello.o")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(log().find("create_module"), std::string::npos);

    r = insmod({"-p", fixturePath("mlunresolved.o")});
    EXPECT_EQ(r.status, 1);

    // A dry run with a map prints the layout but creates nothing. The .this section is 0x48 bytes,
    // which is the 72 bytes of the module structure.
    r = insmod({"-n", "-m", fixturePath("mlhello.o")});
    EXPECT_EQ(r.status, 0) << r.err;
    // rfind with position 0 can only match at the start, so this checks that the output begins
    // with the heading.
    EXPECT_EQ(r.out.rfind("Sections:", 0), 0u);
    EXPECT_NE(r.out.find(".this           00000048  12340000  2**2\n"), std::string::npos) << r.out;
    EXPECT_EQ(modules(), "");
    EXPECT_EQ(log().find("create_module"), std::string::npos);
}

// The limit of 256 bytes is too small for the module. The number in the message depends on how the
// object was built, so only the words around it are checked.
TEST_F(Loader, KernelMemoryRunsOut) {
    start({"--memory-limit", "256"});
    RunResult r = insmod({fixturePath("mlhello.o")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(": can't allocate kernel memory for module; needed "), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(" bytes\n"), std::string::npos);
}

// The run must not stop at the first missing symbol. The two messages are looked for separately,
// so their order does not matter.
TEST_F(Loader, UnresolvedSymbolsAreAllReported) {
    start();
    std::string path = fixturePath("mlunresolved.o");
    RunResult r = insmod({path});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(path + ": unresolved symbol missing_function\n"), std::string::npos);
    EXPECT_NE(r.err.find(path + ": unresolved symbol missing_data\n"), std::string::npos);
    EXPECT_EQ(modules(), "");
}

// This failure comes after create_module, unlike those found while the object is checked. The log
// must show both the reservation and the removal, or a half-made module would stay in the kernel
// and keep its name taken.
TEST_F(Loader, FailedStartDeletesTheReservedModule) {
    start();
    RunResult r = insmod({fixturePath("mlbadrelocs.o")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Unhandled relocation of type 5 for printk"), std::string::npos);
    EXPECT_NE(log().find("create_module mlbadrelocs"), std::string::npos);
    EXPECT_NE(log().find("module mlbadrelocs removed"), std::string::npos);
    EXPECT_EQ(modules(), "");
}

TEST_F(Loader, RelocatedNoteSectionIsRefusedBeforeTheKernelIsAsked) {
    start();
    std::string path = fixturePath("mlnote.o");
    RunResult r = insmod({path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              path + ": relocation 0 of .rel.note.x: note section .note.x has no contents to relocate\n");
    EXPECT_EQ(log().find("create_module mlnote"), std::string::npos);
    EXPECT_EQ(modules(), "");
}

// Objects whose relocations write into their own symbol table or
// relocation section, or whose parameter is stored over its declarations,
// load as they say (their tables read before anything was written); a
// good module loads after them.
TEST_F(Loader, ObjectsThatWriteIntoTheirOwnTablesLoadSoundly) {
    start();
    // The modules stay loaded while the test goes on, so a kernel upset by one of them would show
    // in the loads that follow.
    for (const char *name : {"mltabsym", "mlselfrel"}) {
        RunResult r = insmod({fixturePath(std::string(name) + ".o")});
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_EQ(r.out + r.err, "") << name;
        EXPECT_TRUE(loaded(name)) << modules();
    }
    // tail is given first in both runs. After it an unknown name must still be reported as
    // unknown, and first must still be found, so storing tail does not disturb the lookup of later
    // parameters.
    std::string path = fixturePath("mlmodinfoparm.o");
    RunResult r = insmod({path, "tail=0x41414141", "nosuch=1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, path + ": invalid parameter nosuch\n");
    EXPECT_EQ(log().find("create_module mlmodinfoparm"), std::string::npos);
    r = insmod({path, "tail=0x41414141", "first=7"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = insmod({fixturePath("mlhello.o")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(loaded("mlhello"));
    // The kernel's list marks a module that was created but never started as uninitialized, so
    // this shows that each load was carried through to the end.
    EXPECT_EQ(modules().find("uninitialized"), std::string::npos) << modules();
}

// C built with -fPIC puts its thunk in a section group: taken in, the object
// loads. GOT loads the assembler relaxed by default are a type the loader
// does not know, refused by name with nothing left in the kernel.
TEST_F(Loader, PositionIndependentC) {
    start();
    RunResult r = insmod({fixturePath("mlhello_pic.o"), "irq=3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_TRUE(loaded("mlhello_pic"));

    std::string path = fixturePath("mlhello_got32x.o");
    r = insmod({path});
    EXPECT_EQ(r.status, 1);
    // The type is only met while relocating, after the module was created, so the log is checked
    // for its removal as well.
    EXPECT_NE(r.err.find(path + ": Unhandled relocation of type 43 for irq\n"), std::string::npos)
        << r.err;
    EXPECT_NE(log().find("module mlhello_got32x removed"), std::string::npos) << log();
    EXPECT_FALSE(loaded("mlhello_got32x"));
}

TEST_F(Loader, SymbolVersionsMatchedOrIgnored) {
    // Versioned module, kernel without versions: names match without suffixes.
    start();
    RunResult r = insmod({fixturePath("mlhello_v.o")});
    EXPECT_EQ(r.status, 0) << r.err;
    // The first kernel is ended here because start() builds the new one before it lets go of the
    // old, and the two would otherwise run side by side for a moment.
    kernel_.reset();

    // Plain module, kernel with versions.
    start({"--versions"});
    r = insmod({fixturePath("mlhello.o")});
    EXPECT_EQ(r.status, 0) << r.err;
    // Both versioned: exact names.
    r = insmod({fixturePath("mlhello_v.o")});
    EXPECT_EQ(r.status, 0) << r.err;

    // A checksum the kernel does not have is an unresolved symbol.
    char dir[] = "/tmp/mlver.XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string path = std::string(dir) + "/mlstale.o";
    ElfEditor object(fixturePath("mlhello_v.o"));
    // One digit of the checksum changes, from c to d. The length stays the same, so no offset in
    // the object moves.
    object.replace("printk_Raca6454c", "printk_Raca6454d");
    writeBytes(path, object.bytes);
    r = insmod({path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, path + ": unresolved symbol printk_Raca6454d\n");
    unlink(path.c_str());
    rmdir(dir);
}

TEST_F(Loader, ModuleInUseIsNotRemoved) {
    start();
    // The provider must be loaded first, since the consumer calls a function it exports. The
    // kernel then lists the consumer in brackets on the provider's line, which is where the older
    // form of rmmod reads users from.
    ASSERT_EQ(insmod({fixturePath("mlprovider.o")}).status, 0);
    RunResult r = insmod({fixturePath("mlconsumer.o")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(modules().find("[mlconsumer]"), std::string::npos);

    r = rmmod({"mlprovider"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rmmod: mlprovider is in use\n");
    EXPECT_TRUE(loaded("mlprovider"));

    // One loaded and one unknown name: nothing is removed.
    r = rmmod({"mlconsumer", "ghost"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rmmod: module ghost not loaded\n");
    EXPECT_TRUE(loaded("mlconsumer"));

    // Naming the user too removes both, the user first.
    r = rmmod({"mlprovider", "mlconsumer"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(modules(), "");
}

// An object may bring sections named like those the loader makes for the
// kernel (an empty allocated one will do): they stay the object's data, and
// the dependency on the module it calls is recorded in the loader's table,
// so the module it uses is not removed under it.
TEST_F(Loader, SectionsNamedLikeTheLoadersOwnStayTheObjects) {
    start();
    ASSERT_EQ(insmod({fixturePath("mlprovider.o")}).status, 0);
    char dir[] = "/tmp/mlown.XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string path = std::string(dir) + "/mlconsumer.o";
    struct Case {
        const char *name;
        bool empty;
    };
    // Each case gives the consumer's .comment section another name and makes it allocated, so that
    // it becomes part of the image, empty or with its contents.
    for (const Case &c : {Case{".kmodtab", true}, Case{".kmodtab", false}, Case{".this", false},
                          Case{".got", true}}) {
        std::string what = std::string(c.name) + (c.empty ? " (empty)" : "");
        ElfEditor object(fixturePath("mlconsumer.o"));
        Elf32_Shdr *section = object.section(".comment");
        object.renameSection(".comment", c.name);
        // The pointer was taken before the renaming. Finding the same header under the new name
        // shows that the flags and size set below go to the renamed section.
        ASSERT_EQ(object.section(c.name), section) << what;
        section->sh_flags = SHF_ALLOC | SHF_WRITE;
        if (c.empty)
            section->sh_size = 0;
        writeBytes(path, object.bytes);
        RunResult r = insmod({path});
        ASSERT_EQ(r.status, 0) << what << ": " << r.err;
        EXPECT_NE(modules().find("mlprovider"), std::string::npos);
        EXPECT_NE(modules().find("[mlconsumer]"), std::string::npos) << what << ":\n" << modules();
        std::vector<uint8_t> image = readBytes(kernel_->dir() + "/images/mlconsumer.img");
        ASSERT_GE(image.size(), 40u);
        // Byte 28 is word 7 of the module structure, the count of modules this one uses. It must
        // be 1, for mlprovider; a zero would mean the dependency was written elsewhere or lost.
        uint32_t used;
        memcpy(&used, &image[28], 4);
        EXPECT_EQ(used, 1u) << what;
        r = rmmod({"mlprovider"});
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.err, "rmmod: mlprovider is in use\n") << what;
        // Removing the consumer leaves only the provider loaded, so the next case can load its
        // consumer under the same name.
        r = rmmod({"mlconsumer"});
        EXPECT_EQ(r.status, 0) << what << ": " << r.err;
    }
    EXPECT_TRUE(loaded("mlprovider"));
    EXPECT_EQ(log().find("Oops"), std::string::npos);
    unlink(path.c_str());
    rmdir(dir);
}

// The module structure is the loader's to make: a module defining its name
// would count its uses where the kernel never looks. Refused before the
// kernel is asked for anything.
TEST_F(Loader, AModuleDefiningTheModuleStructureIsRefused) {
    start();
    char dir[] = "/tmp/mlthis.XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string path = std::string(dir) + "/mlhello.o";
    ElfEditor object(fixturePath("mlhello.o"));
    // Both names have 13 characters, so the string table keeps its size and the symbol simply
    // appears under the new name.
    object.replace("modinfo_label", "__this_module");
    writeBytes(path, object.bytes);
    RunResult r = insmod({path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, path + ": __this_module multiply defined\n");
    EXPECT_EQ(log().find("create_module"), std::string::npos);
    EXPECT_EQ(modules(), "");
    unlink(path.c_str());
    rmdir(dir);
}

// Module names are plain words: the kernel refuses one with a "/", so the
// image it keeps can never be written outside its state directory.
TEST_F(Loader, ModuleNamesWithASlashAreRefused) {
    start();
    std::string path = fixturePath("mlhello.o");
    std::string escape = kernel_->dir() + "-escape";  // beside the state directory
    // Climbs out of the images directory and then out of the state directory. With a state
    // directory /tmp/k the name is "../../k-escape", which from /tmp/k/images leads to
    // /tmp/k-escape.
    std::string fromImages = "../../" + escape.substr(escape.rfind('/') + 1);
    for (const std::string &name : {fromImages, std::string("sub/dir"), std::string("/x")}) {
        RunResult r = insmod({"-o", name, path});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.err, path + ": create_module: Invalid argument\n") << name;
    }
    struct stat st;
    // The messages alone would not prove that nothing was written, so the file itself is looked
    // for. The unlink after it clears up should the check fail.
    EXPECT_NE(stat((escape + ".img").c_str(), &st), 0);
    unlink((escape + ".img").c_str());
    EXPECT_EQ(modules(), "");
}

// Only the provider is loaded with -k, so -a must take it and leave mlhello, though neither is in
// use.
TEST_F(Loader, AutocleanRemoval) {
    start();
    ASSERT_EQ(insmod({"-k", fixturePath("mlprovider.o")}).status, 0);
    ASSERT_EQ(insmod({fixturePath("mlhello.o")}).status, 0);
    EXPECT_NE(modules().find("(autoclean)"), std::string::npos);
    RunResult r = rmmod({"-a"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(loaded("mlprovider"));
    EXPECT_TRUE(loaded("mlhello"));
}

TEST_F(Loader, OlderKernelInterface) {
    // The older interface gives no answer to the probe for query_module, so rmmod reads its list
    // from the proc file here.
    start({"--interface", "old"});
    RunResult r = insmod({fixturePath("mloldstyle.o"), "io=0x300,0x310", "names=eth0,eth1"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = insmod({"-k", fixturePath("mlhello.o"), "irq=3"});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(insmod({fixturePath("mlprovider.o")}).status, 0);
    r = insmod({fixturePath("mlconsumer.o")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(modules().find("mlprovider"), std::string::npos);
    EXPECT_NE(modules().find("[mlconsumer]"), std::string::npos) << modules();

    // The older image starts with the use count; exports come in the block.
    std::vector<uint8_t> image = readBytes(kernel_->dir() + "/images/mloldstyle.img");
    ASSERT_GE(image.size(), 4u);
    EXPECT_EQ(image[0] | image[1] | image[2] | image[3], 0);
    // Variables such as io are exported under the module's name, while init_module, which every
    // module has, must not appear among the symbols.
    EXPECT_NE(kernel_->file("proc/ksyms").find(" io\t[mloldstyle]"), std::string::npos);
    EXPECT_EQ(kernel_->file("proc/ksyms").find(" init_module\t"), std::string::npos);

    r = rmmod({"mlprovider"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rmmod: mlprovider is in use\n");
    // Frees everything but mlhello, which was loaded with -k, so the -a that follows has exactly
    // that module to remove.
    r = rmmod({"mlconsumer", "mlprovider", "mloldstyle"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = rmmod({"-a"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(modules(), "");
}

// With -x the provider loads but offers no symbols, so a consumer that loads after an ordinary
// provider now finds provider_greet unresolved.
TEST_F(Loader, NoExportsWithX) {
    start();
    ASSERT_EQ(insmod({"-x", fixturePath("mlprovider.o")}).status, 0);
    RunResult r = insmod({fixturePath("mlconsumer.o")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("unresolved symbol provider_greet"), std::string::npos);
}

TEST_F(Loader, StrangeModuleList) {
    start({"--interface", "old"});
    ASSERT_EQ(insmod({fixturePath("mlhello.o")}).status, 0);
    std::string proc = kernel_->dir() + "/proc/modules";
    // Replaces the list rmmod is about to read with one whose user, phantom, has no line of its
    // own. The message ends with an empty line because its format has a newline and loader_error
    // adds another.
    FILE *out = fopen(proc.c_str(), "w");
    fputs("mlhello 4096 0 [phantom]\n", out);
    fclose(out);
    RunResult r = rmmod({"mlhello"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rmmod: strange module reference: mlhello used by phantom?\n\n");
}

TEST_F(Loader, HostKernelHasNoModuleCalls) {
    // Without this variable the calls go to the host's own kernel, so no simulated one is started.
    unsetenv("QN_MODCALLS");
    RunResult r = insmod({fixturePath("mlhello.o")});
    EXPECT_EQ(r.status, 1);
    // The host's release differs; with -f the kernel calls are what fails.
    r = insmod({"-f", fixturePath("mlhello.o")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("get_kernel_syms: Function not implemented\n"), std::string::npos)
        << r.err;
}

TEST_F(Loader, SearchPath) {
    start();
    char dir[] = "/tmp/mlpath.XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    // The directory's name really contains "%n%x". If the search path were used as a format with
    // more than the release filled in, the name would come out different and the module would not
    // be found.
    std::string sub = std::string(dir) + "/2.2.14%n%x";
    mkdir(sub.c_str(), 0755);
    std::string target = std::string(dir) + "/2.2.14%n%x/mlhello.o";
    writeBytes(target, readBytes(fixturePath("mlhello.o")));

    // The element's "%s" is the release; nothing else in it is a format.
    setenv("MODPATH", (std::string("/nonexistent:") + dir + "/%s%n%x").c_str(), 1);
    EXPECT_EQ(runChild([] { return find_module_file("mlhello") == "" ? 1 : 0; }).status, 0);
    RunResult r = insmod({"mlhello"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(loaded("mlhello"));

    // Both entry points fail with status 1 for an unknown name, each with its own wording.
    r = insmod({"nothere"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "insmod: nothere: No such file or directory\n");
    r = insmodMainRun({"nothere"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "insmod: nothere: no module by that name found\n");

    unsetenv("MODPATH");
    unlink(target.c_str());
    rmdir(sub.c_str());
    rmdir(dir);
}

namespace {

// A gzip-compressed new-ASCII cpio archive of `files` made by the real cpio.
std::string makeArchive(const std::string &dir, const std::vector<std::string> &files) {
    // The names pass through a quoted shell string and a printf format, so they must hold no
    // quote, percent sign or backslash. The cd makes the members bare names, such as mlhello.o,
    // without the directory.
    std::string list;
    for (const std::string &f : files)
        list += f + "\n";
    std::string archive = dir + "/modules.cgz";
    std::string command = "cd '" + dir + "' && printf '" + list + "' | cpio -o -H newc --quiet | gzip > '" +
                          archive + "'";
    EXPECT_EQ(system(command.c_str()), 0);
    return archive;
}

// Names in /tmp that begin with the seven characters "insmod.", where the loader unpacks archive
// members. Taken before a run, this set tells old leftovers from new ones.
std::set<std::string> temporaries() {
    std::set<std::string> names;
    DIR *tmp = opendir("/tmp");
    while (dirent *e = readdir(tmp))
        if (strncmp(e->d_name, "insmod.", 7) == 0)
            names.insert(e->d_name);
    closedir(tmp);
    return names;
}

// The private directories that appeared since `before` and stay. Another
// loader running at the same time (a second build's tests) has one for a
// moment only, so a directory must outlast a few looks to count as left.
std::vector<std::string> leftTemporaries(const std::set<std::string> &before) {
    std::vector<std::string> left;
    // Up to 50 looks 20 ms apart, about a second in all. It ends at the first look that finds
    // nothing new, so the wait is only spent in full when something stays.
    for (int look = 0; look < 50; look++) {
        left.clear();
        for (const std::string &name : temporaries())
            if (!before.count(name))
                left.push_back(name);
        if (left.empty())
            break;
        usleep(20000);
    }
    return left;
}

}  // namespace

TEST_F(Loader, ModuleTakenFromTheArchive) {
    start();
    char dir[] = "/tmp/mlarchive.XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    writeBytes(std::string(dir) + "/mlhello.o", readBytes(fixturePath("mlhello.o")));
    std::string archive = makeArchive(dir, {"mlhello.o"});
    // With the file itself gone, a successful load can only have come from the archive.
    unlink((std::string(dir) + "/mlhello.o").c_str());
    std::set<std::string> before = temporaries();

    RunResult r = runChild([&] {
        Args a{"insmod", "/modules/mlhello.o", "irq=4"};
        return insmodFrontEndWithArchive(a.argc(), a.argv(), archive.c_str());
    });
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(loaded("mlhello"));
    EXPECT_EQ(leftTemporaries(before), std::vector<std::string>());

    // Errors name the temporary copy, which is gone afterwards as well.
    r = runChild([&] {
        Args a{"insmod", "/modules/mlhello.o", "irq=x"};
        return insmodFrontEndWithArchive(a.argc(), a.argv(), archive.c_str());
    });
    // The object is unpacked before its parameters are read, so a bad value fails while the copy
    // exists, and the copy must be removed on this path too.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("/mlhello.o: invalid argument syntax for irq\n"), std::string::npos);
    EXPECT_EQ(r.err.rfind("/tmp/insmod.", 0), 0u) << r.err;
    EXPECT_EQ(leftTemporaries(before), std::vector<std::string>());

    r = runChild([&] {
        Args a{"insmod", "/modules/ne.o"};
        return insmodFrontEndWithArchive(a.argc(), a.argv(), archive.c_str());
    });
    EXPECT_EQ(r.status, 1);
    // A missing member is reported on standard output, unlike the loader's other errors, which is
    // why r.out is checked here.
    EXPECT_EQ(r.out, "Cannot find archive member ne.o: file does not exist in archive\n");
    EXPECT_EQ(leftTemporaries(before), std::vector<std::string>());

    // With no archive to open, the error is the ordinary one for a file that is not there, and it
    // names the path as given.
    r = runChild([&] {
        Args a{"insmod", "/modules/ne.o"};
        return insmodFrontEndWithArchive(a.argc(), a.argv(), "/nonexistent/modules.cgz");
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "insmod: /modules/ne.o: No such file or directory\n");

    r = runChild([&] {
        // The last part of this path is "..", which would name a directory and not a member. The
        // run must fail and leave no temporary directory behind.
        Args a{"insmod", "/modules/.."};
        return insmodFrontEndWithArchive(a.argc(), a.argv(), archive.c_str());
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(leftTemporaries(before), std::vector<std::string>());

    unlink(archive.c_str());
    rmdir(dir);
}
