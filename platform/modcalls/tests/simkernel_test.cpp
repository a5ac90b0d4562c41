// The module calls against the simulated 2.2 kernel (a real simkernel22
// process per test) and against this host's kernel.
#include "modcalls.h"
#include "simprocess.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace modcalls;

namespace {

// A newer-form image: the module structure, the name right after it, then
// optional exports and dependencies; every field can be spoiled afterwards.
struct ImageBuilder {
    // The address create_module gave. Pointers inside the image are 32-bit words holding base plus
    // an offset, not addresses in this process.
    uint32_t base;
    std::string name;
    std::vector<uint8_t> bytes;

    // Starts from zeroed bytes and fills in the least a valid image needs: the structure's size,
    // the name's address and the image size. The name must end before offset 128, where
    // exportSymbol puts its entry, so with its terminator it has 56 bytes.
    ImageBuilder(uint32_t address, const std::string &moduleName, uint32_t size = 256)
        : base(address), name(moduleName), bytes(size) {
        put(0, MODULE_STRUCT_SIZE);
        std::memcpy(&bytes[72], name.c_str(), name.size() + 1);
        put(8, base + 72);
        put(12, size);
    }
    void put(uint32_t offset, uint32_t value) { std::memcpy(&bytes[offset], &value, 4); }
    // One export at offset 128 named by a string at offset 160.
    void exportSymbol(const std::string &symbol, uint32_t value) {
        // The entry is a value and the address of its name; the count goes at 24 and the table's
        // address at 32. In an image that also calls dependOn, the name has 32 bytes before it
        // runs into the entry at 192.
        std::memcpy(&bytes[160], symbol.c_str(), symbol.size() + 1);
        put(128, value);
        put(132, base + 160);
        put(24, 1);
        put(32, base + 128);
    }
    // One dependency entry at offset 192.
    void dependOn(uint32_t moduleAddress) {
        // The entry holds the address of the module depended on, then this module's own; count and
        // table address go at 28 and 36.
        put(192, moduleAddress);
        put(196, base);
        put(28, 1);
        put(36, base + 192);
    }
    // Passes the length of the vector, so a test that resizes `bytes` changes the image size the
    // kernel sees.
    int init() { return init_module(name.c_str(), bytes.data(), bytes.size()); }
};

// Splits strings that lie end to end, each with its terminator: for "beta" and "alpha", p moves on
// by 5 and then by 6.
std::vector<std::string> names(const std::vector<char> &buffer, uint32_t count) {
    std::vector<std::string> result;
    const char *p = buffer.data();
    for (uint32_t i = 0; i < count; i++) {
        result.push_back(p);
        p += result.back().size() + 1;
    }
    return result;
}

// Asks with a buffer grown until the answer fits, as a loader must.
std::vector<char> ask(const char *name, int which, uint32_t *count, uint32_t first = 8) {
    // Starting with 8 bytes makes most answers go through the refusal and the retry.
    std::vector<char> buffer(first);
    for (;;) {
        uint32_t ret = 0;
        if (query_module(name, which, buffer.data(), buffer.size(), &ret) == 0) {
            *count = ret;
            return buffer;
        }
        // Only a buffer that is too small is worth another try; any other error would come back on
        // each round.
        if (errno != ENOSPC) {
            ADD_FAILURE() << "query_module " << which << ": " << strerror(errno);
            *count = 0;
            return buffer;
        }
        // The size asked for must be above the one just refused, or the loop would make no
        // headway.
        EXPECT_GT(ret, buffer.size());
        buffer.resize(ret);
    }
}

// The name with its default checksum: the CRC-32 of the name's own characters as eight hex digits
// after "_R". That suffix is ten characters, which fit in `text` with the terminator.
std::string crcName(const std::string &name) {
    char text[16];
    snprintf(text, sizeof text, "_R%08lx",
             crc32(0, reinterpret_cast<const Bytef *>(name.data()), name.size()));
    return name + text;
}

class SimKernel : public ::testing::Test {
protected:
    // The variable outlives a test, so it is cleared here; otherwise the next one would look for a
    // kernel that has already ended.
    void TearDown() override { unsetenv("QN_MODCALLS"); }
};

}  // namespace

TEST_F(SimKernel, HostKernelRefusesEveryCall) {
    // Without the variable the calls go to the host, which is expected to lack these old
    // interfaces; the release and the module list path are then the real ones too.
    unsetenv("QN_MODCALLS");
    uint32_t address, ret;
    EXPECT_EQ(query_module(nullptr, QM_PROBE, nullptr, 0, nullptr), -1);
    EXPECT_EQ(errno, ENOSYS);
    EXPECT_EQ(create_module("x", 100, &address), -1);
    EXPECT_EQ(errno, ENOSYS);
    EXPECT_EQ(init_module("x", "", 0), -1);
    EXPECT_EQ(delete_module("x"), -1);
    EXPECT_EQ(errno, ENOSYS);
    EXPECT_EQ(get_kernel_syms(nullptr, 0), -1);
    EXPECT_EQ(query_module(nullptr, QM_MODULES, &address, 4, &ret), -1);
    EXPECT_STREQ(proc_modules_path(), "/proc/modules");
    char release[65];
    ASSERT_EQ(uname_release(release, sizeof release), 0);
    EXPECT_NE(release[0], '\0');
}

TEST_F(SimKernel, MissingServerGivesTheConnectionError) {
    setenv("QN_MODCALLS", "sim:/nonexistent/simkernel", 1);
    char release[33];
    EXPECT_EQ(uname_release(release, sizeof release), -1);
    // The error comes from the missing socket path. It differs from ENOSYS, so an absent server is
    // not mistaken for a kernel that lacks the call.
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(SimKernel, ReleaseAndInterfaceAreSettable) {
    SimKernelProcess kernel({"--release", "2.2.9-19qnr", "--interface", "old"});
    ASSERT_TRUE(kernel.ready());
    kernel.select();
    char release[33];
    ASSERT_EQ(uname_release(release, sizeof release), 0);
    EXPECT_STREQ(release, "2.2.9-19qnr");
    // The probe tells a loader which interface to use: ENOSYS here means the older calls, and with
    // the newer interface it returns 0.
    EXPECT_EQ(query_module(nullptr, QM_PROBE, nullptr, 0, nullptr), -1);
    EXPECT_EQ(errno, ENOSYS);
    EXPECT_EQ(proc_modules_path(), kernel.dir() + "/proc/modules");
}

TEST_F(SimKernel, CreateModuleReservesAndRefuses) {
    // The limit leaves room for the two small modules, while 100000 bytes exceed it even with
    // nothing else reserved.
    SimKernelProcess kernel({"--memory-limit", "65536"});
    ASSERT_TRUE(kernel.ready());
    kernel.select();
    EXPECT_EQ(query_module(nullptr, QM_PROBE, nullptr, 0, nullptr), 0);
    uint32_t a = 0, b = 0;
    ASSERT_EQ(create_module("alpha", 5000, &a), 0);
    ASSERT_EQ(create_module("beta", 100, &b), 0);
    EXPECT_NE(a, b);
    // Modules start on a page boundary.
    EXPECT_EQ(a % 4096, 0u);
    // The name is taken from the moment memory is reserved, though alpha has not been initialised.
    EXPECT_EQ(create_module("alpha", 100, &b), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(create_module("huge", 100000, &b), -1);
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(create_module("", 100, &b), -1);
    EXPECT_EQ(errno, EINVAL);
    // A name of 80 characters is too long; one of 40 is accepted in KsymsHoldsEveryNameWhole.
    EXPECT_EQ(create_module(std::string(80, 'n').c_str(), 100, &b), -1);
    EXPECT_EQ(errno, EINVAL);
    // Names are words: a "/" would lead the image file elsewhere.
    for (const char *name : {"../../x", "a/b", "/"}) {
        EXPECT_EQ(create_module(name, 100, &b), -1) << name;
        EXPECT_EQ(errno, EINVAL) << name;
    }

    // Uninitialised modules are listed and can be deleted.
    uint32_t count;
    std::vector<char> list = ask(nullptr, QM_MODULES, &count);
    // The newest module comes first.
    EXPECT_EQ(names(list, count), (std::vector<std::string>{"beta", "alpha"}));
    EXPECT_NE(kernel.file("proc/modules").find("(uninitialized)"), std::string::npos);
    EXPECT_EQ(delete_module("alpha"), 0);
    // The second attempt shows that the first one really removed the entry.
    EXPECT_EQ(delete_module("alpha"), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(SimKernel, InitModuleChecksTheModuleStructure) {
    SimKernelProcess kernel;
    ASSERT_TRUE(kernel.ready());
    kernel.select();
    // Each case breaks one rule in an image that is otherwise valid. The addresses and counts just
    // leave the 256 bytes: base + 300 lies past the end, and 1000 symbols of 8 bytes need 8000.
    // The exception table case puts the start above the end.
    struct Case {
        const char *what;
        void (*spoil)(ImageBuilder &);
    } cases[] = {
        {"structure size", [](ImageBuilder &i) { i.put(0, 64); }},
        {"name outside", [](ImageBuilder &i) { i.put(8, i.base + 4096); }},
        {"other name", [](ImageBuilder &i) { i.bytes[72] = 'X'; }},
        {"size field", [](ImageBuilder &i) { i.put(12, 100); }},
        {"symbols outside", [](ImageBuilder &i) { i.exportSymbol("s", 0); i.put(24, 1000); }},
        {"dependency unknown", [](ImageBuilder &i) { i.dependOn(0x1000); }},
        {"routine outside", [](ImageBuilder &i) { i.put(44, i.base + 300); }},
        {"exception table", [](ImageBuilder &i) { i.put(52, i.base + 8); i.put(56, i.base); }},
    };
    for (const Case &c : cases) {
        uint32_t base;
        ASSERT_EQ(create_module("victim", 256, &base), 0) << c.what;
        ImageBuilder image(base, "victim");
        c.spoil(image);
        EXPECT_EQ(image.init(), -1) << c.what;
        EXPECT_EQ(errno, EINVAL) << c.what;
        // A refused image leaves its memory reserved. Deleting it frees the name, without which
        // create_module would fail with EEXIST in the next round.
        EXPECT_EQ(delete_module("victim"), 0) << c.what;
    }
    uint32_t base;
    ASSERT_EQ(create_module("victim", 256, &base), 0);
    ImageBuilder image(base, "victim");
    // Size field and image agree on 512, so only the reservation of 256 is broken; the log shows
    // that this was the reason for the refusal.
    image.put(12, 512);
    image.bytes.resize(512);
    EXPECT_EQ(image.init(), -1) << "image larger than reserved";
    EXPECT_NE(kernel.log().find("image of 512 bytes for 256 reserved"), std::string::npos);
}

TEST_F(SimKernel, ExportsReferencesAndRemoval) {
    SimKernelProcess kernel;
    ASSERT_TRUE(kernel.ready());
    kernel.select();
    uint32_t a, b;
    ASSERT_EQ(create_module("provider", 256, &a), 0);
    ImageBuilder provider(a, "provider");
    // The value points into the provider's own 256 bytes.
    provider.exportSymbol("provided_call", a + 240);
    provider.put(20, MOD_AUTOCLEAN);
    ASSERT_EQ(provider.init(), 0);
    // A module is initialised once; a second try is refused and leaves it running, as the later
    // checks rely on.
    EXPECT_EQ(provider.init(), -1);
    EXPECT_EQ(errno, EBUSY);

    ASSERT_EQ(create_module("consumer", 256, &b), 0);
    ImageBuilder consumer(b, "consumer");
    // The dependency names the provider by its address, and from it the kernel fills both
    // directions: QM_REFS of the provider and QM_DEPS of the consumer.
    consumer.dependOn(a);
    ASSERT_EQ(consumer.init(), 0);

    uint32_t count;
    std::vector<char> refs = ask("provider", QM_REFS, &count);
    EXPECT_EQ(names(refs, count), std::vector<std::string>{"consumer"});
    std::vector<char> deps = ask("consumer", QM_DEPS, &count);
    EXPECT_EQ(names(deps, count), std::vector<std::string>{"provider"});

    std::vector<char> symbols = ask("provider", QM_SYMBOLS, &count);
    ASSERT_EQ(count, 1u);
    SymbolEntry entry;
    std::memcpy(&entry, symbols.data(), sizeof entry);
    EXPECT_EQ(entry.value, a + 240);
    // An entry's name is an offset from the start of the answer, not a pointer.
    EXPECT_STREQ(symbols.data() + entry.name, "provided_call");

    ModuleInfo info;
    uint32_t ret;
    ASSERT_EQ(query_module("provider", QM_INFO, &info, sizeof info, &ret), 0);
    EXPECT_EQ(info.address, a);
    EXPECT_EQ(info.size, 256u);
    // The image set only the autoclean flag; the kernel added the running flag after a successful
    // start.
    EXPECT_EQ(info.flags, MOD_RUNNING | MOD_AUTOCLEAN);
    EXPECT_EQ(query_module("nothing", QM_INFO, &info, sizeof info, &ret), -1);
    EXPECT_EQ(errno, ENOENT);

    std::string proc = kernel.file("proc/modules");
    EXPECT_NE(proc.find("consumer"), std::string::npos);
    // The consumer is newer, so its line comes first. Were the order reversed, its name would
    // first turn up in brackets after "provider" and the check would fail.
    EXPECT_LT(proc.find("consumer"), proc.find("provider"));
    EXPECT_NE(proc.find("(autoclean) [consumer]"), std::string::npos) << proc;

    EXPECT_EQ(delete_module("provider"), -1);
    EXPECT_EQ(errno, EBUSY);
    // A null name asks for the removal of unused autoclean modules and succeeds even when there
    // are none to remove.
    EXPECT_EQ(delete_module(nullptr), 0);  // provider is autoclean but used
    // The consumer is not autoclean, so it has to be deleted by name before the provider is free.
    ASSERT_EQ(delete_module("consumer"), 0);
    EXPECT_EQ(delete_module(nullptr), 0);  // now it goes
    ask(nullptr, QM_MODULES, &count);
    EXPECT_EQ(count, 0u);
}

TEST_F(SimKernel, AnswersGrowAndCarryChecksums) {
    SimKernelProcess kernel({"--versions", "--filler", "1500"});
    ASSERT_TRUE(kernel.ready());
    kernel.select();
    uint32_t ret;
    std::vector<char> small(16384);
    // 1500 entries of 8 bytes take 12000 bytes before a single name is stored, and the names carry
    // the answer past 16384.
    ASSERT_EQ(query_module(nullptr, QM_SYMBOLS, small.data(), small.size(), &ret), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_GT(ret, 16384u);

    uint32_t count;
    std::vector<char> symbols = ask(nullptr, QM_SYMBOLS, &count, 16384);
    ASSERT_GT(count, 1500u);
    std::vector<std::string> found;
    for (uint32_t i = 0; i < count; i++) {
        SymbolEntry e;
        std::memcpy(&e, symbols.data() + 8 * i, sizeof e);
        // Checked before the offset is used, since a bad one would read outside the buffer.
        ASSERT_LT(e.name, symbols.size());
        found.push_back(symbols.data() + e.name);
        if (found.back() == "Using_Versions") {
            EXPECT_EQ(e.value, 1u);
        }
    }
    // This marker carries no checksum itself and comes first, with the value 1.
    EXPECT_EQ(found[0], "Using_Versions");
    EXPECT_NE(std::find(found.begin(), found.end(), crcName("printk")), found.end());
    // With versions on, only the form with the checksum is exported, not the bare name as well.
    EXPECT_EQ(std::find(found.begin(), found.end(), "printk"), found.end());
}

TEST_F(SimKernel, ExportTableFileAddsNamesWithItsChecksums) {
    char path[] = "/tmp/ksymtab.XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The comment and the blank line must be skipped. printk is an export the kernel has already,
    // so its own checksum stays and the 11111111 given here is ignored.
    std::string table = "# exports\nregister_netdev 0badc0de\nprintk 11111111\n\n";
    ASSERT_EQ(write(fd, table.data(), table.size()), static_cast<ssize_t>(table.size()));
    close(fd);
    {
        SimKernelProcess kernel({"--versions", "--ksymtab", path});
        ASSERT_TRUE(kernel.ready());
        std::string ksyms = kernel.file("proc/ksyms");
        EXPECT_NE(ksyms.find(" register_netdev_R0badc0de\n"), std::string::npos) << ksyms;
        EXPECT_NE(ksyms.find(" " + crcName("printk") + "\n"), std::string::npos);
        EXPECT_EQ(ksyms.find("printk_R11111111"), std::string::npos);
    }
    std::string bad = std::string(path) + ".bad";
    FILE *out = fopen(bad.c_str(), "w");
    // "xyz" is no hexadecimal checksum, and a kernel given such a table does not come up.
    fputs("printk xyz\n", out);
    fclose(out);
    SimKernelProcess broken({"--ksymtab", bad});
    EXPECT_FALSE(broken.ready());
    unlink(path);
    unlink(bad.c_str());
}

// "/proc/ksyms" has each export whole on a line of its own, whatever the
// length of its name, the kernel's own and those of modules alike.
TEST_F(SimKernel, KsymsHoldsEveryNameWhole) {
    // Eight digits, a space and a newline surround a name, so one of 150 characters makes a line
    // of 160. The other lengths lie just beside that, or far above it.
    const size_t lengths[] = {1, 149, 150, 151, 159, 160, 1000, 5000};
    char path[] = "/tmp/ksymtab.XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string table;
    std::vector<std::string> kernelNames;
    for (size_t length : lengths) {
        kernelNames.push_back("k" + std::string(length - 1, char('a' + length % 26)));
        table += kernelNames.back() + " 00000001\n";
    }
    ASSERT_EQ(write(fd, table.data(), table.size()), static_cast<ssize_t>(table.size()));
    close(fd);
    SimKernelProcess kernel({"--ksymtab", path});
    unlink(path);
    ASSERT_TRUE(kernel.ready());
    kernel.select();

    // A module with a long name of its own, exporting a name of 1,000
    // characters.
    const std::string moduleName(40, 'm');
    const std::string exported = "x" + std::string(999, 'y');
    uint32_t a;
    ASSERT_EQ(create_module(moduleName.c_str(), 2048, &a), 0);
    ImageBuilder module(a, moduleName, 2048);
    // The name takes offsets 160 to 1160 with its terminator, so the value at 1536 lies clear of
    // it and still inside the 2048 bytes.
    module.exportSymbol(exported, a + 1536);
    ASSERT_EQ(module.init(), 0);

    std::string ksyms = kernel.file("proc/ksyms");
    ASSERT_FALSE(ksyms.empty());
    EXPECT_EQ(ksyms.back(), '\n');
    std::vector<std::string> lines;
    // Splits at newlines; a last line without one would be kept as well.
    for (size_t at = 0, end; at < ksyms.size(); at = end + 1) {
        end = ksyms.find('\n', at);
        if (end == std::string::npos)
            end = ksyms.size();
        lines.push_back(ksyms.substr(at, end - at));
    }
    // Counts the lines that are eight hexadecimal digits, a space and exactly `rest`. A count of 1
    // rules out a name cut short as well as one listed twice.
    auto has = [&](const std::string &rest) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string &line) {
            return line.size() == 9 + rest.size() && line[8] == ' ' &&
                   line.compare(9, std::string::npos, rest) == 0 &&
                   line.find_first_not_of("0123456789abcdef") == 8;
        });
    };
    for (const std::string &name : kernelNames)
        EXPECT_EQ(has(name), 1) << name.size() << " characters";
    // An export of a module is followed by a tab and the module's name in brackets; the kernel's
    // own exports have nothing after the name.
    EXPECT_EQ(has(exported + "\t[" + moduleName + "]"), 1);
    EXPECT_EQ(has("printk"), 1);
    char value[16];
    snprintf(value, sizeof value, "%08x ", a + 1536);
    EXPECT_EQ(ksyms.find(value + exported + "\t["), 0u) << "module exports come first";
}

TEST_F(SimKernel, OlderInterface) {
    SimKernelProcess kernel({"--interface", "old", "--versions"});
    ASSERT_TRUE(kernel.ready());
    kernel.select();
    uint32_t a, b;
    ASSERT_EQ(create_module("oldprov", 64, &a), 0);

    // Symbol table block: size, 1 symbol, 0 references, entry, name.
    std::vector<uint8_t> block(32);
    // The five words are the block size, the two counts, then the one entry: a value and the
    // name's offset. The name starts at 20, right after them, and takes 8 bytes with its
    // terminator.
    uint32_t head[5] = {32, 1, 0, a + 8, 20};
    std::memcpy(block.data(), head, sizeof head);
    std::memcpy(&block[20], "old_sym", 8);
    std::vector<uint8_t> code(60);
    // The block says 32 and the call says 31. Both refusals here leave the module waiting, so the
    // valid call further down can still initialise it.
    EXPECT_EQ(init_module_old("oldprov", code.data(), 64 | OLD_MOD_AUTOCLEAN, a + 4, 0,
                              block.data(), 31),
              -1)
        << "block size word disagrees";
    // a + 64 is the first address past the 64-byte image.
    EXPECT_EQ(init_module_old("oldprov", code.data(), 64, a + 64, 0, block.data(), 32), -1)
        << "start routine outside the image";
    // The autoclean flag travels in the same word as the size.
    ASSERT_EQ(init_module_old("oldprov", code.data(), 64 | OLD_MOD_AUTOCLEAN, a + 4, a + 8,
                              block.data(), 32),
              0);

    ASSERT_EQ(create_module("olduser", 64, &b), 0);
    std::vector<uint8_t> refs(20);
    // Size 20, no symbols and one reference, given by the address of the provider.
    uint32_t refHead[5] = {20, 0, 1, a, 0};
    std::memcpy(refs.data(), refHead, sizeof refHead);
    // Zero for both routines is accepted: a module need not have a start or stop routine.
    ASSERT_EQ(init_module_old("olduser", code.data(), 64, 0, 0, refs.data(), 20), 0);
    EXPECT_NE(kernel.file("proc/modules").find("[olduser]"), std::string::npos);

    // A null table asks only for the count, which sizes the buffer for the real call. More than
    // four are needed because entries 0 to 4 are read below.
    int total = get_kernel_syms(nullptr, 0);
    ASSERT_GT(total, 4);
    std::vector<KernelSymbol> table(total);
    ASSERT_EQ(get_kernel_syms(table.data(), table.size()), total);
    // Each module has a "#name" entry ahead of its symbols, newest module first, and a bare "#"
    // heads the kernel's own. olduser exports nothing, so the next heading follows directly.
    EXPECT_STREQ(table[0].name, "#olduser");
    EXPECT_EQ(table[0].value, b);
    EXPECT_STREQ(table[1].name, "#oldprov");
    EXPECT_STREQ(table[2].name, "old_sym");
    EXPECT_EQ(table[2].value, a + 8);
    EXPECT_STREQ(table[3].name, "#");
    EXPECT_STREQ(table[4].name, "Using_Versions");

    EXPECT_EQ(delete_module("oldprov"), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(delete_module("olduser"), 0);
    // With its only user gone, oldprov is an unused autoclean module and this call removes it,
    // leaving the list empty.
    EXPECT_EQ(delete_module(nullptr), 0);
    EXPECT_EQ(kernel.file("proc/modules"), "");
}

namespace {

struct Outcome {
    // The exit status, or 128 plus the signal number when a signal ended the program: 143 for
    // SIGTERM.
    int status = -1;
    std::string err;
};

// Runs a program with the standard descriptors `closed` names (0-2) closed
// and standard error, unless closed, captured.
Outcome runWithClosed(const std::vector<std::string> &args, std::vector<int> closed) {
    char errName[] = "/tmp/simkernel-err.XXXXXX";
    int errFd = mkstemp(errName);
    Outcome outcome;
    pid_t pid = fork();
    if (pid == 0) {
        // Done before the closing, so that `closed` may name 2 as well.
        dup2(errFd, 2);
        for (int fd : closed)
            close(fd);
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only if execv failed. _exit leaves without flushing output buffers copied from
        // the test process or running its exit handlers.
        _exit(127);
    }
    int status;
    // Waiting first means that the error file is complete when it is read.
    waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream in(errName);
    outcome.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    close(errFd);
    unlink(errName);
    return outcome;
}

std::string linkOf(const std::string &path) {
    char target[256];
    ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    // readlink adds no terminator, so the count gives the length; a link that cannot be read gives
    // an empty string.
    return n < 0 ? std::string() : std::string(target, n);
}

}  // namespace

// Started with its standard descriptors closed, the kernel keeps them on
// /dev/null: neither its log nor a client's socket becomes standard error,
// where a message (ip's too, with --mirror-netdevs) would land in it. An
// answer the kernel or simkernelctl cannot write is told.
TEST_F(SimKernel, ClosedStandardDescriptors) {
    char dir[] = "/tmp/simkernel.XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    pid_t pid = fork();
    if (pid == 0) {
        for (int fd = 0; fd <= 2; fd++)
            close(fd);
        execl(QN_SIMKERNEL_PATH, "simkernel22", "--state", dir, "--lifetime", "120", nullptr);
        _exit(127);
    }
    std::string socket = std::string(dir) + "/socket";
    struct stat st;
    // Waits up to 30 seconds, 3000 times 10 ms, for the socket to appear, which shows that the
    // kernel is up.
    for (int i = 0; i < 3000 && stat(socket.c_str(), &st) != 0; i++)
        usleep(10000);
    for (int fd = 0; fd <= 2; fd++)
        EXPECT_EQ(linkOf("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd)), "/dev/null")
            << fd;
    setenv("QN_MODCALLS", (std::string("sim:") + dir).c_str(), 1);
    char release[33];
    EXPECT_EQ(uname_release(release, sizeof release), 0);
    EXPECT_STREQ(release, "2.2.14");
    uint32_t address;
    // Gives the "modules" request below something to print; writing an empty answer would succeed
    // even on a closed output.
    ASSERT_EQ(create_module("listed", 100, &address), 0);

    // Descriptor 1 is then /dev/null opened for reading only, so the write fails with EBADF and
    // the message still reaches standard error.
    Outcome listed = runWithClosed({QN_SIMKERNELCTL_PATH, "--state", dir, "modules"}, {1});
    EXPECT_EQ(listed.status, 1);
    EXPECT_EQ(listed.err, "simkernelctl: standard output: Bad file descriptor\n");
    kill(pid, SIGTERM);
    // The kernel must have ended before its directory is removed, or it could still be writing
    // there.
    waitpid(pid, nullptr, 0);
    // FTW_DEPTH visits the contents before their directory, which can only be removed once empty;
    // FTW_PHYS keeps the walk from following links.
    nftw(dir, [](const char *path, const struct stat *, int, FTW *) { return remove(path); }, 16,
         FTW_DEPTH | FTW_PHYS);

    Outcome exports = runWithClosed({QN_SIMKERNEL_PATH, "--list-exports"}, {0, 1});
    EXPECT_EQ(exports.status, 1);
    EXPECT_EQ(exports.err, "simkernel22: standard output: Bad file descriptor\n");
}
