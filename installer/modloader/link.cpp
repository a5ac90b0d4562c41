// Linking a module image against the running kernel: the kernel's symbol
// lists (both interfaces), version checks, the module handle, undefined and
// common symbols, the GOT, the export tables, layout, i386 relocation, and
// handing the image to the kernel.
#include "loader.h"
#include "modcalls.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

// Kernel answers are sized by the kernel; one this large is a broken kernel.
const uint32_t ANSWER_LIMIT = 64u << 20;

// A QM_SYMBOLS answer: {value, name offset} pairs, then the names.
bool splitSymbols(const std::vector<char> &buffer, uint32_t count,
                  std::vector<KernelSymbolEntry> *out) {
    // Dividing the buffer's size instead of multiplying the count keeps a huge count from wrapping
    // past the check. With 8-byte entries, a 100-byte buffer admits at most 12 of them.
    if (count > buffer.size() / sizeof(modcalls::SymbolEntry))
        return false;
    for (uint32_t i = 0; i < count; i++) {
        modcalls::SymbolEntry e;
        memcpy(&e, &buffer[i * sizeof e], sizeof e);
        // Name offsets count from the start of the whole answer, not from the end of the pairs.
        // The terminator has to lie inside the buffer too, because the string built below reads up
        // to it.
        if (e.name >= buffer.size() || !memchr(&buffer[e.name], '\0', buffer.size() - e.name))
            return false;
        // On a false return, out keeps the entries added so far, so a caller must give up on the
        // list and not use what is there.
        out->push_back({e.value, std::string(&buffer[e.name])});
    }
    return true;
}

// Copying byte by byte lets p have any alignment, which relocated words inside code often need.
// The word is stored in the host's byte order, so the host has to share the byte order of the
// image.
void put32(uint8_t *p, uint32_t v) { memcpy(p, &v, 4); }
uint32_t get32(const uint8_t *p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// Precondition: the section has contents and offset + 4 lies within them; nothing is checked here.
// A caller that adds a table must size its contents before writing words through this.
void putWord(ModuleSection *section, uint32_t offset, uint32_t value) {
    put32(section->contents.data() + offset, value);
}

// The entries of the object's symbol tables that relocations name, each
// with its name (a section's name for an unnamed symbol) and the image's
// symbol of that name, looked up once however many relocations name it.
// The reader checked every index and kept the entries as it read them.
class ObjectSymbols {
public:
    // A null name marks an entry not looked up yet. The symbol cannot serve as that mark, because
    // a finished lookup may also leave it null.
    struct Entry {
        const char *name;
        ModuleSymbol *symbol;  // the image's, or none
    };

    explicit ObjectSymbols(ModuleImage *image) : image_(image) {}

    const Entry &get(const ModuleSection *symtab, uint32_t index) {
        // Relocations of one section share a symbol table, so remembering the last table saves a
        // map search for each of them. The remembered pointer stays good because std::map does not
        // move its values when other keys are added.
        if (symtab != lastTable_) {
            lastTable_ = symtab;
            last_ = &tables_[symtab];
        }
        std::vector<Entry> &table = *last_;
        // The vector gets its full size on first use and is not resized again, so references that
        // get() has handed out stay valid while later entries are filled in.
        if (table.empty())
            table.resize(symtab->table_symbols.size(), Entry{nullptr, nullptr});
        Entry &e = table[index];
        if (!e.name) {
            ModuleSymbol *named = symtab->table_symbols[index].named;
            e.name = named->name.c_str();
            // When named_current is set, the recorded symbol is itself the image's entry and the
            // search by name can be skipped. Otherwise the name decides, and the result may be
            // null.
            e.symbol = symtab->named_current ? named : image_find_symbol(image_, named->name);
        }
        return e;
    }

private:
    ModuleImage *image_;
    std::map<const ModuleSection *, std::vector<Entry>> tables_;
    const ModuleSection *lastTable_ = nullptr;
    std::vector<Entry> *last_ = nullptr;
};

// Relocation sections whose target the kernel receives; those of debugging
// and other unloaded sections change nothing the kernel sees.
template <typename F> void eachLoadedRelocation(ModuleImage *image, F f) {
    for (auto &section : image->sections) {
        if (section->header.sh_type != SHT_REL || section->relocations.empty())
            continue;
        // In a SHT_REL section, sh_info is the index of the section to be changed and sh_link that
        // of the symbol table. Both are used as indexes unchecked, so they must be valid by the
        // time this runs.
        ModuleSection *target = image->sections[section->header.sh_info].get();
        if (!(target->header.sh_flags & SHF_ALLOC))
            continue;
        ModuleSection *symtab = image->sections[section->header.sh_link].get();
        for (const Elf32_Rel &rel : section->relocations)
            f(target, symtab, rel);
    }
}

// Binding decides as well as place of definition: making a symbol local is enough to keep it out
// of both kinds of export table, which is what hide_special_symbols relies on.
bool exported(ModuleImage *image, const ModuleSymbol *s) {
    return ELF32_ST_BIND(s->info) != STB_LOCAL && symbol_defined_by_module(image, s);
}

std::vector<ModuleSymbol *> exportedSymbols(ModuleImage *image) {
    std::vector<ModuleSymbol *> list;
    image_each_symbol(image, [&](ModuleSymbol *s) {
        if (exported(image, s))
            list.push_back(s);
    });
    return list;
}

// The loader defines the module structure (or the older use count) and
// the GOT itself: an object that defines one of those names too would have
// its code use its own, where the kernel never looks.
bool leftToTheLoader(ModuleImage *image, const char *name) {
    // An undefined reference passes, since the loader's own definition is there to answer it. So
    // does a symbol imported from the kernel, which carries KERNEL_SECTION as its index and is no
    // definition of the object's.
    ModuleSymbol *s = image_find_symbol(image, name);
    if (s && s->secidx != SHN_UNDEF && s->secidx < KERNEL_SECTION) {
        loader_error("%s multiply defined", name);
        return false;
    }
    return true;
}

// Gives 0 for a name the image lacks, so a module without init_module or cleanup_module hands the
// kernel a null address for it. Addresses are final only once image_relocate has run.
uint32_t finalValueOf(ModuleImage *image, const char *name) {
    ModuleSymbol *s = image_find_symbol(image, name);
    return s ? symbol_final_value(image, s) : 0;
}

}  // namespace

// ------------------------------------------------------ the kernel's lists

bool query_growing(const char *name, int which, std::vector<char> *buffer, uint32_t *count) {
    // Asks again with a larger buffer for as long as the kernel answers ENOSPC and names the size
    // it wants. Each round must grow the buffer and stay within ANSWER_LIMIT, so the loop ends. On
    // failure errno tells callers why: they print it with %m and test it for ENOENT.
    for (;;) {
        uint32_t ret = 0;
        if (modcalls::query_module(name, which, buffer->data(), buffer->size(), &ret) == 0) {
            *count = ret;
            return true;
        }
        if (errno != ENOSPC)
            return false;
        // A kernel that asks for no more room, or for absurdly much, is broken.
        if (ret <= buffer->size() || ret > ANSWER_LIMIT) {
            errno = ENOSPC;
            return false;
        }
        buffer->resize(ret);
    }
}

// The names lie one after another, each ended by a zero byte. For "ab\0c\0" and a count of 2, the
// first name has length 2 and moves at to 3, and the second has length 1 and moves it to 5. A
// count of 3 would then find no terminator and fail.
bool split_names(const std::vector<char> &buffer, uint32_t count, std::vector<std::string> *out) {
    size_t at = 0;
    for (uint32_t i = 0; i < count; i++) {
        const void *end = at < buffer.size() ? memchr(&buffer[at], '\0', buffer.size() - at)
                                             : nullptr;
        if (!end)
            return false;
        size_t length = static_cast<const char *>(end) - &buffer[at];
        out->emplace_back(&buffer[at], length);
        at += length + 1;
    }
    return true;
}


// Fills the lists through query_module: first the module names, then the address and symbols of
// each, last the kernel's own symbols. It returns 1 on success and 0 after reporting an error, in
// which case the lists may be partly filled.
int kernel_symbols_new(KernelLists *kernel) {
    std::vector<char> buffer(256);
    uint32_t count;
    std::vector<std::string> names;
    if (!query_growing(nullptr, modcalls::QM_MODULES, &buffer, &count)) {
        loader_error("QM_MODULES: %m\n");
        return 0;
    }
    if (!split_names(buffer, count, &names)) {
        // A malformed answer sets no errno of its own, so one is chosen here for the %m in the
        // message.
        errno = EPROTO;
        loader_error("QM_MODULES: %m\n");
        return 0;
    }
    for (const std::string &name : names) {
        KernelModuleEntry module;
        module.name = name;
        modcalls::ModuleInfo info;
        uint32_t ret;
        if (modcalls::query_module(name.c_str(), modcalls::QM_INFO, &info, sizeof info, &ret) != 0) {
            if (errno == ENOENT)
                continue;  // unloaded meanwhile
            loader_error("module %s: QM_INFO: %m", name.c_str());
            return 0;
        }
        module.address = info.address;
        // The same buffer serves every query. That works because split_names and splitSymbols copy
        // the strings out, so nothing points into it when it is overwritten.
        buffer.assign(1024, 0);
        if (!query_growing(name.c_str(), modcalls::QM_SYMBOLS, &buffer, &count)) {
            if (errno == ENOENT)
                continue;
            loader_error("module %s: QM_SYMBOLS: %m", name.c_str());
            return 0;
        }
        if (!splitSymbols(buffer, count, &module.symbols)) {
            errno = EPROTO;
            loader_error("module %s: QM_SYMBOLS: %m", name.c_str());
            return 0;
        }
        // A module joins the list only after all its queries succeeded. One that vanished halfway
        // through is left out entirely, not kept without its symbols.
        kernel->modules.push_back(std::move(module));
    }
    buffer.assign(16384, 0);
    if (!query_growing(nullptr, modcalls::QM_SYMBOLS, &buffer, &count)) {
        loader_error("kernel: QM_SYMBOLS: %m");
        return 0;
    }
    if (!splitSymbols(buffer, count, &kernel->symbols)) {
        errno = EPROTO;
        loader_error("kernel: QM_SYMBOLS: %m");
        return 0;
    }
    for (const KernelSymbolEntry &s : kernel->symbols)
        if (s.name == "Using_Versions")
            kernel->using_versions = s.value != 0;
    return 1;
}

// Fills the same lists through the older call, which returns modules and symbols in one flat
// table. Called with a null table it only gives the number of entries, so it is called once to
// size the table and once to fill it.
int kernel_symbols_old(KernelLists *kernel) {
    int count = modcalls::get_kernel_syms(nullptr, 0);
    if (count < 0) {
        loader_error("get_kernel_syms: %m");
        return 0;
    }
    if (static_cast<uint32_t>(count) > ANSWER_LIMIT / sizeof(modcalls::KernelSymbol)) {
        errno = EPROTO;
        loader_error("get_kernel_syms: %m");
        return 0;
    }
    std::vector<modcalls::KernelSymbol> table(count);
    int again = modcalls::get_kernel_syms(table.data(), count);
    if (again < 0) {
        loader_error("get_kernel_syms: %m");
        return 0;
    }
    // A different count means that modules came or went between the two calls, so the table can't
    // be relied on to be whole.
    if (again != count) {
        loader_error("inconsistency with get_kernel_syms -- is someone else playing with modules?");
        return 0;
    }
    bool modulesDone = false;
    long current = -1;  // index of the module whose symbols follow
    for (const modcalls::KernelSymbol &entry : table) {
        // The name field is a fixed array, so strnlen stops at its end even if no zero byte is
        // found there.
        std::string name(entry.name, strnlen(entry.name, sizeof entry.name));
        // An entry "#foo" opens module foo and the symbols after it are foo's; a bare "#" opens
        // the kernel's own. So "#foo", "a", "#", "b" gives a to foo and b to the kernel. After the
        // bare "#", a name that starts with '#' is an ordinary symbol.
        if (!modulesDone && !name.empty() && name[0] == '#') {
            if (name.size() > 1) {
                KernelModuleEntry module;
                module.name = name.substr(1);
                module.address = entry.value;
                kernel->modules.push_back(std::move(module));
                current = static_cast<long>(kernel->modules.size()) - 1;
            } else {
                modulesDone = true;
                current = -1;
            }
            continue;
        }
        if (current >= 0)
            kernel->modules[current].symbols.push_back({entry.value, name});
        else
            kernel->symbols.push_back({entry.value, name});
    }
    // Only the first kernel symbol is examined here, while kernel_symbols_new searches its whole
    // list.
    kernel->using_versions = !kernel->symbols.empty() &&
                             kernel->symbols[0].name == "Using_Versions" &&
                             kernel->symbols[0].value != 0;
    return 1;
}

// Adds to the image only those kernel symbols whose names it already holds, so the rest of a long
// list costs one lookup each and takes no room. The section index records the origin:
// FIRST_MODULE_SECTION + i for module i, KERNEL_SECTION for the kernel itself. It has to run
// before image_check_undefined, which treats what is still undefined as an error.
void import_kernel_symbols(ModuleImage *image, KernelLists *kernel) {
    const unsigned char global = ELF32_ST_INFO(STB_GLOBAL, STT_NOTYPE);
    for (size_t i = 0; i < kernel->modules.size(); i++) {
        KernelModuleEntry &module = kernel->modules[i];
        uint32_t secidx = FIRST_MODULE_SECTION + static_cast<uint32_t>(i);
        for (const KernelSymbolEntry &s : module.symbols)
            if (image_find_symbol(image, s.name))
                image_add_symbol(image, s.name, global, secidx, s.value, 0);
        // Naming a symbol is not enough to make a module used: the image's symbol must have ended
        // up with this module's index. The flag and the count must agree, since build_export_table
        // sizes its table by used_modules and fills it by used.
        for (const KernelSymbolEntry &s : module.symbols) {
            ModuleSymbol *found = image_find_symbol(image, s.name);
            if (found && found->secidx == secidx) {
                module.used = true;
                break;
            }
        }
        if (module.used)
            kernel->used_modules++;
    }
    for (const KernelSymbolEntry &s : kernel->symbols)
        if (image_find_symbol(image, s.name))
            image_add_symbol(image, s.name, global, KERNEL_SECTION, s.value, 0);
}

// --------------------------------------------------------- version checks

int parse_kernel_release(const char *text) {
    // Packs three numbers into one that compares in release order: "2.4.20" gives 2 * 65536 + 4 *
    // 256 + 20 = 132116. Text after the third number is ignored, so "2.4.20-8" gives the same.
    // Fewer than three numbers, or an empty string, gives -1.
    int parts[3];
    const char *p = text;
    for (int i = 0; i < 3; i++) {
        if (!isdigit(static_cast<unsigned char>(*p)))
            return -1;
        long value = 0;
        while (isdigit(static_cast<unsigned char>(*p))) {
            value = value * 10 + (*p++ - '0');
            if (value > 0xffff)
                return -1;
        }
        parts[i] = static_cast<int>(value);
        if (i < 2 && *p++ != '.')
            return -1;
    }
    return parts[0] * 65536 + parts[1] * 256 + parts[2];
}

bool module_kernel_release(ModuleImage *image, char release[33], bool *new_style) {
    release[0] = '\0';
    *new_style = false;
    if (const char *value = modinfo_lookup(image, "kernel_version")) {
        *new_style = true;
        // Cuts the text to 32 characters and a terminator, the size of the caller's array.
        snprintf(release, 33, "%s", value);
    } else if (ModuleSymbol *s = image_find_symbol(image, "kernel_version")) {
        // An old-style module keeps the text in its own data.
        if (s->secidx < image->sections.size()) {
            // The bound on secidx keeps special and kernel indexes from being used to index
            // sections. The text need not be terminated within its section, so its length is
            // limited both by what is left of the contents and by the 32 characters release can
            // hold.
            const ModuleSection *section = image->sections[s->secidx].get();
            if (section->has_contents && s->value < section->contents.size()) {
                size_t room = std::min<size_t>(32, section->contents.size() - s->value);
                const char *text = reinterpret_cast<const char *>(&section->contents[s->value]);
                size_t length = strnlen(text, room);
                memcpy(release, text, length);
                release[length] = '\0';
            }
        }
    }
    // Catches both a missing version, where release is still empty, and one that doesn't parse.
    if (parse_kernel_release(release) < 0) {
        loader_error("couldn't find the kernel version the module was compiled for");
        return false;
    }
    return true;
}

bool module_using_versions(ModuleImage *image, bool new_style) {
    // A new-style module states the setting as a number in its modinfo, where a missing entry
    // counts as no. In an old-style one the mere presence of the symbol means yes, whatever its
    // value.
    if (new_style) {
        const char *value = modinfo_lookup(image, "using_checksums");
        return value && strtol(value, nullptr, 10) != 0;
    }
    return image_find_symbol(image, "Using_Versions") != nullptr;
}

// ---------------------------------------------------------- module handle

bool make_module_handle_symbol(ModuleImage *image, const std::string &module_name) {
    // Puts the module structure at the head of the image, where start_module_new expects to find
    // it as the first section in load order. The symbol is local, so it isn't exported.
    if (!leftToTheLoader(image, "__this_module"))
        return false;
    ModuleSection *section =
        image_new_section_at_head(image, ".this", 4, modcalls::MODULE_STRUCT_SIZE);
    image_add_symbol(image, "__this_module", ELF32_ST_INFO(STB_LOCAL, STT_OBJECT),
                     section->index, 0, modcalls::MODULE_STRUCT_SIZE);
    // Offset 8 is the structure's name field. It needs the address of the name, which isn't known
    // before layout, so a patch is recorded and image_relocate fills it in.
    image_add_string_patch(image, section->index, 8, module_name);
    return true;
}

bool make_old_module_handle(ModuleImage *image) {
    // The older interface has no module structure, only a four-byte use count as the first word of
    // the image. start_module_old hands over the image from byte 4 on, so this section must stay
    // at the head.
    if (!leftToTheLoader(image, "mod_use_count_"))
        return false;
    ModuleSection *section = image_new_section_at_head(image, ".moduse", 4, 4);
    image_add_symbol(image, "mod_use_count_", ELF32_ST_INFO(STB_LOCAL, STT_OBJECT),
                     section->index, 0, 4);
    return true;
}

// ------------------------------------------------ undefined and common

bool image_check_undefined(ModuleImage *image) {
    // A missing symbol doesn't stop the walk, so one run reports all of them.
    bool ok = true;
    std::vector<ModuleSymbol *> commons;
    image_each_symbol(image, [&](ModuleSymbol *s) {
        if (s->secidx == SHN_COMMON)
            commons.push_back(s);
        if (s->secidx != SHN_UNDEF || s->name == "_GLOBAL_OFFSET_TABLE_")  // made with the GOT
            return;
        // A weak symbol may stay undefined: it becomes the absolute address 0, which the module's
        // code can test for.
        if (ELF32_ST_BIND(s->info) == STB_WEAK) {
            s->secidx = SHN_ABS;
            s->value = 0;
        } else {
            loader_error("unresolved symbol %s", s->name.c_str());
            ok = false;
        }
    });
    if (!ok)
        return false;

    // Larger symbols go first. The sort is stable, so symbols of equal size keep the order of the
    // walk and the layout comes out the same each time.
    std::stable_sort(commons.begin(), commons.end(),
                     [](const ModuleSymbol *a, const ModuleSymbol *b) { return a->size > b->size; });
    if (!commons.empty()) {
        ModuleSection *bss = nullptr;
        for (auto &section : image->sections)
            if (section->header.sh_type == SHT_NOBITS && (section->header.sh_flags & SHF_ALLOC)) {
                bss = section.get();
                break;
            }
        if (!bss)
            bss = image_new_section(image, ".bss", 1, 0, SHF_WRITE, SHT_NOBITS);
        for (ModuleSymbol *s : commons) {
            // Until it is placed, a common symbol holds its required alignment in value, as ELF
            // defines it. Zero is taken as no requirement.
            uint64_t alignment = s->value ? s->value : 1;
            if ((alignment & (alignment - 1)) || alignment > MODULE_SIZE_LIMIT) {
                loader_error("common symbol %s: bad alignment %lu", s->name.c_str(),
                             static_cast<unsigned long>(alignment));
                return false;
            }
            // Rounds the section's end up to the alignment, which works only for powers of two,
            // hence the check above. With 5 bytes used and an alignment of 4 the offset is (5 + 3)
            // & ~3 = 8, and a 4-byte symbol brings the section to 12. The sums are 64 bits wide,
            // so they can't wrap before the limit is tested.
            uint64_t offset = (bss->header.sh_size + alignment - 1) & ~(alignment - 1);
            if (offset + s->size > MODULE_SIZE_LIMIT) {
                loader_error("common symbol %s: too large", s->name.c_str());
                return false;
            }
            // From here value means an offset in the section and no longer an alignment, as for
            // any other defined symbol.
            s->secidx = bss->index;
            s->value = static_cast<uint32_t>(offset);
            bss->header.sh_size = static_cast<uint32_t>(offset + s->size);
            if (alignment > bss->header.sh_addralign)
                bss->header.sh_addralign = static_cast<uint32_t>(alignment);
        }
    }
    // Has to come after the commons are placed, since they enlarge the section. Real zero bytes
    // give relocations a place to write and make image_copy_out copy these sections like the
    // others.
    for (ModuleSection *s = image->load_order; s; s = s->load_next)
        if (s->header.sh_type == SHT_NOBITS) {
            s->contents.assign(s->header.sh_size, 0);
            s->has_contents = true;
        }
    return true;
}

// ------------------------------------------------------------------ GOT

void create_got(ModuleImage *image) {
    // Walks the relocations once to give each symbol named by a R_386_GOT32 a single slot, then
    // makes a table of that size. Bit 1 of got_flags says that a slot is assigned; bit 2, set in
    // arch_apply_relocation, that it is filled. It must run before image_size, because it adds a
    // section.
    uint32_t slots = 0;
    bool needed = false;
    ObjectSymbols objectSymbols(image);
    eachLoadedRelocation(image, [&](ModuleSection *, ModuleSection *symtab, const Elf32_Rel &rel) {
        unsigned type = ELF32_R_TYPE(rel.r_info);
        if (type == R_386_GOT32) {
            needed = true;
            if (ELF32_R_SYM(rel.r_info) == 0)
                return;
            ModuleSymbol *s = objectSymbols.get(symtab, ELF32_R_SYM(rel.r_info)).symbol;
            if (s && !(s->got_flags & 1)) {
                // Three symbols get offsets 0, 4 and 8, and the table is then 4 * 3 = 12 bytes.
                // Further relocations for the same symbol find the bit set and share its slot.
                s->got_offset = 4 * slots++;
                s->got_flags |= 1;
            }
        } else if (type == R_386_GOTOFF || type == R_386_GOTPC) {
            // These two need only the address of the table, so it may be made with no slots at
            // all.
            needed = true;
        }
    });
    ModuleSymbol *gotSymbol = image_find_symbol(image, "_GLOBAL_OFFSET_TABLE_");
    if (gotSymbol && gotSymbol->secidx == SHN_UNDEF)
        needed = true;
    // If the object defines the name itself, no table is made, and the relocations that need one
    // fail later in arch_apply_relocation.
    if (!(slots || needed) || !leftToTheLoader(image, "_GLOBAL_OFFSET_TABLE_"))
        return;
    image->got = image_new_section(image, ".got", 4, 4 * slots, SHF_WRITE);
    // Position-independent code names the table through this symbol.
    if (gotSymbol && gotSymbol->secidx == SHN_UNDEF) {
        gotSymbol->secidx = image->got->index;
        gotSymbol->value = 0;
        gotSymbol->info = ELF32_ST_INFO(STB_LOCAL, STT_OBJECT);
    }
}

// Makes the names local so that they aren't exported, and keeps their type. It must run before
// build_export_table; the start functions still find init_module and cleanup_module by name.
void hide_special_symbols(ModuleImage *image) {
    for (const char *name : {"cleanup_module", "init_module", "kernel_version"})
        if (ModuleSymbol *s = image_find_symbol(image, name))
            s->info = ELF32_ST_INFO(STB_LOCAL, ELF32_ST_TYPE(s->info));
}

void build_export_table(ModuleImage *image, KernelLists *kernel, bool export_all) {
    // One 12-byte entry for each module this one uses: that module's address, then the address of
    // our own __this_module, then a word not written here. The second is known only after layout
    // and so goes in as a patch.
    if (kernel->used_modules > 0) {
        ModuleSection *table =
            image_new_section(image, ".kmodtab", 4, 12 * kernel->used_modules, SHF_WRITE);
        image->module_table = table;
        ModuleSymbol *self = image_find_symbol(image, "__this_module");
        uint32_t at = 0;
        for (const KernelModuleEntry &module : kernel->modules) {
            if (!module.used)
                continue;
            putWord(table, at, module.address);
            image_add_symbol_patch(image, table->index, at + 4, self);
            at += 12;
        }
    }
    // A table the image already has is left as it is, and no second one is made.
    if (!export_all || image->export_table)
        return;
    // One walk: the table is made at the first symbol it holds (so it
    // comes before the ".kstrtab" its names go to) and grows with each,
    // into room made for every symbol at once.
    size_t names = 0;
    // Counts the names of all symbols, exported or not, so the sum may be more than is needed but
    // not less.
    for (const ModuleSymbol *s : image->symbols)
        names += s->name.size() + 1;
    image->symbol_patches.reserve(image->symbol_patches.size() + image->symbols.size());
    image->string_patches.reserve(image->string_patches.size() + image->symbols.size());
    ModuleSection *table = nullptr;
    image_each_symbol(image, [&](ModuleSymbol *s) {
        if (!exported(image, s))
            return;
        if (!table) {
            table = image->export_table = image_new_section(image, "__ksymtab", 4, 0, 0);
            table->contents.reserve(8 * image->symbols.size());
            image_reserve_strings(image, names);
        }
        // Each entry is 8 bytes, the symbol's value and the address of its name, both patched in
        // by image_relocate. The third symbol sits at offset 16 and gets export_index 2. The
        // header's size and the contents have to grow together, since layout uses one and copying
        // the other.
        uint32_t at = table->header.sh_size;
        table->header.sh_size = at + 8;
        table->contents.resize(at + 8);
        s->export_index = static_cast<int>(at / 8);
        image_add_symbol_patch(image, table->index, at, s);
        image_add_string_patch(image, table->index, at + 4, s->name);
    });
}

// ------------------------------------------------------ layout, relocation

uint64_t image_size(ModuleImage *image) {
    // Lays the sections out in load order from address 0 and returns the total. With 10 bytes used
    // and an alignment of 16, the next section starts at 16. No section may be added or resized
    // afterwards. The total is 64 bits wide so that callers can compare it with MODULE_SIZE_LIMIT
    // before narrowing it.
    uint64_t offset = 0;
    for (ModuleSection *s = image->load_order; s; s = s->load_next) {
        uint64_t alignment = s->header.sh_addralign;
        if (alignment > 1)
            offset = (offset + alignment - 1) & ~(alignment - 1);
        s->header.sh_addr = static_cast<uint32_t>(offset);
        offset += s->header.sh_size;
    }
    return offset;
}

int arch_apply_relocation(ModuleImage *image, ModuleSection *target, ModuleSection *symtab,
                          ModuleSymbol *symbol, const Elf32_Rel *rel, uint32_t value) {
    (void)symtab;
    // Changes one word of the target. The addend is what the word already holds, as SHT_REL
    // prescribes, so applying a relocation twice would add the value twice. The result is 0 or an
    // index into the messages of image_relocate.
    unsigned type = ELF32_R_TYPE(rel->r_info);
    if (type == R_386_NONE)
        return 0;
    uint8_t *place = target->contents.data() + rel->r_offset;
    uint32_t location = target->header.sh_addr + rel->r_offset;
    uint32_t got = image->got ? image->got->header.sh_addr : 0;
    uint32_t word = get32(place);
    switch (type) {
    case R_386_32:
        word += value;
        break;
    case R_386_PC32:
    case R_386_PLT32:
        // Unsigned wrapping yields negative distances correctly. A call at location 0x2001 to
        // 0x1000 with addend -4 becomes 0xffffeffb, which is -0x1005; counted from the next
        // instruction at 0x2005, that reaches 0x1000.
        word += value - location;
        break;
    case R_386_GOT32:
        // A slot exists for every named GOT32 symbol; anything else cannot be made safe.
        if (!symbol || !(symbol->got_flags & 1) || !image->got ||
            symbol->got_offset + 4 > image->got->contents.size())
            return 2;
        // The first relocation for a symbol stores its address in the slot. The word in the code
        // receives the slot's offset within the table, not the address.
        if (!(symbol->got_flags & 2)) {
            putWord(image->got, symbol->got_offset, value);
            symbol->got_flags |= 2;
        }
        word += symbol->got_offset;
        break;
    case R_386_GLOB_DAT:
    case R_386_JMP_SLOT:
        // The value replaces the word here; what was there is not an addend.
        word = value;
        break;
    case R_386_RELATIVE:
        word += image->base;
        break;
    case R_386_GOTOFF:
        if (!image->got)
            return 2;
        word += value - got;
        break;
    case R_386_GOTPC:
        if (!image->got)
            return 2;
        word += got - location;
        break;
    default:  // R_386_COPY and everything newer
        return 3;
    }
    put32(place, word);
    return 0;
}

bool image_relocate(ModuleImage *image, uint32_t base) {
    // Turns the layout of image_size into final addresses, applies the relocations and then the
    // patches. The base is added to sh_addr in place, so this may run only once for each layout.
    image->base = base;
    // Every section must be moved before the first relocation is applied, because a relocation may
    // refer to a section later in load order.
    for (ModuleSection *s = image->load_order; s; s = s->load_next)
        s->header.sh_addr += base;

    static const char *const results[] = {"", "Relocation overflow", "Dangerous relocation",
                                          "Unhandled relocation"};
    bool ok = true;
    ObjectSymbols objectSymbols(image);
    eachLoadedRelocation(image, [&](ModuleSection *target, ModuleSection *symtab,
                                    const Elf32_Rel &rel) {
        ModuleSymbol *symbol = nullptr;
        uint32_t value = 0;
        const char *name = "";
        // Index 0 means that the relocation names no symbol; its value then stays 0.
        if (uint32_t index = ELF32_R_SYM(rel.r_info)) {
            const ObjectSymbols::Entry &entry = objectSymbols.get(symtab, index);
            const TableSymbol &sym = symtab->table_symbols[index];
            name = entry.name;
            symbol = entry.symbol;
            if (symbol)
                symbol->referenced = true;
            // A local or global the object defines is that very symbol: two
            // statics of one name in different source files stay apart.
            unsigned bind = ELF32_ST_BIND(sym.info);
            // Weak, undefined and common symbols are not own: a weak one may have been overridden,
            // and the others got their place from the import or from image_check_undefined. For
            // these the image's symbol gives the value.
            bool own = (bind == STB_LOCAL || bind == STB_GLOBAL) &&
                       (sym.shndx == SHN_ABS ||
                        (sym.shndx != SHN_UNDEF && sym.shndx < SHN_LORESERVE));
            if (own)
                value = sym.value +
                        (sym.shndx == SHN_ABS ? 0 : image->sections[sym.shndx]->header.sh_addr);
            else if (symbol)
                value = symbol_final_value(image, symbol);
        }
        // A failure is reported and the walk goes on, so all bad relocations show up in one run.
        int result = arch_apply_relocation(image, target, symtab, symbol, &rel, value);
        if (result) {
            long type = static_cast<long>(ELF32_R_TYPE(rel.r_info));
            if (*name)
                loader_error("%s of type %ld for %s", results[result], type, name);
            else
                loader_error("%s of type %ld", results[result], type);
            ok = false;
        }
    });

    // The patches store addresses, so they too have to wait until the base is in. This fills the
    // name and value words of the export table and the name in the module structure.
    if (ModuleSection *strings = image_string_table(image))
        for (const StringPatch &p : image->string_patches)
            putWord(image->sections[p.secidx].get(), p.offset,
                    strings->header.sh_addr + p.string_offset);
    walk_symbols(image->symbol_patches, [](const SymbolPatch &p) { return p.symbol; },
                 [&](const SymbolPatch &p) {
                     putWord(image->sections[p.secidx].get(), p.offset,
                             symbol_final_value(image, p.symbol));
                 });
    return ok;
}

void image_copy_out(ModuleImage *image, uint8_t *buffer) {
    // The buffer must hold as many bytes as image_size returned. Gaps left by alignment are not
    // written, so callers pass a zeroed buffer.
    for (ModuleSection *s = image->load_order; s; s = s->load_next)
        if (s->has_contents && !s->contents.empty())
            memcpy(buffer + (s->header.sh_addr - image->base), s->contents.data(),
                   s->contents.size());
}

// ------------------------------------------------------ handing it over

bool start_module_new(ModuleImage *image, const std::string &name, uint32_t size,
                      bool autoclean) {
    // Fills in the i386 kernel's struct module by byte offset. This must follow image_relocate,
    // since it stores final addresses, and precede image_copy_out, since the structure is part of
    // the image.
    ModuleSection *self = image->load_order;  // ".this", held at the head
    putWord(self, 0, modcalls::MODULE_STRUCT_SIZE);
    putWord(self, 12, size);
    putWord(self, 20, autoclean ? modcalls::MOD_AUTOCLEAN : 0);
    ModuleSection *ksymtab = image->export_table;
    if (ksymtab && ksymtab->header.sh_size) {
        // The kernel wants numbers of entries, not bytes: an export table of 40 bytes counts 5
        // symbols, and below a module table of 24 bytes counts 2 references.
        putWord(self, 24, ksymtab->header.sh_size / 8);
        putWord(self, 32, ksymtab->header.sh_addr);
    }
    if (ModuleSection *kmodtab = image->module_table) {
        putWord(self, 28, kmodtab->header.sh_size / 12);
        putWord(self, 36, kmodtab->header.sh_addr);
    }
    putWord(self, 44, finalValueOf(image, "init_module"));
    putWord(self, 48, finalValueOf(image, "cleanup_module"));
    if (ModuleSection *ex = image->exception_table) {
        // The second address is that of the first byte past the table.
        putWord(self, 52, ex->header.sh_addr);
        putWord(self, 56, ex->header.sh_addr + ex->header.sh_size);
    }
    std::vector<uint8_t> buffer(size);
    image_copy_out(image, buffer.data());
    if (modcalls::init_module(name.c_str(), buffer.data(), size) != 0) {
        loader_error("init_module: %m");
        return false;
    }
    return true;
}

bool start_module_old(ModuleImage *image, const std::string &name, uint32_t size,
                      KernelLists *kernel, bool autoclean, bool export_all) {
    std::vector<ModuleSymbol *> exported;
    if (export_all)
        exported = exportedSymbols(image);
    std::vector<uint32_t> references;
    for (const KernelModuleEntry &module : kernel->modules)
        if (module.used)
            references.push_back(module.address);

    // The block starts with three words: its size, the number of symbols and the number of
    // references. Then come 8 bytes for each symbol, 8 for each reference, and the names. With 2
    // symbols and 1 reference the names start at 12 + 16 + 8 = 36.
    size_t namesAt = 12 + 8 * exported.size() + 8 * references.size();
    std::vector<uint8_t> block(namesAt);
    for (size_t i = 0; i < exported.size(); i++) {
        put32(&block[12 + 8 * i], symbol_final_value(image, exported[i]));
        // The name is about to be appended, so the present size is its offset from the start of
        // the block: with names from 36 on, "foo" gets 36 and the next one 40. Appending may move
        // the block, so each write takes its address anew.
        put32(&block[16 + 8 * i], static_cast<uint32_t>(block.size()));
        block.insert(block.end(), exported[i]->name.begin(), exported[i]->name.end());
        block.push_back(0);
    }
    for (size_t i = 0; i < references.size(); i++)
        put32(&block[12 + 8 * exported.size() + 8 * i], references[i]);
    // Written last, because the size is known only when all the names are in.
    put32(&block[0], static_cast<uint32_t>(block.size()));
    put32(&block[4], static_cast<uint32_t>(exported.size()));
    put32(&block[8], static_cast<uint32_t>(references.size()));

    uint32_t init = finalValueOf(image, "init_module");
    uint32_t cleanup = finalValueOf(image, "cleanup_module");
    std::vector<uint8_t> buffer(size);
    image_copy_out(image, buffer.data());
    // The flag shares a word with the size, so the size must stay below the flag's bit.
    uint32_t sizeFlags = size | (autoclean ? modcalls::OLD_MOD_AUTOCLEAN : 0);
    if (modcalls::init_module_old(name.c_str(), buffer.data() + 4, sizeFlags, init, cleanup,
                                  block.data(), static_cast<uint32_t>(block.size())) != 0) {
        loader_error("init_module: %m");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- load map

void write_load_map(ModuleImage *image, FILE *out) {
    fprintf(out, "Sections:       Size      %-*s  Align\n", 8, "Address");
    for (ModuleSection *s = image->load_order; s; s = s->load_next) {
        // Finds the exponent of the alignment: 16 gives 4, while 0 and 1 both give 0. The bound of
        // 31 keeps the shift within 32 bits.
        int power = 0;
        while (power < 31 && (1u << power) < s->header.sh_addralign)
            power++;
        fprintf(out, "%-16s%08lx  %0*lx  2**%d\n", s->name.c_str(),
                static_cast<unsigned long>(s->header.sh_size), 8,
                static_cast<unsigned long>(s->header.sh_addr), power);
    }
    fprintf(out, "\nSymbols:\n");
    std::vector<ModuleSymbol *> symbols;
    image_each_symbol(image, [&](ModuleSymbol *s) {
        if (symbol_defined_by_module(image, s))
            symbols.push_back(s);
    });
    // Sorted by final address; symbols at the same address keep the order of the walk.
    std::stable_sort(symbols.begin(), symbols.end(), [image](ModuleSymbol *a, ModuleSymbol *b) {
        return symbol_final_value(image, a) < symbol_final_value(image, b);
    });
    for (ModuleSymbol *s : symbols) {
        char letter;
        // The special indexes have to be dealt with before sections is indexed. The letters follow
        // nm: capital for global, small for local.
        if (s->secidx == SHN_ABS)
            letter = 'A';
        else if (s->secidx == SHN_UNDEF)
            letter = 'U';
        else if (s->secidx >= image->sections.size())
            letter = '?';
        else {
            const Elf32_Shdr &h = image->sections[s->secidx]->header;
            if (!(h.sh_flags & SHF_ALLOC))
                letter = '?';
            else if (h.sh_type == SHT_NOBITS)
                letter = 'B';
            else if (h.sh_flags & SHF_EXECINSTR)
                letter = 'T';
            else if (h.sh_flags & SHF_WRITE)
                letter = 'D';
            else
                letter = 'R';
        }
        if (ELF32_ST_BIND(s->info) == STB_LOCAL)
            letter = static_cast<char>(tolower(letter));
        fprintf(out, "%0*lx %c %s\n", 8,
                static_cast<unsigned long>(symbol_final_value(image, s)), letter,
                s->name.c_str());
    }
}

// --------------------------------------------------------------- offline

bool image_link_offline(ModuleImage *image, uint32_t base) {
    // Runs the whole link without handing anything to a kernel; the finished image is dropped and
    // only success counts. The order matters: commons are placed before layout, the special names
    // hidden before exports are gathered, and all sections made before image_size assigns
    // addresses.
    if (!image_check_undefined(image))
        return false;
    create_got(image);
    hide_special_symbols(image);
    // With no kernel modules listed there is nothing to refer to, so only the export table is of
    // interest here.
    KernelLists none;
    build_export_table(image, &none, true);
    uint64_t size = image_size(image);
    if (size > MODULE_SIZE_LIMIT)
        return false;
    if (!image_relocate(image, base))
        return false;
    // The size was checked against the limit above, so this allocation is bounded.
    std::vector<uint8_t> buffer(size);
    image_copy_out(image, buffer.data());
    return true;
}
