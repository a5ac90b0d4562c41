// The linker of the module loader, in process: reading objects (and refusing
// broken ones with their exact messages), the symbol table and its binding
// rules, parameters, common symbols, the GOT, relocation and the load map.
#include "crafted_names.h"
#include "loader.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// The address images are relocated to in these tests. Nothing is loaded there; it only fixes the
// numbers the checks expect. The section .this comes first in load order, so the module structure
// lands exactly here, and a RELATIVE relocation with the addend 0x10 must come out as BASE + 0x10.
const uint32_t BASE = 0xc8800000;

// Reads a module as insmod does; messages are captured.
struct Loaded {
    // Null when the reader refused the object; messages then holds the reason.
    std::unique_ptr<ModuleImage> image;
    std::string messages;
};

Loaded readObject(const std::vector<uint8_t> &bytes) {
    // The reset has to come before the prefix is set, since it also drops the prefix: tests that
    // reset and set none expect messages without one. It zeroes the error count as well, so
    // loader_error_count() later counts from this read.
    loader_reset();
    loader_set_prefix("obj");
    testing::internal::CaptureStderr();
    Loaded loaded;
    loaded.image = image_read_buffer(bytes.data(), bytes.size());
    // The capture ends here, before the caller starts its own, because googletest allows one
    // stderr capture at a time.
    loaded.messages = testing::internal::GetCapturedStderr();
    return loaded;
}

// The kernel every offline test links against.
KernelLists testKernel() {
    // The size is taken before each push, so the symbols sit 16 bytes apart: printk at 0xc0100000,
    // kmalloc at 0xc0100010, kfree at 0xc0100020 and jiffies at 0xc0100030. EveryRelocationType
    // relies on printk being first.
    KernelLists kernel;
    for (const char *name : {"printk", "kmalloc", "kfree", "jiffies"})
        kernel.symbols.push_back({0xc0100000u + 16 * static_cast<uint32_t>(kernel.symbols.size()),
                                  name});
    return kernel;
}

// A module read and taken through the steps before its parameters.
std::unique_ptr<ModuleImage> prepared(const std::string &fixture, bool versioned = false) {
    Loaded loaded = readObject(readBytes(fixturePath(fixture)));
    // An EXPECT with an explicit return, because the ASSERT macros return without a value and so
    // work only in functions returning void. Callers assert the returned pointer themselves.
    EXPECT_TRUE(loaded.image) << loaded.messages;
    if (!loaded.image)
        return nullptr;
    // The routines are switched before the kernel's names come in. Those carry no version suffix,
    // so under the exact routines printk would not bind to a reference such as printk_Raca6454c.
    if (versioned)
        image_set_name_routines(loaded.image.get(), compare_ignoring_version,
                                hash_ignoring_version);
    KernelLists kernel = testKernel();
    import_kernel_symbols(loaded.image.get(), &kernel);
    // The module structure is defined before the check for undefined symbols, so a reference to
    // __this_module in the object is already satisfied when the check runs.
    make_module_handle_symbol(loaded.image.get(), "test");
    EXPECT_TRUE(image_check_undefined(loaded.image.get()));
    // The move is needed: returning a member of a local object is not an implicit move, and a
    // unique_ptr can't be copied.
    return std::move(loaded.image);
}

// Every step up to a relocated image at BASE.
std::unique_ptr<ModuleImage> linked(const std::string &fixture, std::string *messages = nullptr) {
    auto image = prepared(fixture);
    if (!image)
        return nullptr;
    KernelLists kernel = testKernel();
    // The GOT and the export table add sections and bytes to the image, so both come before
    // image_size lays it out and before relocation needs the addresses.
    create_got(image.get());
    // This has to precede the export table, which must not offer init_module and cleanup_module to
    // other modules.
    hide_special_symbols(image.get());
    build_export_table(image.get(), &kernel, true);
    image_size(image.get());
    testing::internal::CaptureStderr();
    bool ok = image_relocate(image.get(), BASE);
    std::string text = testing::internal::GetCapturedStderr();
    // A caller that asks for the messages judges the outcome itself, and gets the image even when
    // relocation failed. Without that pointer a failed relocation fails the test and shows its
    // text.
    if (messages)
        *messages = text;
    else
        EXPECT_TRUE(ok) << text;
    return image;
}

// Gives the place in the image that a symbol names, its value being an offset into its section
// until addresses are final. Reserved indices such as SHN_ABS (0xfff1) lie beyond the section list
// and give null, as an unknown name does. The pointer goes stale if the section's contents are
// reallocated.
const uint8_t *symbolBytes(ModuleImage *image, const char *name) {
    ModuleSymbol *s = image_find_symbol(image, name);
    if (!s || s->secidx >= image->sections.size())
        return nullptr;
    return image->sections[s->secidx]->contents.data() + s->value;
}

uint32_t word(const uint8_t *p) {
    uint32_t v;
    // Relocated words can lie at odd offsets inside instructions, so the bytes are copied instead
    // of read through a cast pointer. The result is in host order, which matches the object's
    // words on a little-endian host.
    memcpy(&v, p, 4);
    return v;
}

// The section must exist and hold four bytes at the offset; nothing is checked here.
uint32_t wordAt(ModuleImage *image, const char *section, uint32_t offset) {
    return word(image_find_section(image, section)->contents.data() + offset);
}

}  // namespace

// Each character is added to the hash shifted left by four bits. For "printk" that runs 0x70,
// 0x772, 0x7789, 0x778fe, 0x779054 and 0x77905ab.
TEST(ModuleLoaderNames, ElfHashFoldsTheTopBits) {
    EXPECT_EQ(elf_name_hash(""), 0u);
    EXPECT_EQ(elf_name_hash("a"), 0x61u);
    // Long enough to carry into the top four bits several times.
    EXPECT_EQ(elf_name_hash("printk"), 0x77905abu);
    // At the seventh letter of this name the hash is 0x78be0aa5. The top digit 7 is folded into
    // the low byte (0xa5 ^ 0x70 = 0xd5) and then cleared, leaving 0x8be0ad5, so a result stays
    // below 0x10000000.
    EXPECT_EQ(elf_name_hash("register_netdevice_notifier"), 0x61023a2u);
}

// A version suffix is "_R" and eight further characters at the end of a name. It is ignored when
// just one of the two names has it; two names with different suffixes stay different. Seven
// digits, another letter than R or a missing underscore make it an ordinary part of the name.
TEST(ModuleLoaderNames, VersionSuffixesAreIgnoredOnlyWhereTheyFit) {
    struct Case {
        const char *a, *b;
        bool equal;
    } cases[] = {
        {"printk", "printk_Raca6454c", true},
        {"printk_Raca6454c", "printk", true},
        {"printk_Raca6454c", "printk_R00000000", false},
        {"printk", "printk_Xaca6454c", false},
        {"printk", "printk_Raca6454", false},
        {"printk", "printkxRaca6454c", false},
        {"kfree", "kfree", true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(compare_ignoring_version(c.a, c.b) == 0, c.equal) << c.a << " " << c.b;
        // Names that compare equal must also hash alike, otherwise a lookup would search the wrong
        // bucket and miss the symbol. Unequal names may hash either way, so nothing is asked of
        // them.
        if (c.equal) {
            EXPECT_EQ(hash_ignoring_version(c.a), hash_ignoring_version(c.b)) << c.a;
        }
    }
    EXPECT_EQ(hash_ignoring_version("x_R12345678"), elf_name_hash("x"));
    // These ten characters are a suffix with no name in front, so they are hashed whole; the
    // eleven of "x_R12345678" above leave "x".
    EXPECT_EQ(hash_ignoring_version("_R12345678"), elf_name_hash("_R12345678"));
}

// Each row adds the same name twice to a fresh image, with different values, so the value left
// over tells which of the two won. A real conflict keeps the first symbol and counts one error;
// the other rows settle without a message.
TEST(ModuleLoaderSymbols, BindingRules) {
    const unsigned char global = ELF32_ST_INFO(STB_GLOBAL, STT_OBJECT);
    const unsigned char globalFunc = ELF32_ST_INFO(STB_GLOBAL, STT_FUNC);
    const unsigned char local = ELF32_ST_INFO(STB_LOCAL, STT_OBJECT);
    const unsigned char weak = ELF32_ST_INFO(STB_WEAK, STT_OBJECT);
    // What one call of image_add_symbol is given; the size is 4 in each. For a common symbol the
    // value is its alignment, as ELF defines it.
    struct Add {
        unsigned char info;
        uint32_t secidx;
        uint32_t value;
    };
    struct Case {
        const char *what;
        Add first, second;
        uint32_t kept;  // value of the symbol afterwards
        int errors;
    } cases[] = {
        {"new undefined never replaces", {global, 1, 10}, {global, SHN_UNDEF, 20}, 10, 0},
        {"undefined is replaced", {global, SHN_UNDEF, 10}, {global, KERNEL_SECTION, 20}, 20, 0},
        {"new local replaces", {global, 1, 10}, {local, 2, 20}, 20, 0},
        {"existing local stays", {local, 1, 10}, {global, KERNEL_SECTION, 20}, 10, 0},
        {"new weak yields", {global, 1, 10}, {weak, 2, 20}, 10, 0},
        {"existing weak is replaced", {weak, 1, 10}, {global, KERNEL_SECTION, 20}, 20, 0},
        {"common yields to an object", {global, 1, 10}, {global, SHN_COMMON, 4}, 10, 0},
        {"common is replaced by an object", {global, SHN_COMMON, 4}, {global, 1, 20}, 20, 0},
        {"common meets a function", {globalFunc, 1, 10}, {global, SHN_COMMON, 4}, 10, 1},
        {"object defined twice", {global, 1, 10}, {global, 2, 20}, 10, 1},
        {"kernel symbol dropped silently", {global, 1, 10}, {global, KERNEL_SECTION, 20}, 10, 0},
        {"module symbol dropped silently", {global, 1, 10}, {global, FIRST_MODULE_SECTION, 20}, 10, 0},
    };
    for (const Case &c : cases) {
        ModuleImage image;
        // Errors are counted across images, so the count has to start from zero for each row.
        loader_reset();
        testing::internal::CaptureStderr();
        image_add_symbol(&image, "sym", c.first.info, c.first.secidx, c.first.value, 4);
        ModuleSymbol *s =
            image_add_symbol(&image, "sym", c.second.info, c.second.secidx, c.second.value, 4);
        std::string text = testing::internal::GetCapturedStderr();
        EXPECT_EQ(s->value, c.kept) << c.what;
        EXPECT_EQ(loader_error_count(), c.errors) << c.what;
        if (c.errors) {
            EXPECT_EQ(text, "sym multiply defined\n") << c.what;
        }
        // The second add returns the surviving symbol, whichever definition it now holds, and a
        // lookup must give that same object. Otherwise callers could keep a pointer to a symbol
        // the table no longer knows.
        EXPECT_EQ(image_find_symbol(&image, "sym"), s) << c.what;
    }
}

TEST(ModuleLoaderSymbols, RehashingFindsVersionedNames) {
    ModuleImage image;
    image_add_symbol(&image, "printk_Raca6454c", ELF32_ST_INFO(STB_GLOBAL, STT_NOTYPE), 0, 0, 0);
    // Under the routines an image starts with, the suffix is part of the name, so the bare name
    // finds nothing until the table is rehashed.
    EXPECT_EQ(image_find_symbol(&image, "printk"), nullptr);
    image_set_name_routines(&image, compare_ignoring_version, hash_ignoring_version);
    ASSERT_NE(image_find_symbol(&image, "printk"), nullptr);
    // The rehash changes how the symbol is found, not what it is called: the stored name keeps its
    // suffix.
    EXPECT_EQ(image_find_symbol(&image, "printk")->name, "printk_Raca6454c");
}

// What the loader shows in hash-table order (export tables, the older
// interface's symbol block, messages) follows the 521 buckets of the name
// hash, the newest name first within a bucket, however the names are found.
TEST(ModuleLoaderSymbols, HashTableOrderAndLookupsAmongManyNames) {
    ModuleImage image;
    std::vector<std::string> names;
    // With 3000 names in 521 buckets a bucket holds nearly six on average, so the order inside
    // buckets really is tested. Names whose number divides by three stay bare (sym0, sym3); the
    // rest get a suffix (sym1_R0123abcd).
    for (int i = 0; i < 3000; i++)
        names.push_back("sym" + std::to_string(i) + (i % 3 ? "_R0123abcd" : ""));
    for (const std::string &name : names)
        image_add_symbol(&image, name, ELF32_ST_INFO(STB_GLOBAL, STT_FUNC), 1, 0, 0);
    // The order expected of a hash routine, from the order the names came in.
    auto expected = [](std::vector<std::string> in, NameHash hash) {
        // Reversing puts the newest name first, and the stable sort then groups by bucket without
        // disturbing that order. An unstable sort could shuffle names within one bucket and give a
        // false expectation.
        std::reverse(in.begin(), in.end());
        std::stable_sort(in.begin(), in.end(), [hash](const std::string &a, const std::string &b) {
            return hash(a.c_str()) % HASH_BUCKETS < hash(b.c_str()) % HASH_BUCKETS;
        });
        return in;
    };
    auto order = [&image] {
        std::vector<std::string> out;
        image_each_symbol(&image, [&](ModuleSymbol *s) { out.push_back(std::string(s->name)); });
        return out;
    };
    std::vector<std::string> exact = expected(names, elf_name_hash);
    EXPECT_EQ(order(), exact);
    for (const std::string &name : names)
        ASSERT_EQ(image_find_symbol(&image, name)->name, name);
    // The table holds sym1_R0123abcd, which the exact routines do not match with the bare name.
    EXPECT_EQ(image_find_symbol(&image, "sym1"), nullptr);

    // Rehashed, each bucket keeps the symbols in the order they stood in.
    image_set_name_routines(&image, compare_ignoring_version, hash_ignoring_version);
    // The helper reverses its input to put the newest first. A rehash instead keeps the order the
    // symbols stood in, so the list is reversed beforehand and the two cancel out, leaving just
    // the stable sort by the new hash.
    std::reverse(exact.begin(), exact.end());
    EXPECT_EQ(order(), expected(exact, hash_ignoring_version));
    for (const std::string &name : names)
        ASSERT_EQ(image_find_symbol(&image, name)->name, name);
    EXPECT_EQ(image_find_symbol(&image, "sym1")->name, "sym1_R0123abcd");
    // Both names have a suffix here and the suffixes differ, so this is no match even while
    // versions are ignored.
    EXPECT_EQ(image_find_symbol(&image, "sym1_R00000000"), nullptr);
    // Two checksums of one name: the bare name finds the newer, each
    // versioned name itself.
    image_add_symbol(&image, "sym1_R00000000", ELF32_ST_INFO(STB_GLOBAL, STT_FUNC), 2, 0, 0);
    EXPECT_EQ(image_find_symbol(&image, "sym1")->name, "sym1_R00000000");
    EXPECT_EQ(image_find_symbol(&image, "sym1_R0123abcd")->name, "sym1_R0123abcd");
    // Names with two suffixes meet names with one where the compare routine
    // says so and both fall in one bucket (these two do): the first of the
    // bucket's chain is the one found.
    const char *one = "v551_R11111111", *two = "v551_R11111111_R22222222";
    // Without a shared bucket neither lookup below could meet the other name, and the test would
    // prove nothing. The assertion catches a changed hash or bucket count.
    ASSERT_EQ(hash_ignoring_version(one) % HASH_BUCKETS, hash_ignoring_version(two) % HASH_BUCKETS);
    ModuleImage pair;
    ModuleSymbol *once = image_add_symbol(&pair, one, ELF32_ST_INFO(STB_GLOBAL, STT_FUNC), 1, 0, 0);
    ModuleSymbol *twice = image_add_symbol(&pair, two, ELF32_ST_INFO(STB_GLOBAL, STT_FUNC), 1, 0, 0);
    image_set_name_routines(&pair, compare_ignoring_version, hash_ignoring_version);
    // The rehashed chain keeps the order of the exact chains.
    bool onceFirst = elf_name_hash(one) % HASH_BUCKETS < elf_name_hash(two) % HASH_BUCKETS;
    // Symbols are moved over bucket by bucket, so the one in the lower exact bucket leads the new
    // chain. Had both shared an exact bucket, the newer would lead, and the strict comparison
    // gives that result too.
    ModuleSymbol *first = onceFirst ? once : twice;
    EXPECT_EQ(image_find_symbol(&pair, one), first);
    EXPECT_EQ(image_find_symbol(&pair, two), first);
    // Taking one suffix off the longer name leaves "v551_R11111111", not "v551", so the bare name
    // can only find the first symbol.
    EXPECT_EQ(image_find_symbol(&pair, "v551"), once);
}

// Whatever names an object brings, a lookup is a few probes of the index:
// names made to share one hash (under an unkeyed hash of the index's
// shape) and names that differ only in their version suffix (one key while
// suffixes are ignored) cost what ordinary names cost, counted as index
// groups visited and names compared while an object of 20000 absolute
// globals is read, its names looked up, and the suffixes ignored.
TEST(ModuleLoaderSymbols, NamesMadeToCollideCostWhatOrdinaryNamesCost) {
    const size_t count = 20000;
    // Lookup work divided by the number of names, for the three stages in the order they run.
    struct Work {
        double reading, exact, ignoringVersions;
    };
    auto work = [](const std::vector<std::string> &names) {
        Work w{};
        Loaded loaded = readObject(absoluteGlobalsObject(names, false));
        // The lambda returns a value, so ASSERT is not possible here. On a refused object the
        // zeroed figures would pass the limits below, but this check has already failed the test.
        EXPECT_TRUE(loaded.image) << loaded.messages;
        if (!loaded.image)
            return w;
        ModuleImage *image = loaded.image.get();
        w.reading = double(image->lookup_work) / names.size();
        // The counter runs on across calls, so it is zeroed to keep the work of reading out of the
        // figure for lookups.
        image->lookup_work = 0;
        for (const std::string &name : names)
            EXPECT_EQ(image_find_symbol(image, name)->name, name);
        w.exact = double(image->lookup_work) / names.size();
        // The counter is zeroed after this call, so work counted during the switch itself is left
        // out. What follows covers a lookup of each full name, which must still find its own
        // symbol among those that differ only in suffix, and one further add.
        image_set_name_routines(image, compare_ignoring_version, hash_ignoring_version);
        image->lookup_work = 0;
        for (const std::string &name : names)
            EXPECT_EQ(image_find_symbol(image, name)->name, name);
        image_add_symbol(image, "late", ELF32_ST_INFO(STB_GLOBAL, STT_NOTYPE), SHN_ABS, 1, 0);
        w.ignoringVersions = double(image->lookup_work) / names.size();
        return w;
    };
    // Ordinary names cost about two each (a group and a name); a search
    // along a list of 20000 would cost thousands.
    for (auto names : {std::make_pair("ordinary", ordinaryNames(count)),
                       std::make_pair("one hash", collidingNames(count)),
                       std::make_pair("one key", sameKeyNames(count))}) {
        Work w = work(names.second);
        // Ten leaves room above the two or so of ordinary names, yet is far below the thousands
        // that a linear search would show. The limit is on counted steps, not time, so a slow
        // machine does not affect it.
        EXPECT_LT(w.reading, 10) << names.first;
        EXPECT_LT(w.exact, 10) << names.first;
        EXPECT_LT(w.ignoringVersions, 10) << names.first;
    }
}

// Short names live in their symbols, longer ones in a pool that grows in
// chunks; one longer than a chunk gets room of its own. Each comes back
// whole and zero-terminated, before and after a rehash.
TEST(ModuleLoaderSymbols, NamesOfEveryLengthAreKeptWhole) {
    ModuleImage image;
    std::vector<std::string> names;
    // Each name is one letter repeated and a closing "z", so length 1 gives just "z" and a cut-off
    // end shows up in the comparison. The 30 comes after 70000 on purpose of the order: a modest
    // name is stored right after a very long one.
    for (size_t length : {1, 22, 23, 24, 25, 64, 255, 65534, 65535, 70000, 30})
        names.push_back(std::string(length - 1, 'a' + length % 26) + "z");
    for (int i = 0; i < 4000; i++)  // several chunks of pooled names
        names.push_back("a_rather_long_symbol_name_" + std::to_string(i));
    names.push_back(std::string(200000, 'q'));
    // Shows that names can still be stored properly after one that needed room of its own.
    names.push_back("tail_after_the_largest_name");
    for (const std::string &name : names)
        image_add_symbol(&image, name, ELF32_ST_INFO(STB_GLOBAL, STT_FUNC), 1, 0, 0);
    // An ASSERT leaves only this lambda, so a failure in the first round does not stop the second;
    // the text passed in tells them apart.
    auto check = [&](const char *when) {
        for (const std::string &name : names) {
            ModuleSymbol *s = image_find_symbol(&image, name);
            ASSERT_NE(s, nullptr) << when << ": " << name.size();
            ASSERT_EQ(s->name, name) << when;
            ASSERT_EQ(s->name.size(), name.size()) << when;
            // The stored length and the terminating zero are separate facts: a name could have the
            // right size and still run on into its neighbour when used as a C string.
            ASSERT_EQ(strlen(s->name.c_str()), name.size()) << when;
        }
    };
    check("as added");
    image_set_name_routines(&image, compare_ignoring_version, hash_ignoring_version);
    check("rehashed");
}

TEST(ModuleLoaderRead, SectionsInLoadOrderAndModinfo) {
    auto image = prepared("mlhello.o");
    ASSERT_TRUE(image);
    std::vector<std::string> order;
    for (ModuleSection *s = image->load_order; s; s = s->load_next)
        order.push_back(std::string(s->name));
    // Guards the front, second and last elements read below.
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(order.front(), ".this");
    EXPECT_EQ(order[1], ".text");
    // A name that is not in the list gives order.size(). On the left of the comparisons below that
    // fails, and .bss, which appears only on the right, is covered by the check of the last
    // element, so a missing section can't pass unnoticed.
    auto position = [&](const char *name) {
        return std::find(order.begin(), order.end(), name) - order.begin();
    };
    EXPECT_LT(position(".text"), position(".modinfo"));
    EXPECT_LT(position(".modinfo"), position(".data"));
    EXPECT_LT(position(".data"), position(".bss"));
    EXPECT_EQ(order.back(), ".bss");

    EXPECT_STREQ(modinfo_lookup(image.get(), "kernel_version"), "2.2.14");
    EXPECT_STREQ(modinfo_lookup(image.get(), "parm_js_as"), "2-24i");
    // The key has to match whole: parm_js is only the beginning of the parm_js_as entry found
    // above.
    EXPECT_EQ(modinfo_lookup(image.get(), "parm_js"), nullptr);
    char release[33];
    bool newStyle;
    ASSERT_TRUE(module_kernel_release(image.get(), release, &newStyle));
    EXPECT_STREQ(release, "2.2.14");
    // mlhello.o states its release as kernel_version in .modinfo, which counts as the newer style.
    // The older fixture below gives the same release but must leave this false.
    EXPECT_TRUE(newStyle);
    EXPECT_FALSE(module_using_versions(image.get(), true));

    auto versioned = prepared("mlhello_v.o", true);
    ASSERT_TRUE(versioned);
    EXPECT_TRUE(module_using_versions(versioned.get(), true));

    Loaded old = readObject(readBytes(fixturePath("mloldstyle.o")));
    ASSERT_TRUE(old.image);
    ASSERT_TRUE(module_kernel_release(old.image.get(), release, &newStyle));
    EXPECT_STREQ(release, "2.2.14");
    EXPECT_FALSE(newStyle);
}

TEST(ModuleLoaderRead, KernelReleases) {
    // The three numbers are packed as major, minor and patch: 2 << 16 | 2 << 8 | 14 is 0x2020e.
    // Text after the third number, such as "-19qnr", is ignored.
    EXPECT_EQ(parse_kernel_release("2.2.14"), 0x2020e);
    EXPECT_EQ(parse_kernel_release("2.2.9-19qnr"), 0x20209);
    EXPECT_EQ(parse_kernel_release("6.1.0-18-amd64"), 0x60100);
    // Two numbers are not enough, an empty one does not count as zero, and nothing may stand
    // before the first digit; each such case gives -1.
    EXPECT_EQ(parse_kernel_release("2.2"), -1);
    EXPECT_EQ(parse_kernel_release("2..2"), -1);
    EXPECT_EQ(parse_kernel_release(""), -1);
    EXPECT_EQ(parse_kernel_release("v2.2.14"), -1);
}

TEST(ModuleLoaderRead, BrokenObjectsAreRefusedWithTheirMessage) {
    // A spoiler may give the message itself when it depends on the object.
    struct Case {
        // Each case starts from the good mlhello.o and spoils it in one respect, since the test
        // compares the complete output and expects a single message.
        const char *what;
        std::function<std::string(ElfEditor &)> spoil;
        const char *message;
    };
    // The first rows also fix the order of the checks. Two bytes that are not the ELF magic are
    // "not an ELF file", though the header is short as well, while an intact magic cut at 40 of
    // the header's 52 bytes is an unexpected end. An empty file has no magic to judge and counts
    // as an end of file too.
    std::vector<Case> cases = {
        {"magic", [](ElfEditor &e) { e.bytes[1] = 'X'; return std::string(); }, "not an ELF file"},
        {"short garbage", [](ElfEditor &e) { e.bytes = {'#', '!'}; return std::string(); }, "not an ELF file"},
        {"empty", [](ElfEditor &e) { e.bytes.clear(); return std::string(); },
         "error reading ELF header: unexpected end of file"},
        {"short header", [](ElfEditor &e) { e.bytes.resize(40); return std::string(); },
         "error reading ELF header: unexpected end of file"},
        {"64-bit", [](ElfEditor &e) { e.header()->e_ident[EI_CLASS] = ELFCLASS64; return std::string(); },
         "ELF file not for this architecture"},
        {"big-endian", [](ElfEditor &e) { e.header()->e_ident[EI_DATA] = ELFDATA2MSB; return std::string(); },
         "ELF file not for this architecture"},
        {"machine", [](ElfEditor &e) { e.header()->e_machine = EM_X86_64; return std::string(); },
         "ELF file not for this architecture"},
        {"executable", [](ElfEditor &e) { e.header()->e_type = ET_EXEC; return std::string(); },
         "ELF file not a relocatable object"},
        {"section header size", [](ElfEditor &e) { e.header()->e_shentsize = 44; return std::string(); },
         "section header size mismatch: 44 != 40"},
        {"section headers beyond the end",
         [](ElfEditor &e) { e.header()->e_shoff = e.bytes.size() - 20; return std::string(); },
         "error reading ELF section headers: unexpected end of file"},
        {"section count beyond the end", [](ElfEditor &e) { e.header()->e_shnum = 0xfff0; return std::string(); },
         "error reading ELF section headers: unexpected end of file"},
        {"section data beyond the end",
         [](ElfEditor &e) { e.section(".text")->sh_offset = e.bytes.size() - 4; return std::string(); },
         "error reading ELF section data: unexpected end of file"},
        {"section size wraps",
         [](ElfEditor &e) { e.section(".data")->sh_size = 0xfffffff0; return std::string(); },
         "error reading ELF section data: unexpected end of file"},
        {"RELA", [](ElfEditor &e) { e.section(".rel.text")->sh_type = SHT_RELA; return std::string(); },
         "RELA relocations not supported on this architecture"},
        {"dynamic section", [](ElfEditor &e) { e.section(".comment")->sh_type = SHT_DYNAMIC; return std::string(); },
         "can't handle sections of type 6"},
        {"extended section indices", [](ElfEditor &e) { e.section(".comment")->sh_type = SHT_SYMTAB_SHNDX; return std::string(); },
         "can't handle sections of type 18"},
        {"name table index", [](ElfEditor &e) { e.header()->e_shstrndx = 200; return std::string(); },
         "section name table index 200 out of range"},
        {"section name offset", [](ElfEditor &e) { e.sectionAt(1)->sh_name = 0x7fffffff; return std::string(); },
         "section 1: name offset 2147483647 out of range"},
        {"alignment", [](ElfEditor &e) { e.section(".data")->sh_addralign = 12; return std::string(); },
         "section .data: bad alignment 12"},
        {"huge uninitialised data",
         [](ElfEditor &e) {
             // The expected total starts with the new size of .bss and adds the other allocated
             // sections. It is kept in 64 bits because the sum passes what a signed 32-bit number
             // holds.
             uint64_t total = 0x7fffffff;
             for (unsigned i = 0; i < e.header()->e_shnum; i++)
                 if ((e.sectionAt(i)->sh_flags & SHF_ALLOC) && strcmp(e.sectionName(i), ".bss"))
                     total += e.sectionAt(i)->sh_size;
             e.section(".bss")->sh_size = 0x7fffffff;
             return "module too large: " + std::to_string(total) + " bytes in its sections";
         },
         nullptr},
        {"modinfo without its zero",
         [](ElfEditor &e) {
             Elf32_Shdr *s = e.section(".modinfo");
             // The last byte of the section is its final string's terminator. Without it a search
             // through the strings would run past the section.
             e.bytes[s->sh_offset + s->sh_size - 1] = 'x';
          return std::string(); },
         ".modinfo does not end with a zero byte"},
        // The sections the loader reads or hands the kernel by name: one of
        // each, and a table the kernel walks loaded with whole entries.
        {"two .modinfo sections",
         [](ElfEditor &e) {
             // Section names are offsets into one string table, so copying the offset gives two
             // sections the same name without adding any text.
             e.section(".comment")->sh_name = e.section(".modinfo")->sh_name;
             return std::string();
         },
         "section .modinfo appears more than once"},
        {"export table not loaded",
         [](ElfEditor &e) { e.renameSection(".note.GNU-stack", "__ksymtab"); return std::string(); },
         "section __ksymtab: not a loaded section with contents"},
        {"export table of part entries",
         [](ElfEditor &e) {
             e.renameSection(".note.GNU-stack", "__ksymtab");
             e.section("__ksymtab")->sh_flags = SHF_ALLOC;
             // An entry of the table is eight bytes, a value and a name pointer, so four bytes are
             // half of one. The section is marked allocated first so that the size is what gets
             // refused.
             e.section("__ksymtab")->sh_size = 4;
             return std::string();
         },
         "section __ksymtab: size 4 is not a whole number of entries"},
        {"two exception tables",
         [](ElfEditor &e) {
             e.renameSection(".note.GNU-stack", "__ex_table");
             e.section("__ex_table")->sh_flags = SHF_ALLOC;
             e.section(".comment")->sh_name = e.section("__ex_table")->sh_name;
             // Both copies are allocated, so that the duplicate is the fault reported and not a
             // table that isn't loaded.
             e.section(".comment")->sh_flags = SHF_ALLOC;
             return std::string();
         },
         "section __ex_table appears more than once"},
        {"uninitialised exception table",
         [](ElfEditor &e) {
             e.renameSection(".note.GNU-stack", "__ex_table");
             e.section("__ex_table")->sh_flags = SHF_ALLOC;
             // Allocated alone is not enough: a NOBITS section brings no bytes from the file, and
             // the table needs contents.
             e.section("__ex_table")->sh_type = SHT_NOBITS;
             return std::string();
         },
         "section __ex_table: not a loaded section with contents"},
        {"symbol entry size", [](ElfEditor &e) { e.section(".symtab")->sh_entsize = 12; return std::string(); },
         "symbol size mismatch: 12 != 16"},
        {"symbol table size",
         [](ElfEditor &e) {
             // The size is lowered before the message is built from it, so the text quotes the
             // size the loader sees. Entries are 16 bytes, so taking off four leaves a part entry.
             e.section(".symtab")->sh_size -= 4;
             return "symbol table .symtab: size " + std::to_string(e.section(".symtab")->sh_size) +
                    " is not a whole number of entries";
         },
         nullptr},
        {"symbol string table",
         [](ElfEditor &e) { e.section(".symtab")->sh_link = e.sectionIndex(".text"); return std::string(); },
         "symbol table .symtab: string table index 1 out of range"},
        {"symbol name",
         [](ElfEditor &e) {
             unsigned count;
             // The message names the symbol by its index, which is the distance of this pointer
             // from the start of the table. The name itself can't be quoted, as its offset is what
             // was broken.
             Elf32_Sym *irq = e.symbol("irq");
             irq->st_name = 0x10000000;
             return "symbol " + std::to_string(irq - e.symbols(&count)) +
                    " of .symtab: name offset 268435456 out of range";
         },
         nullptr},
        {"symbol section", [](ElfEditor &e) { e.symbol("irq")->st_shndx = 0x0900; return std::string(); },
         "symbol irq: section index 2304 out of range"},
        {"symbol reserved section", [](ElfEditor &e) { e.symbol("irq")->st_shndx = SHN_XINDEX; return std::string(); },
         "symbol irq: section index 65535 out of range"},
        {"relocation entry size", [](ElfEditor &e) { e.section(".rel.text")->sh_entsize = 12; return std::string(); },
         "relocation entry size mismatch: 12 != 8"},
        {"relocation symbol table",
         [](ElfEditor &e) {
             // A real section, but not a symbol table: an index within the section count is not
             // sufficient for sh_link.
             unsigned strtab = e.sectionIndex(".strtab");
             e.section(".rel.text")->sh_link = strtab;
             return "relocation section .rel.text: symbol table index " + std::to_string(strtab) +
                    " out of range";
         },
         nullptr},
        {"relocation target",
         [](ElfEditor &e) { e.section(".rel.text")->sh_info = 99; return std::string(); },
         "relocation section .rel.text: target section index 99 out of range"},
        {"relocation symbol",
         [](ElfEditor &e) { e.relocation(".rel.text", 0)->r_info = ELF32_R_INFO(5000, R_386_32); return std::string(); },
         "relocation 0 of .rel.text: symbol index 5000 out of range"},
        {"relocation offset",
         [](ElfEditor &e) { e.relocation(".rel.text", 1)->r_offset = 0xfffffffe; return std::string(); },
         "relocation 1 of .rel.text: offset 0xfffffffe outside section .text"},
        {"relocation at the very end",
         [](ElfEditor &e) {
             // A 32-bit relocation needs four bytes and only two are left here, so the start lies
             // inside the section and the end does not. The row before uses 0xfffffffe, where
             // offset plus four would wrap round to 2 in 32 bits and look valid.
             uint32_t offset = e.section(".text")->sh_size - 2;
             e.relocation(".rel.text", 0)->r_offset = offset;
             char text[80];
             snprintf(text, sizeof text,
                      "relocation 0 of .rel.text: offset 0x%x outside section .text", offset);
             return std::string(text);
         },
         nullptr},
        // Sections that get no contents cannot take a relocation, wherever
        // its offset lies; the message says why.
        {"relocation of an uninitialised section",
         [](ElfEditor &e) { e.section(".text")->sh_type = SHT_NOBITS; return std::string(); },
         "relocation 0 of .rel.text: uninitialised section .text has no contents to relocate"},
        {"relocation of a note section",
         [](ElfEditor &e) { e.section(".text")->sh_type = SHT_NOTE; return std::string(); },
         "relocation 0 of .rel.text: note section .text has no contents to relocate"},
        {"relocation of a processor-specific section",
         [](ElfEditor &e) { e.section(".text")->sh_type = SHT_LOPROC + 1; return std::string(); },
         "relocation 0 of .rel.text: section .text of type 0x70000001 has no contents to relocate"},
    };
    for (const Case &c : cases) {
        ElfEditor object(fixturePath("mlhello.o"));
        ASSERT_GT(object.bytes.size(), 1000u);
        std::string message = c.spoil(object);
        // A fixed message in the table wins; otherwise the text built by the spoiler from the
        // object's own numbers is used.
        if (c.message)
            message = c.message;
        Loaded loaded = readObject(object.bytes);
        EXPECT_FALSE(loaded.image) << c.what;
        // The complete output is compared, so a second message after the refusal would fail the
        // test too.
        EXPECT_EQ(loaded.messages, "obj: " + message + "\n") << c.what;
    }

    // Processor-specific sections are carried along without their contents;
    // an old i486 machine number is accepted.
    ElfEditor object(fixturePath("mlhello.o"));
    // The same section type was refused for .text above because a relocation pointed into it. Here
    // no relocation needs the contents, so the object is accepted.
    object.section(".comment")->sh_type = SHT_LOPROC + 1;
    object.header()->e_machine = 6;
    EXPECT_TRUE(readObject(object.bytes).image);
}

// An allocated note section as an assembler makes it: the relocation lies
// inside the section's bytes, but those are never loaded.
TEST(ModuleLoaderRead, RelocatedNoteSectionIsRefusedWithItsReason) {
    std::vector<uint8_t> bytes = readBytes(fixturePath("mlnote.o"));
    ElfEditor object(fixturePath("mlnote.o"));
    ASSERT_EQ(object.section(".note.x")->sh_type, static_cast<Elf32_Word>(SHT_NOTE));
    ASSERT_EQ(object.section(".note.x")->sh_size, 0x18u);
    // The four bytes from 0x10 end at 0x14, inside the 0x18 bytes of the section. With these three
    // facts pinned down, the refusal can only be about the section having no contents, not about
    // the offset.
    ASSERT_EQ(object.relocation(".rel.note.x", 0)->r_offset, 0x10u);
    Loaded loaded = readObject(bytes);
    EXPECT_FALSE(loaded.image);
    EXPECT_EQ(loaded.messages,
              "obj: relocation 0 of .rel.note.x: note section .note.x has no contents to relocate\n");
}

TEST(ModuleLoaderRead, UnreadableFiles) {
    loader_reset();
    testing::internal::CaptureStderr();
    // On Linux a directory can be opened for reading, but read() on it fails with EISDIR. That
    // gives a genuine read error, as opposed to a short file, and the system's own text ends the
    // message.
    int fd = open("/", O_RDONLY | O_DIRECTORY);
    EXPECT_FALSE(image_read_object(fd));
    close(fd);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error reading ELF header: Is a directory\n");
}

TEST(ModuleLoaderParams, NewerFormTable) {
    struct Check {
        const char *symbol;
        std::vector<uint8_t> bytes;
    };
    struct Case {
        std::vector<std::string> args;
        const char *message;  // null: accepted
        // These are checked after a refusal as well, which is how a case shows that a later
        // argument was not stored.
        std::vector<Check> checks;
        const char *fixture = "mlhello.o";
    };
    // Four equal bytes, so the stored number 0x41414141 reads the same in either byte order.
    const std::vector<uint8_t> AAAA = {0x41, 0x41, 0x41, 0x41};
    // Bytes are listed as stored, low byte first. Numbers follow C: 0x1f is 31 and 010 is 8.
    // Values are cut to the element size, so 0x1ff in the one-byte mode leaves 0xff. An empty
    // place in a list keeps the old element, which is why "io=,0x310" still starts with 0x300, and
    // a name without "=" keeps the default 7 of irq. A label holds seven characters and the zero.
    // Processing stops at the first bad argument: after nosuch, mode still has its 1.
    std::vector<Case> cases = {
        {{"irq=5"}, nullptr, {{"irq", {5, 0, 0, 0}}}},
        {{"irq=0x1f"}, nullptr, {{"irq", {31, 0, 0, 0}}}},
        {{"irq=010"}, nullptr, {{"irq", {8, 0, 0, 0}}}},
        {{"irq=-1"}, nullptr, {{"irq", {0xff, 0xff, 0xff, 0xff}}}},
        {{"irq= 5 \n"}, nullptr, {{"irq", {5, 0, 0, 0}}}},
        {{"irq"}, nullptr, {{"irq", {7, 0, 0, 0}}}},
        {{"irq=5,6"}, "too many values for irq (max 1)", {}},
        {{"irq="}, "too few values for irq (min 1)", {}},
        {{"irq=,"}, "too few values for irq (min 1)", {}},
        {{"irq=abc"}, "invalid argument syntax for irq", {}},
        {{"irq=5 x"}, "invalid argument syntax for irq", {}},
        {{"io=0x300,0x310"}, nullptr, {{"io", {0x00, 0x03, 0x10, 0x03}}}},
        {{"io=,0x310"}, nullptr, {{"io", {0x00, 0x03, 0x10, 0x03}}}},
        {{"io=1,2,3,4,5"}, "too many values for io (max 4)", {}},
        {{"mode=0x1ff"}, nullptr, {{"mode", {0xff}}}},
        {{"debug=0x12345678"}, nullptr, {{"debug", {0x78, 0x56, 0x34, 0x12}}}},
        {{"js_as=0x201"}, "too few values for js_as (min 2)", {}},
        {{"js_as=0x201,0"}, nullptr, {{"js_as", {0x01, 0x02, 0, 0, 0, 0, 0, 0}}}},
        {{"label=abcdefg"}, nullptr, {{"label", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 0}}}},
        {{"label=abcdefgh"}, "string too long for label (max 7)", {}},
        {{"label=\"a,b\""}, nullptr, {{"label", {'a', ',', 'b', 0, 0, 0, 0, 0}}}},
        {{"label=\"\\101\\t\\e\\\"\""}, nullptr, {{"label", {'A', '\t', 033, '"', 0, 0, 0, 0}}}},
        {{"label=\"abc"}, "improperly terminated string argument for label", {}},
        {{"label=\"abc\\"}, "improperly terminated string argument for label", {}},
        {{"label=\"x\"y"}, "invalid argument syntax for label", {}},
        {{"nosuch=1"}, "invalid parameter nosuch", {}},
        {{"ghost=1"}, "symbol for parameter ghost not found", {}},
        {{"weird=1"}, "unknown parameter type 'z' for weird", {}},
        {{"sized=ab"}, "parameter type 'c' for sized must be followed by the maximum size", {}},
        {{"small=1,2"}, nullptr, {{"small", {1, 0, 0, 0, 2, 0, 0, 0}}}},
        {{"small=1,2,3"}, "too many values for small (max 2)", {}},
        {{"irq=9", "mode=2"}, nullptr, {{"irq", {9, 0, 0, 0}}, {"mode", {2}}}},
        {{"irq=9", "nosuch=2", "mode=2"}, "invalid parameter nosuch", {{"mode", {1}}}},
        // A parameter stored over the declarations themselves: the next one
        // is still looked up in them as the object gave them.
        {{"tail=0x41414141", "first=7"}, nullptr, {{"tail", AAAA}, {"first", {7, 0, 0, 0}}},
         "mlmodinfoparm.o"},
        {{"tail=0x41414141", "nosuch=1"}, "invalid parameter nosuch", {{"tail", AAAA}},
         "mlmodinfoparm.o"},
    };
    for (const Case &c : cases) {
        // A fresh image for each case, so values stored by one do not become the defaults of the
        // next.
        auto image = prepared(c.fixture);
        ASSERT_TRUE(image);
        Args args(c.args);
        // Reading the fixture set the prefix "obj"; it is replaced here by the fixture's name,
        // which the expected messages begin with.
        loader_reset();
        loader_set_prefix(c.fixture);
        testing::internal::CaptureStderr();
        bool ok = params_new(image.get(), args.argc(), args.argv());
        std::string text = testing::internal::GetCapturedStderr();
        std::string what = c.args[0];
        if (c.message) {
            EXPECT_FALSE(ok) << what;
            EXPECT_EQ(text, std::string(c.fixture) + ": " + c.message + "\n") << what;
        } else {
            EXPECT_TRUE(ok) << what << ": " << text;
            EXPECT_EQ(text, "") << what;
        }
        for (const Check &check : c.checks) {
            const uint8_t *at = symbolBytes(image.get(), check.symbol);
            ASSERT_NE(at, nullptr) << check.symbol;
            EXPECT_EQ(std::vector<uint8_t>(at, at + check.bytes.size()), check.bytes)
                << what << " " << check.symbol;
        }
    }
}

TEST(ModuleLoaderParams, StringsBecomePatchedPointers) {
    auto image = prepared("mlhello.o");
    ASSERT_TRUE(image);
    Args args{"name=\"eth0\""};
    ASSERT_TRUE(params_new(image.get(), args.argc(), args.argv()));
    // The string was added to .kstrtab by the parameter step, so sizes and addresses can only be
    // settled now. The pointer in "name" gets its value during relocation, when the address of the
    // string is known.
    image_size(image.get());
    ASSERT_TRUE(image_relocate(image.get(), BASE));
    ModuleSymbol *name = image_find_symbol(image.get(), "name");
    uint32_t pointer = word(symbolBytes(image.get(), "name"));
    ModuleSection *strings = image_find_section(image.get(), ".kstrtab");
    ASSERT_NE(strings, nullptr);
    // Guards the subtraction below, which would wrap if the pointer lay before the string section.
    ASSERT_GE(pointer, strings->header.sh_addr);
    EXPECT_STREQ(reinterpret_cast<const char *>(strings->contents.data()) +
                     (pointer - strings->header.sh_addr),
                 "eth0");
    // The parameter is a pointer, and storing a string replaces that pointer, not the bytes around
    // it, so the symbol still covers four bytes.
    EXPECT_EQ(name->size, 4u);
}

TEST(ModuleLoaderParams, SizeZeroSymbolsAreBoundedBySection) {
    auto image = prepared("mlpic.o");
    ASSERT_TRUE(image);
    // With no size in the symbol table, the room is taken as what is left from the symbol to the
    // end of its section. That is 12 bytes here, three values of four bytes, so 7,8,9 fits and a
    // fourth value must be refused before it is written past the end.
    EXPECT_EQ(image_find_symbol(image.get(), "pic_limit")->size, 0u);
    Args good{"pic_limit=7,8,9"};
    ASSERT_TRUE(params_new(image.get(), good.argc(), good.argv()));
    const uint8_t *at = symbolBytes(image.get(), "pic_limit");
    EXPECT_EQ(word(at + 8), 9u);
    Args bad{"pic_limit=1,2,3,4"};
    loader_reset();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(params_new(image.get(), bad.argc(), bad.argv()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "too many values for pic_limit (max 3)\n");
}

TEST(ModuleLoaderParams, OlderFormSetsAnySymbol) {
    auto image = prepared("mloldstyle.o");
    ASSERT_TRUE(image);
    // The older form has no declarations to check against, so the symbol's own size sets the
    // limit, and the look of the values decides between numbers and strings. An argument without
    // "=" is passed over.
    Args args{"io=1,0x2", "names=ab,cd", "ignored"};
    ASSERT_TRUE(params_old(image.get(), args.argc(), args.argv()));
    const uint8_t *io = symbolBytes(image.get(), "io");
    EXPECT_EQ(word(io), 1u);
    EXPECT_EQ(word(io + 4), 2u);
    EXPECT_EQ(image->string_patches.size(), 3u);  // the module name and two strings

    // The cases share the image that was changed above, which does no harm because only the
    // messages are compared. printk is known to the image but comes from the kernel, so it has no
    // bytes here to set and is reported like a missing name.
    struct Case {
        const char *arg, *message;
    } cases[] = {
        {"missing=1", "symbol for parameter missing not found"},
        {"io=1,2,3,4,5", "too many values for io (max 4)"},
        {"names=a,b,c", "too many values for names (max 2)"},
        {"io=1,x", "invalid argument syntax for io"},
        {"printk=1", "symbol for parameter printk not found"},
    };
    for (const Case &c : cases) {
        Args one{c.arg};
        loader_reset();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(params_old(image.get(), one.argc(), one.argv())) << c.arg;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(c.message) + "\n");
    }
}

TEST(ModuleLoaderParams, GlobalOwnsItsNameOverAnotherFilesStatic) {
    auto image = prepared("mltwostatic.o");
    ASSERT_TRUE(image);
    ModuleSymbol *debug = image_find_symbol(image.get(), "debug");
    ASSERT_NE(debug, nullptr);
    // Both files call their variable "debug". The name has to lead to the global whichever came
    // first in the symbol table, or the parameter would change the wrong file's variable.
    EXPECT_EQ(ELF32_ST_BIND(debug->info), STB_GLOBAL);
    Args args{"debug=5"};
    ASSERT_TRUE(params_new(image.get(), args.argc(), args.argv()));
    EXPECT_EQ(word(symbolBytes(image.get(), "debug")), 5u);
    // The other file's static keeps its 1.
    ElfEditor object(fixturePath("mltwostatic.o"));
    unsigned count;
    Elf32_Sym *symbols = object.symbols(&count);
    int statics = 0;
    for (unsigned i = 0; i < count; i++)
        if (strcmp(object.symbolName(symbols[i]), "debug") == 0 &&
            ELF32_ST_BIND(symbols[i].st_info) == STB_LOCAL) {
            // Sections keep their numbers from the object file, so the index in the symbol table
            // can be used on the image directly.
            const ModuleSection *data = image->sections[symbols[i].st_shndx].get();
            EXPECT_EQ(word(data->contents.data() + symbols[i].st_value), 1u);
            statics++;
        }
    // Makes sure the loop really met the static; with none found, its check would never have run.
    EXPECT_EQ(statics, 1);
}

TEST(ModuleLoaderLink, UndefinedWeakAndStrongSymbols) {
    auto weak = prepared("mlweakref.o");
    ASSERT_TRUE(weak);
    ModuleSymbol *hook = image_find_symbol(weak.get(), "optional_hook");
    // A weak reference that stays undefined is no error. The check in prepared() turns it into an
    // absolute zero, so code that tests the address sees null.
    EXPECT_EQ(hook->secidx, SHN_ABS);
    EXPECT_EQ(hook->value, 0u);

    // Read directly, because prepared() expects the check for undefined symbols to succeed.
    Loaded loaded = readObject(readBytes(fixturePath("mlunresolved.o")));
    ASSERT_TRUE(loaded.image);
    KernelLists kernel = testKernel();
    import_kernel_symbols(loaded.image.get(), &kernel);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(image_check_undefined(loaded.image.get()));
    std::string text = testing::internal::GetCapturedStderr();
    // Searched for separately, because messages about symbols come out in hash-table order. Both
    // must appear: the check goes on after the first unresolved name.
    EXPECT_NE(text.find("obj: unresolved symbol missing_function\n"), std::string::npos) << text;
    EXPECT_NE(text.find("obj: unresolved symbol missing_data\n"), std::string::npos) << text;
    EXPECT_EQ(loader_error_count(), 2);
}

// The names the loader defines for the kernel (the module structure, the
// older interface's use count, the GOT) are refused when the object defines
// them too: its code would use its own.
TEST(ModuleLoaderLink, NamesTheLoaderDefinesAreNotTheObjects) {
    struct Case {
        const char *fixture;
        const char *name;
        // Changes the object so that it defines the name itself; step then runs the loader routine
        // that must refuse it.
        std::function<void(ElfEditor &)> define;
        std::function<bool(ModuleImage *)> step;
    };
    // The replaced names have the same length as the new ones (13 characters for __this_module, 14
    // for mod_use_count_), so no offset in the string table moves.
    std::vector<Case> cases = {
        {"mlhello.o", "__this_module",
         [](ElfEditor &e) { e.replace("modinfo_label", "__this_module"); },
         [](ModuleImage *image) { return make_module_handle_symbol(image, "test"); }},
        {"mlhello.o", "mod_use_count_",
         [](ElfEditor &e) { e.replace("modinfo_kernel", "mod_use_count_"); },
         [](ModuleImage *image) { return make_old_module_handle(image); }},
        {"mlhello_pic.o", "_GLOBAL_OFFSET_TABLE_",
         [](ElfEditor &e) { e.symbol("_GLOBAL_OFFSET_TABLE_")->st_shndx = e.sectionIndex(".data"); },
         [](ModuleImage *image) {
             // The GOT comes later than the other two definitions, so this case first goes through
             // the steps prepared() takes. They must print nothing, as the whole output is
             // compared below.
             make_module_handle_symbol(image, "test");
             image_check_undefined(image);
             create_got(image);
             return image->got != nullptr;
         }},
    };
    for (const Case &c : cases) {
        ElfEditor object(fixturePath(c.fixture));
        c.define(object);
        Loaded loaded = readObject(object.bytes);
        ASSERT_TRUE(loaded.image) << c.name << ": " << loaded.messages;
        KernelLists kernel = testKernel();
        import_kernel_symbols(loaded.image.get(), &kernel);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(c.step(loaded.image.get())) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("obj: ") + c.name + " multiply defined\n");
    }
}

TEST(ModuleLoaderLink, CommonSymbolsLargestFirst) {
    auto image = prepared("mlcommons.o");
    ASSERT_TRUE(image);
    ModuleSymbol *buffer = image_find_symbol(image.get(), "common_buffer");
    ModuleSymbol *word = image_find_symbol(image.get(), "common_word");
    ModuleSymbol *shorty = image_find_symbol(image.get(), "common_short");
    ASSERT_TRUE(buffer && word && shorty);
    // The commons get a home in an uninitialised section, and the symbols now name that section
    // instead of SHN_COMMON.
    ModuleSection *bss = image->sections[buffer->secidx].get();
    EXPECT_EQ(bss->header.sh_type, static_cast<uint32_t>(SHT_NOBITS));
    EXPECT_EQ(word->secidx, buffer->secidx);
    // Largest first: 100 bytes at 0, four at 100 and two at 104, which makes 106. Each offset
    // already suits the next symbol's alignment, so no padding is needed between them.
    EXPECT_EQ(buffer->value, 0u);
    EXPECT_EQ(word->value, 100u);
    EXPECT_EQ(shorty->value, 104u);
    EXPECT_EQ(bss->header.sh_size, 106u);
    // Although the section is of type NOBITS it has bytes in memory, since a parameter may set a
    // common variable before the module is loaded.
    EXPECT_EQ(bss->contents.size(), 106u);
    EXPECT_GE(bss->header.sh_addralign, 4u);
    Args args{"common_word=77"};
    ASSERT_TRUE(params_new(image.get(), args.argc(), args.argv()));
    // Read as a single byte, because the local pointer called word hides the helper of that name.
    EXPECT_EQ(bss->contents[100], 77);
}

TEST(ModuleLoaderLink, ExportTableAndHiddenRoutines) {
    auto image = linked("mlhello.o");
    ASSERT_TRUE(image);
    ModuleSection *ksymtab = image_find_section(image.get(), "__ksymtab");
    ASSERT_NE(ksymtab, nullptr);
    std::map<std::string, uint32_t> exported;
    ModuleSection *strings = image_find_section(image.get(), ".kstrtab");
    // An entry is the symbol's value followed by a pointer to its name. Relocation has already
    // made the pointer an address, so the start of .kstrtab is taken off to get back to an offset
    // in its contents.
    for (uint32_t at = 0; at < ksymtab->contents.size(); at += 8) {
        uint32_t name = word(&ksymtab->contents[at + 4]) - strings->header.sh_addr;
        exported[reinterpret_cast<const char *>(strings->contents.data()) + name] =
            word(&ksymtab->contents[at]);
    }
    EXPECT_EQ(exported.count("irq"), 1u);
    // The count is checked first because indexing a map with a missing key adds it with the value
    // 0.
    EXPECT_EQ(exported["irq"], symbol_final_value(image.get(), image_find_symbol(image.get(), "irq")));
    EXPECT_EQ(exported.count("js_as"), 1u);
    EXPECT_EQ(exported.count("init_module"), 0u);
    EXPECT_EQ(exported.count("cleanup_module"), 0u);
    EXPECT_EQ(exported.count("buffer"), 0u);  // a static
    EXPECT_EQ(exported.count("printk"), 0u);

    // The module structure's name pointer.
    uint32_t namePointer = wordAt(image.get(), ".this", 8);
    EXPECT_STREQ(reinterpret_cast<const char *>(strings->contents.data()) +
                     (namePointer - strings->header.sh_addr),
                 "test");
}

TEST(ModuleLoaderLink, EveryRelocationType) {
    std::string messages;
    auto image = linked("mlpic.o", &messages);
    ASSERT_TRUE(image);
    EXPECT_EQ(messages, "");
    ASSERT_NE(image->got, nullptr);
    // Two slots of four bytes: repeated references to one symbol share a slot.
    EXPECT_EQ(image->got->contents.size(), 8u);  // pic_counter and printk, once each
    uint32_t counter = symbol_final_value(image.get(), image_find_symbol(image.get(), "pic_counter"));
    uint32_t printk = 0xc0100000;
    uint32_t table = symbol_final_value(image.get(), image_find_symbol(image.get(), "pic_table"));
    ModuleSection *data = image_find_section(image.get(), ".data");
    // The symbol's final value is an address, while wordAt wants an offset into the section.
    uint32_t at = table - data->header.sh_addr;
    EXPECT_EQ(wordAt(image.get(), ".data", at), counter);           // GLOB_DAT
    EXPECT_EQ(wordAt(image.get(), ".data", at + 4), printk);        // JUMP_SLOT
    EXPECT_EQ(wordAt(image.get(), ".data", at + 8), BASE + 0x10);   // RELATIVE
    EXPECT_EQ(wordAt(image.get(), ".data", at + 12), 0x5a5a5a5au);  // NONE
    EXPECT_EQ(wordAt(image.get(), ".data", at + 16), counter);      // 32
    EXPECT_EQ(wordAt(image.get(), ".got", 0), counter);             // GOT32 fills
    EXPECT_EQ(wordAt(image.get(), ".got", 4), printk);

    // The GOTPC word gives %ebx the GOT's address, from the instruction's own.
    ElfEditor object(fixturePath("mlpic.o"));
    const Elf32_Rel *gotpc = object.relocation(".rel.text", 0);
    // Relocations are picked by position in the fixture, so the type is asserted before the
    // numbers are relied on.
    ASSERT_EQ(ELF32_R_TYPE(gotpc->r_info), static_cast<unsigned>(R_386_GOTPC));
    ModuleSection *text = image_find_section(image.get(), ".text");
    uint32_t place = text->header.sh_addr + gotpc->r_offset;
    // The formula is GOT + addend - place. The patched word lies two bytes into its instruction,
    // so an addend of 2 makes the distance count from the instruction's start, the address the
    // code has in %ebx at that point.
    EXPECT_EQ(wordAt(image.get(), ".text", gotpc->r_offset),
              image->got->header.sh_addr - place + 2);
    ModuleSymbol *gotSymbol = image_find_symbol(image.get(), "_GLOBAL_OFFSET_TABLE_");
    EXPECT_EQ(symbol_final_value(image.get(), gotSymbol), image->got->header.sh_addr);

    // GOTOFF: the message's offset from the GOT.
    const Elf32_Rel *gotoff = object.relocation(".rel.text", 5);
    ASSERT_EQ(ELF32_R_TYPE(gotoff->r_info), static_cast<unsigned>(R_386_GOTOFF));
    // GOTOFF is symbol + addend - GOT. The message stands at the start of .rodata, so the
    // section's address serves as the symbol's. An address below the GOT gives a difference that
    // wraps in 32 bits, on both sides of the comparison alike.
    EXPECT_EQ(wordAt(image.get(), ".text", gotoff->r_offset),
              image_find_section(image.get(), ".rodata")->header.sh_addr -
                  image->got->header.sh_addr);
}

// A loaded symbol table or relocation section is image bytes like any
// other: relocations write into them, and every relocation still reads the
// entries the object gave.
TEST(ModuleLoaderLink, TablesThatRelocationsWriteIntoAreReadAsTheObjectGaveThem) {
    {
        auto image = linked("mltabsym.o");
        ASSERT_TRUE(image);
        ElfEditor object(fixturePath("mltabsym.o"));
        uint32_t data = image_find_section(image.get(), ".data")->header.sh_addr;
        // Symbol entries are 16 bytes. Offset 4 is the value of the null symbol, zero in the
        // object, so nothing is added to the address. Offset 28 falls on the type and section
        // index of symbol 1, whose original word serves as the addend. A loader that read symbols
        // from the image would see those fields ruined for later relocations.
        EXPECT_EQ(wordAt(image.get(), ".symtab", 4), data + 4);
        EXPECT_EQ(wordAt(image.get(), ".symtab", 28),
                  word(object.bytes.data() + object.section(".symtab")->sh_offset + 28) + data + 4);
    }
    {
        auto image = linked("mlselfrel.o");
        ASSERT_TRUE(image);
        uint32_t data = image_find_section(image.get(), ".data")->header.sh_addr;
        // The word at 8 held 24 in the object, which is added as the addend. 24 is also the offset
        // of the other word checked, so a relocation that took its place from the overwritten
        // bytes would miss it.
        EXPECT_EQ(wordAt(image.get(), ".tables", 8), 24 + data + 4);
        EXPECT_EQ(wordAt(image.get(), ".tables", 24), data + 4);
    }
}

TEST(ModuleLoaderLink, UnhandledAndDangerousRelocations) {
    std::string messages;
    auto image = linked("mlbadrelocs.o", &messages);
    ASSERT_TRUE(image);
    // Passing messages keeps linked() from failing on these errors. The full list shows that
    // relocation goes on after a bad entry and reports each one; the third line has no symbol name
    // to give. Type 5 is R_386_COPY, 20 is R_386_16 and 3 is R_386_GOT32.
    EXPECT_EQ(messages,
              "obj: Unhandled relocation of type 5 for printk\n"
              "obj: Unhandled relocation of type 20 for jiffies\n"
              "obj: Unhandled relocation of type 5\n"
              "obj: Dangerous relocation of type 3\n");
}

TEST(ModuleLoaderLink, LoadMapFormat) {
    auto image = linked("mlhello.o");
    ASSERT_TRUE(image);
    char *text = nullptr;
    size_t length = 0;
    FILE *out = open_memstream(&text, &length);
    write_load_map(image.get(), out);
    // The buffer and its length are settled only once the stream is flushed or closed. Closing
    // leaves the buffer to the caller, who has to free it.
    fclose(out);
    std::string map(text, length);
    free(text);
    // Searching backwards from position 0 can only match at the very start, so this asks whether
    // the map begins with the heading.
    EXPECT_EQ(map.rfind("Sections:       Size      Address   Align\n", 0), 0u) << map;
    // The size 00000048 is hexadecimal, 72 bytes, and 2**2 is an alignment of four.
    EXPECT_NE(map.find("\n.this           00000048  c8800000  2**2\n"), std::string::npos) << map;
    EXPECT_NE(map.find("\n\nSymbols:\n"), std::string::npos);
    // Lower case marks a local symbol and upper case a global one. init_module shows as "t"
    // because linked() hid it; irq is initialised data (D) and js_as uninitialised (B).
    EXPECT_NE(map.find(" t init_module\n"), std::string::npos);
    EXPECT_NE(map.find(" D irq\n"), std::string::npos);
    EXPECT_NE(map.find(" B js_as\n"), std::string::npos);
    EXPECT_NE(map.find(" b buffer\n"), std::string::npos);
    EXPECT_NE(map.find("c8800000 d __this_module\n"), std::string::npos);
    // Sorted by value.
    std::istringstream lines(map.substr(map.find("Symbols:\n") + 9));
    std::string line;
    unsigned long last = 0;
    while (std::getline(lines, line)) {
        unsigned long value = std::stoul(line.substr(0, 8), nullptr, 16);
        // Equal values are allowed, since several symbols can share an address.
        EXPECT_GE(value, last) << line;
        last = value;
    }
}

TEST(ModuleLoaderLink, OfflineLinkOfEveryFixture) {
    for (const char *name : {"mlhello.o", "mlhello_v.o", "mlprovider.o", "mlconsumer.o",
                             "mlfailing.o", "mlpinned.o", "mloldstyle.o", "mltwostatic.o",
                             "mlweakref.o", "mlcommons.o", "mlpic.o", "mlhello_pic.o"}) {
        Loaded loaded = readObject(readBytes(fixturePath(name)));
        ASSERT_TRUE(loaded.image) << name << loaded.messages;
        // The suffixes in this object have to be ignored before the kernel's bare names are
        // imported, as in prepared().
        if (std::string(name) == "mlhello_v.o")
            image_set_name_routines(loaded.image.get(), compare_ignoring_version,
                                    hash_ignoring_version);
        KernelLists kernel = testKernel();
        // An extra kernel symbol, so that a fixture calling provider_greet is not refused for an
        // unresolved name.
        kernel.symbols.push_back({0xc0200000, "provider_greet"});
        import_kernel_symbols(loaded.image.get(), &kernel);
        make_module_handle_symbol(loaded.image.get(), "x");
        testing::internal::CaptureStderr();
        // Starts from an image that has its kernel symbols and module structure, and goes on to
        // the relocated image in one call, where linked() takes the steps singly.
        bool ok = image_link_offline(loaded.image.get(), BASE);
        EXPECT_TRUE(ok) << name << testing::internal::GetCapturedStderr();
        // The text streamed into EXPECT_TRUE is evaluated only when the check fails, and that
        // already ends the capture. On success it is ended here, so each round closes its capture
        // exactly once and the next one can begin.
        if (ok)
            testing::internal::GetCapturedStderr();
    }
}
