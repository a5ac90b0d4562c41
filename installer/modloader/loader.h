// Internals of the built-in module loader: the in-memory image of one kernel
// module object and the steps that link it, the lists read from the running
// kernel, and the loader's counting message reporter.
#pragma once

#include <elf.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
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

struct ModuleSymbol {
    ModuleSymbol *next = nullptr;  // hash chain
    std::string name;
    uint32_t value = 0;
    uint32_t size = 0;
    uint32_t secidx = 0;
    unsigned char info = 0;  // binding << 4 | type
    int export_index = -1;
    bool referenced = false;
    uint32_t got_offset = 0;
    unsigned got_flags = 0;  // bit 0 slot assigned, bit 1 slot filled
};

struct ModuleSection {
    Elf32_Shdr header{};  // sh_addr: image offset after layout, kernel address after relocation
    std::string name;
    std::vector<uint8_t> contents;
    bool has_contents = false;
    unsigned index = 0;
    bool pinned = false;  // held at the head of the load order (the module handle)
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

typedef int (*NameCompare)(const char *a, const char *b);
typedef unsigned long (*NameHash)(const char *name);

struct ModuleImage {
    Elf32_Ehdr header{};
    std::vector<std::unique_ptr<ModuleSection>> sections;  // by ELF section index
    ModuleSection *load_order = nullptr;
    ModuleSymbol *buckets[HASH_BUCKETS] = {};
    NameCompare compare;
    NameHash hash;
    std::vector<StringPatch> string_patches;
    std::vector<SymbolPatch> symbol_patches;
    ModuleSection *got = nullptr;
    uint32_t base = 0;

    std::vector<std::unique_ptr<ModuleSymbol>> symbol_store;
    ModuleImage();
};

unsigned long elf_name_hash(const char *name);
int compare_exact(const char *a, const char *b);
int compare_ignoring_version(const char *a, const char *b);
unsigned long hash_ignoring_version(const char *name);
// Installs other name routines and rehashes every symbol.
void image_set_name_routines(ModuleImage *image, NameCompare compare, NameHash hash);

// Reads a module object from an open file or from memory; none after an
// error message.
std::unique_ptr<ModuleImage> image_read_object(int fd);
std::unique_ptr<ModuleImage> image_read_buffer(const uint8_t *data, size_t size);

ModuleSymbol *image_add_symbol(ModuleImage *image, const std::string &name, unsigned char info,
                               uint32_t secidx, uint32_t value, uint32_t size);
ModuleSymbol *image_find_symbol(ModuleImage *image, const std::string &name);
ModuleSection *image_new_section(ModuleImage *image, const std::string &name,
                                 uint32_t alignment, uint32_t size, uint32_t flags,
                                 uint32_t type = SHT_PROGBITS);
ModuleSection *image_new_section_at_head(ModuleImage *image, const std::string &name,
                                         uint32_t alignment, uint32_t size);
ModuleSection *image_find_section(ModuleImage *image, const char *name);
// Every symbol in hash-table order.
template <typename F> void image_each_symbol(ModuleImage *image, F f) {
    for (ModuleSymbol *bucket : image->buckets)
        for (ModuleSymbol *s = bucket; s; s = s->next)
            f(s);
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
                            const std::string &text);
void image_add_symbol_patch(ModuleImage *image, unsigned secidx, uint32_t offset,
                            ModuleSymbol *symbol);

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
