// Internals of the built-in module loader: the in-memory image of one kernel
// module object and the steps that link it, the lists read from the running
// kernel, and the loader's counting message reporter.
#pragma once

#include <elf.h>
#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// ------------------------------------------------------------------ reporter

// Counts the error and prints "<prefix>: <message>" on standard error, or
// sends it to the system log in syslog mode. Formats may use "%m".
void loader_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The message on standard output, or the system log at information priority.
void loader_info(const char *format, ...) __attribute__((format(printf, 1, 2)));
void loader_use_syslog(const char *program);
void loader_set_prefix(const std::string &prefix);
// Where messages go outside syslog mode; null for standard error.
void loader_set_error_stream(FILE *stream);
int loader_error_count();
// Forgets prefix, count and syslog mode: each run of insmod or rmmod starts afresh.
void loader_reset();
// The status of a run once standard output is written out: a write to it
// that failed is told as an error, and the status becomes 1.
int loader_finish(int status);

// For the length of a run of insmod or rmmod: descriptors 0-2 are never its
// own files (closed ones are taken by /dev/null), and a reader that went
// away makes a write fail instead of ending the run before its clean-up.
// The caller's handling of SIGPIPE comes back afterwards.
class LoaderRunGuard {
public:
    LoaderRunGuard();
    ~LoaderRunGuard();
    LoaderRunGuard(const LoaderRunGuard &) = delete;
    LoaderRunGuard &operator=(const LoaderRunGuard &) = delete;

private:
    struct sigaction saved_;
};
// Running out of memory throws std::bad_alloc anywhere in a run; the entry
// points turn it into "Out of memory" and status 1.

// ------------------------------------------------------------- module image

// Section indices of symbols that do not live in the object.
const uint32_t KERNEL_SECTION = 0x10000;        // the kernel's own exports
const uint32_t FIRST_MODULE_SECTION = 0x10001;  // + i: the i-th loaded module's
const int HASH_BUCKETS = 521;
// Nothing the 2.2 kernel could load comes near this; anything larger is a
// broken object, refused before memory is spent on it.
const uint64_t MODULE_SIZE_LIMIT = 64u << 20;

// A symbol's name: up to 23 characters in the symbol itself (most names,
// and most with a version suffix), a longer one in its store's pool. Either
// way the symbol has nothing to free, and a symbol is one cache line: a
// table of tens of thousands of them is mostly memory traffic.
class SymbolName {
public:
    const char *c_str() const {
        if (size_ < INLINE)
            return bytes_;
        const char *pooled;
        memcpy(&pooled, bytes_, sizeof pooled);
        return pooled;
    }
    const char *data() const { return c_str(); }
    size_t size() const {
        if (size_ < LONG)
            return size_;
        uint64_t size;
        memcpy(&size, bytes_ + 8, sizeof size);
        return static_cast<size_t>(size);
    }
    bool empty() const { return size_ == 0; }
    const char *begin() const { return c_str(); }
    const char *end() const { return c_str() + size(); }
    operator std::string_view() const { return {c_str(), size()}; }

    friend bool operator==(const SymbolName &a, std::string_view b) {
        return std::string_view(a) == b;
    }
    friend bool operator==(std::string_view a, const SymbolName &b) { return b == a; }
    friend bool operator!=(const SymbolName &a, std::string_view b) { return !(a == b); }
    friend bool operator!=(std::string_view a, const SymbolName &b) { return !(b == a); }
    friend std::ostream &operator<<(std::ostream &out, const SymbolName &name) {
        return out << std::string_view(name);
    }

private:
    friend class SymbolStore;
    static constexpr size_t INLINE = 24;      // with its terminating zero
    static constexpr uint16_t LONG = 0xffff;  // the whole size follows the pool's address
    char bytes_[INLINE] = {};                 // the name, or where the pool keeps it
    uint16_t size_ = 0;
};

// The symbol table keeps the order of 521 hash chains, each with its newest
// symbol first, without walking chains: a symbol's place is its bucket and,
// within it, its sequence number (the higher comes first).
struct alignas(64) ModuleSymbol {
    SymbolName name;
    uint16_t bucket = 0;          // name hash % HASH_BUCKETS
    unsigned char got_flags = 0;  // bit 0 slot assigned, bit 1 slot filled
    unsigned char info = 0;       // binding << 4 | type
    bool referenced = false;
    uint32_t value = 0;
    uint32_t size = 0;
    uint32_t secidx = 0;
    uint32_t got_offset = 0;
    int export_index = -1;
    uint32_t seq = 0;       // its place in ModuleImage::symbols
    uint32_t ordinal = 0;   // its place in the symbol blocks
};
static_assert(HASH_BUCKETS <= 0x10000, "a bucket number fits a symbol's field");
static_assert(sizeof(ModuleSymbol) == 64, "a symbol is a cache line");
static_assert(std::is_trivially_destructible<ModuleSymbol>::value,
              "symbols are dropped with their blocks");

// A symbol table's entry as the object gave it.
struct TableSymbol {
    ModuleSymbol *named = nullptr;  // the image's symbol of its name when read; none for entry 0
    uint32_t value = 0;
    uint16_t shndx = 0;
    unsigned char info = 0;
};

struct ModuleSection {
    Elf32_Shdr header{};  // sh_addr: image offset after layout, kernel address after relocation
    std::string name;
    std::vector<uint8_t> contents;
    bool has_contents = false;
    unsigned index = 0;
    bool pinned = false;  // held at the head of the load order (the module handle)
    // A symbol table's entries still name the image's symbols they resolved
    // to (TableSymbol::named): names are compared as when it was read.
    bool named_current = false;
    // The tables as read, before anything was written into the image: an
    // object may place a table in a loaded section, or a parameter there,
    // and linking writes into `contents` of those. Linking reads only these.
    std::vector<TableSymbol> table_symbols;  // a symbol table's entries
    std::vector<Elf32_Rel> relocations;      // a relocation section's entries
    ModuleSection *load_next = nullptr;
};

// The word at {section, offset} receives the kernel address of a string
// appended to ".kstrtab".
struct StringPatch {
    unsigned secidx;
    uint32_t offset;
    uint32_t string_offset;
};

// The word at {section, offset} receives the symbol's final value.
struct SymbolPatch {
    unsigned secidx;
    uint32_t offset;
    ModuleSymbol *symbol;
};

// Where the symbols live: blocks of room, each symbol made in its place
// when it comes (so memory is touched once, in the order symbols came), and
// the pool of names too long to sit in their symbols.
class SymbolStore {
public:
    SymbolStore() = default;
    SymbolStore(const SymbolStore &) = delete;
    SymbolStore &operator=(const SymbolStore &) = delete;
    // A new symbol of this name, its ordinal the count before.
    ModuleSymbol *add(std::string_view name);
    ModuleSymbol *at(uint32_t ordinal) const {
        return std::launder(reinterpret_cast<ModuleSymbol *>(blocks_[ordinal / BLOCK].get()) +
                            ordinal % BLOCK);
    }
    size_t size() const { return count_; }

private:
    static constexpr size_t BLOCK = 1024;
    static constexpr size_t POOL_CHUNK = 64 << 10;
    struct Free {
        void operator()(unsigned char *p) const {
            ::operator delete[](p, std::align_val_t(alignof(ModuleSymbol)));
        }
    };
    const char *keep(std::string_view name);
    std::vector<std::unique_ptr<unsigned char[], Free>> blocks_;
    size_t count_ = 0;
    std::vector<std::unique_ptr<char[]>> pool_;
    size_t pool_left_ = 0;  // room at the end of the newest chunk
    char *pool_end_ = nullptr;
};

typedef int (*NameCompare)(const char *a, const char *b);
typedef unsigned long (*NameHash)(const char *name);

// Finds a symbol by name in constant time, however many there are and
// whatever their names: an open hash table of the names as the name hash
// reads them (without a version suffix while suffixes are ignored), each
// slot holding the newest symbol of that key. Names are hashed under a key
// drawn per process, so no object can bring names made to collide. Slots
// come in groups of eight, a cache line, whose hashes are compared at once:
// a search seldom leaves its first group, and whether it does is not a
// branch waiting on memory.
struct SymbolIndex {
    static constexpr unsigned GROUP = 8;
    struct alignas(64) Group {
        uint32_t hash[GROUP] = {};
        uint32_t first[GROUP] = {};  // the first symbol's ordinal + 1; 0: the slot is free
    };
    struct Slot {
        Group *group;
        unsigned at;
        uint32_t &hash() const { return group->hash[at]; }
        uint32_t &first() const { return group->first[at]; }
    };
    std::vector<Group> groups;  // a power of two of them, at most 3/4 of the slots used
    unsigned shift = 64;        // 64 - log2 of their number
    size_t used = 0;
};

struct ModuleImage {
    Elf32_Ehdr header{};
    std::vector<std::unique_ptr<ModuleSection>> sections;  // by ELF section index
    ModuleSection *load_order = nullptr;
    NameCompare compare;
    NameHash hash;
    std::vector<ModuleSymbol *> symbols;  // by sequence number
    SymbolIndex index;
    bool versionless_keys = false;  // the hash reads names without their suffix
    SymbolIndex whole_names;        // by whole name, while keys drop suffixes
    bool whole_names_kept = false;  // made (when first needed) and kept up
    size_t suffixed_keys = 0;       // keys that still end in a suffix (names with two)
    uint64_t lookup_work = 0;       // index groups visited and names compared, for tests
    std::vector<StringPatch> string_patches;
    std::vector<SymbolPatch> symbol_patches;
    ModuleSection *got = nullptr;
    ModuleSection *string_table = nullptr;  // ".kstrtab" once found or made
    // The tables the module structure points at, never looked up by name: an
    // object may bring sections named like the loader's own.
    ModuleSection *export_table = nullptr;     // "__ksymtab": the object's own, or the one built
    ModuleSection *module_table = nullptr;     // ".kmodtab" the loader built
    ModuleSection *exception_table = nullptr;  // the object's "__ex_table"
    std::vector<char> modinfo;              // ".modinfo" as read, ending with a zero byte
    uint32_t base = 0;

    SymbolStore symbol_store;
    std::vector<ModuleSymbol *> hash_order;  // of every symbol, or empty when stale
    ModuleImage();
};

unsigned long elf_name_hash(const char *name);
int compare_exact(const char *a, const char *b);
int compare_ignoring_version(const char *a, const char *b);
unsigned long hash_ignoring_version(const char *name);
// Installs other name routines and rehashes every symbol. Lookups follow
// the routines insmod installs: compare_exact with elf_name_hash, or the
// pair that ignores version suffixes.
void image_set_name_routines(ModuleImage *image, NameCompare compare, NameHash hash);

// Reads a module object from an open file or from memory; none after an
// error message.
std::unique_ptr<ModuleImage> image_read_object(int fd);
std::unique_ptr<ModuleImage> image_read_buffer(const uint8_t *data, size_t size);

ModuleSymbol *image_add_symbol(ModuleImage *image, std::string_view name, unsigned char info,
                               uint32_t secidx, uint32_t value, uint32_t size);
ModuleSymbol *image_find_symbol(ModuleImage *image, std::string_view name);
// Room for `count` more symbols, so that adding them moves nothing.
void image_reserve_symbols(ModuleImage *image, size_t count);
ModuleSection *image_new_section(ModuleImage *image, const std::string &name,
                                 uint32_t alignment, uint32_t size, uint32_t flags,
                                 uint32_t type = SHT_PROGBITS);
ModuleSection *image_new_section_at_head(ModuleImage *image, const std::string &name,
                                         uint32_t alignment, uint32_t size);
ModuleSection *image_find_section(ModuleImage *image, const char *name);
// f(item) for each item of a list that names symbols in an order that jumps
// about in memory (hash-table order): the symbols a few items ahead, and
// their names, are fetched while the current one is handled.
template <typename T, typename SymbolOf, typename F>
void walk_symbols(const std::vector<T> &items, SymbolOf symbolOf, F f) {
    const size_t ahead = 12;
    for (size_t i = 0; i < items.size(); i++) {
        if (i + ahead < items.size()) {
            const char *next = reinterpret_cast<const char *>(symbolOf(items[i + ahead]));
            __builtin_prefetch(next);
            __builtin_prefetch(next + 64);
        }
        if (i + ahead / 2 < items.size())
            __builtin_prefetch(symbolOf(items[i + ahead / 2])->name.data());
        f(items[i]);
    }
}

// Every symbol in hash-table order: by bucket, the newest first within one.
// `f` adds no symbols.
const std::vector<ModuleSymbol *> &image_hash_order(ModuleImage *image);
template <typename F> void image_each_symbol(ModuleImage *image, F f) {
    walk_symbols(image_hash_order(image), [](ModuleSymbol *s) { return s; }, f);
}

// The value of "key=value" in ".modinfo", the key's end for a bare "key",
// or none.
const char *modinfo_lookup(ModuleImage *image, const char *key);

uint32_t symbol_final_value(ModuleImage *image, const ModuleSymbol *symbol);
// Defined by the module: in one of its sections or absolute or common.
bool symbol_defined_by_module(ModuleImage *image, const ModuleSymbol *symbol);
// The loaded ".kstrtab" that string patches point into, or none yet.
ModuleSection *image_string_table(ModuleImage *image);
// Appends a zero-terminated string to ".kstrtab" (made when missing) and
// patches the word at {section, offset} with its address.
void image_add_string_patch(ModuleImage *image, unsigned secidx, uint32_t offset,
                            std::string_view text);
void image_add_symbol_patch(ModuleImage *image, unsigned secidx, uint32_t offset,
                            ModuleSymbol *symbol);
// Room in ".kstrtab" (made when missing) for `bytes` more.
void image_reserve_strings(ModuleImage *image, size_t bytes);

// ------------------------------------------------------ the running kernel

struct KernelSymbolEntry {
    uint32_t value;
    std::string name;
};

struct KernelModuleEntry {
    std::string name;
    uint32_t address = 0;
    bool used = false;
    std::vector<KernelSymbolEntry> symbols;
};

struct KernelLists {
    std::vector<KernelModuleEntry> modules;
    std::vector<KernelSymbolEntry> symbols;
    int used_modules = 0;
    bool using_versions = false;
};

// query_module with `buffer` grown to the size the kernel asks for; false
// with errno set.
bool query_growing(const char *name, int which, std::vector<char> *buffer, uint32_t *count);
// `count` zero-terminated names back to back; false when they overrun.
bool split_names(const std::vector<char> &buffer, uint32_t count, std::vector<std::string> *out);
int kernel_symbols_new(KernelLists *kernel);
int kernel_symbols_old(KernelLists *kernel);
void import_kernel_symbols(ModuleImage *image, KernelLists *kernel);

// The release the module was built for, copied to `release` (33 bytes);
// `new_style` tells whether it came from ".modinfo". False after the
// message.
bool module_kernel_release(ModuleImage *image, char release[33], bool *new_style);
bool module_using_versions(ModuleImage *image, bool new_style);
// major * 65536 + minor * 256 + patch, or -1.
int parse_kernel_release(const char *text);

// ---------------------------------------------------------------- linking

bool params_new(ModuleImage *image, int argc, char **argv);
bool params_old(ModuleImage *image, int argc, char **argv);

bool make_module_handle_symbol(ModuleImage *image, const std::string &module_name);
bool make_old_module_handle(ModuleImage *image);
bool image_check_undefined(ModuleImage *image);
void create_got(ModuleImage *image);
void hide_special_symbols(ModuleImage *image);
void build_export_table(ModuleImage *image, KernelLists *kernel, bool export_all);
uint64_t image_size(ModuleImage *image);
bool image_relocate(ModuleImage *image, uint32_t base);
int arch_apply_relocation(ModuleImage *image, ModuleSection *target, ModuleSection *symtab,
                          ModuleSymbol *symbol, const Elf32_Rel *rel, uint32_t value);
void image_copy_out(ModuleImage *image, uint8_t *buffer);
bool start_module_new(ModuleImage *image, const std::string &name, uint32_t size,
                      bool autoclean);
bool start_module_old(ModuleImage *image, const std::string &name, uint32_t size,
                      KernelLists *kernel, bool autoclean, bool export_all);
void write_load_map(ModuleImage *image, FILE *out = stdout);

// ------------------------------------------------------------- front ends

int insmodMain(int argc, char **argv);
// The module archive's path is a parameter so tests need no "/modules".
int insmodFrontEndWithArchive(int argc, char **argv, const char *archivePath);
// The first module file along MODPATH (or the built-in list), or "".
std::string find_module_file(const char *name);
// Copies the running release (at most 32 characters) to `buffer`; gives
// major * 65536 + minor * 256 + patch, or -1.
int running_kernel_release(char buffer[33]);

// Fuzzing and tests: the linking steps that need no kernel, as "-n" runs them.
bool image_link_offline(ModuleImage *image, uint32_t base);
