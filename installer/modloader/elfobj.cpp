// Reading an ELF i386 relocatable object into a ModuleImage, and the image's
// symbol hash table with its binding rules. The object is outside input:
// every offset, size, index and name it gives is checked before it is
// followed, and a malformed object ends with a message, never a stray access.
#include "loader.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

ModuleSymbol *findSymbol(ModuleImage *image, std::string_view name, std::string_view key,
                         uint32_t hash);
ModuleSymbol *addSymbol(ModuleImage *image, std::string_view name, uint32_t hash,
                        uint32_t bucket, ModuleSymbol *found, unsigned char info, uint32_t secidx,
                        uint32_t value, uint32_t size);

const uint32_t EM_486_OLD = 6;  // early i486 objects
const size_t FILE_LIMIT = 256u << 20;

bool isPowerOfTwo(uint64_t v) { return v && (v & (v - 1)) == 0; }

unsigned loadOrderKey(const ModuleSection *section) {
    const Elf32_Shdr &h = section->header;
    unsigned key = 16;
    if (!(h.sh_flags & SHF_WRITE))
        key += 8;
    if (h.sh_flags & SHF_EXECINSTR)
        key += 4;
    if (h.sh_type != SHT_NOBITS)
        key += 2;
    return key;
}

// Code, then read-only data, then data, then uninitialised data; equal keys
// keep their order. Nothing goes before the module handle at the head.
void insertInLoadOrder(ModuleImage *image, ModuleSection *section) {
    unsigned key = loadOrderKey(section);
    ModuleSection **at = &image->load_order;
    while (*at && ((*at)->pinned || loadOrderKey(*at) >= key))
        at = &(*at)->load_next;
    section->load_next = *at;
    *at = section;
}

unsigned long hashBytes(const char *name, size_t length) {
    uint32_t h = 0;
    for (size_t i = 0; i < length; i++) {
        h = (h << 4) + static_cast<unsigned char>(name[i]);
        uint32_t g = h & 0xf0000000u;
        if (g)
            h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

uint32_t bucketOf(const ModuleImage *image, const char *name) {
    return static_cast<uint32_t>(image->hash(name) % HASH_BUCKETS);
}

// The index's key for names: drawn when the process starts, so that names
// computed to share one hash (and make every lookup a long search) cannot
// be made ahead of a run.
struct IndexKey {
    uint64_t k0, k1;
};

const IndexKey &indexKey() {
    static const IndexKey key = [] {
        IndexKey k{};
        if (getrandom(&k, sizeof k, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof k)) {
            // No entropy yet: the clock, the process and where it lies.
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            k.k0 = (uint64_t(now.tv_sec) << 32 ^ uint64_t(now.tv_nsec)) * 0x9e3779b97f4a7c15ull;
            k.k1 = (uint64_t(getpid()) ^ reinterpret_cast<uintptr_t>(&k)) * 0xff51afd7ed558ccdull;
        }
        return k;
    }();
    return key;
}

inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

inline void sipRound(uint64_t &v0, uint64_t &v1, uint64_t &v2, uint64_t &v3) {
    v0 += v1;
    v1 = rotl(v1, 13) ^ v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16) ^ v2;
    v0 += v3;
    v3 = rotl(v3, 21) ^ v0;
    v2 += v1;
    v1 = rotl(v1, 17) ^ v2;
    v2 = rotl(v2, 32);
}

// The index's hash of a lookup key: SipHash-1-3 under the process's key,
// eight bytes a round.
uint32_t keyHash(std::string_view key) {
    const IndexKey &k = indexKey();
    uint64_t v0 = 0x736f6d6570736575ull ^ k.k0, v1 = 0x646f72616e646f6dull ^ k.k1;
    uint64_t v2 = 0x6c7967656e657261ull ^ k.k0, v3 = 0x7465646279746573ull ^ k.k1;
    size_t i = 0;
    for (; i + 8 <= key.size(); i += 8) {
        uint64_t word;
        memcpy(&word, key.data() + i, 8);
        v3 ^= word;
        sipRound(v0, v1, v2, v3);
        v0 ^= word;
    }
    uint64_t last = uint64_t(key.size()) << 56;
    if (i < key.size()) {
        uint64_t tail = 0;
        memcpy(&tail, key.data() + i, key.size() - i);
        last |= tail;
    }
    v3 ^= last;
    sipRound(v0, v1, v2, v3);
    v0 ^= last;
    v2 ^= 0xff;
    sipRound(v0, v1, v2, v3);
    sipRound(v0, v1, v2, v3);
    sipRound(v0, v1, v2, v3);
    uint64_t h = v0 ^ v1 ^ v2 ^ v3;
    return static_cast<uint32_t>(h ^ (h >> 32));
}

// A name's bucket: the ELF hash either name routine takes of it is that of
// its key.
uint32_t bucketOf(const ModuleImage *image, std::string_view name, std::string_view key) {
    if (image->hash == elf_name_hash || image->hash == hash_ignoring_version)
        return static_cast<uint32_t>(hashBytes(key.data(), key.size()) % HASH_BUCKETS);
    return bucketOf(image, std::string(name).c_str());
}

// ------------------------------------------------------------ lookup index

// "printk_R1b7d4074" ends in a version suffix: "_R" and 8 more characters.
bool hasVersionSuffix(std::string_view name) {
    return name.size() > 10 && name[name.size() - 10] == '_' && name[name.size() - 9] == 'R';
}

// The part of a name the hash routine reads: its lookup key.
std::string_view keyOf(const ModuleImage *image, std::string_view name) {
    return image->versionless_keys && hasVersionSuffix(name) ? name.substr(0, name.size() - 10)
                                                             : name;
}

ModuleSymbol *symbolAt(ModuleImage *image, uint32_t ordinal) {
    return image->symbol_store.at(ordinal);
}

// Where a hash's probing starts: its product with 2^64 / phi, top bits.
size_t homeGroup(const SymbolIndex &index, uint32_t hash) {
    return static_cast<size_t>((uint64_t(hash) * 0x9e3779b97f4a7c15ull) >> index.shift);
}

// Bit i set for each slot i of a group that holds `value` in `words`.
unsigned equalWords(const uint32_t *words, uint32_t value) {
#ifdef __SSE2__
    __m128i v = _mm_set1_epi32(static_cast<int>(value));
    __m128i low = _mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i *>(words)), v);
    __m128i high =
        _mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i *>(words + 4)), v);
    return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(low)) |
                                 _mm_movemask_ps(_mm_castsi128_ps(high)) << 4);
#else
    unsigned bits = 0;
    for (unsigned i = 0; i < SymbolIndex::GROUP; i++)
        bits |= unsigned(words[i] == value) << i;
    return bits;
#endif
}

unsigned freeSlots(const SymbolIndex::Group &group) { return equalWords(group.first, 0); }

// Room for `more` keys with at most three slots in four full.
void reserveSlots(SymbolIndex &index, size_t more) {
    const size_t G = SymbolIndex::GROUP;
    size_t size = index.groups.empty() ? 8 : index.groups.size();
    unsigned shift = index.groups.empty() ? 61 : index.shift;
    while (4 * (index.used + more) > 3 * G * size) {
        size *= 2;
        shift--;
    }
    if (size == index.groups.size())
        return;
    std::vector<SymbolIndex::Group> old(size);
    old.swap(index.groups);
    index.shift = shift;
    size_t mask = size - 1;
    for (const SymbolIndex::Group &group : old) {
        for (unsigned taken = ~freeSlots(group) & ((1u << G) - 1); taken; taken &= taken - 1) {
            unsigned i = static_cast<unsigned>(__builtin_ctz(taken));
            size_t at = homeGroup(index, group.hash[i]);  // the keys differ: the first free slot
            unsigned free;
            while (!(free = freeSlots(index.groups[at])))
                at = (at + 1) & mask;
            unsigned slot = static_cast<unsigned>(__builtin_ctz(free));
            index.groups[at].hash[slot] = group.hash[i];
            index.groups[at].first[slot] = group.first[i];
        }
    }
}

// The slot of a key in `index`, which is keyed by whole names or by lookup
// keys: the one holding its symbol, or the free one where it would go. Each
// group visited and each name compared counts as the image's lookup work.
SymbolIndex::Slot slotOf(ModuleImage *image, SymbolIndex &index, std::string_view key,
                         uint32_t hash) {
    bool whole = &index == &image->whole_names;
    size_t mask = index.groups.size() - 1;
    for (size_t at = homeGroup(index, hash);; at = (at + 1) & mask) {
        image->lookup_work++;
        SymbolIndex::Group &group = index.groups[at];
        for (unsigned same = equalWords(group.hash, hash); same; same &= same - 1) {
            unsigned i = static_cast<unsigned>(__builtin_ctz(same));
            if (!group.first[i])
                continue;
            image->lookup_work++;
            std::string_view held = symbolAt(image, group.first[i] - 1)->name;
            if ((whole ? held : keyOf(image, held)) == key)
                return {&group, i};
        }
        if (unsigned free = freeSlots(group))
            return {&group, static_cast<unsigned>(__builtin_ctz(free))};
    }
}

// Makes a symbol the newest of its key (it is: symbols come in sequence).
void indexAt(ModuleImage *image, SymbolIndex &index, ModuleSymbol *symbol, std::string_view key,
             uint32_t hash) {
    reserveSlots(index, 1);
    SymbolIndex::Slot slot = slotOf(image, index, key, hash);
    if (!slot.first()) {
        slot.hash() = hash;
        index.used++;
    }
    slot.first() = symbol->ordinal + 1;
}

// Indexes a new symbol by its key, and while keys drop version suffixes by
// its whole name too once that index is kept. `hash` is its key's.
void indexSymbol(ModuleImage *image, ModuleSymbol *symbol, std::string_view key, uint32_t hash) {
    indexAt(image, image->index, symbol, key, hash);
    if (!image->versionless_keys)
        return;
    if (hasVersionSuffix(key))
        image->suffixed_keys++;
    if (image->whole_names_kept)
        indexAt(image, image->whole_names, symbol, symbol->name,
                key.size() == symbol->name.size() ? hash : keyHash(symbol->name));
}

// The index of whole names, made when a lookup first needs it: only when
// names of one key meet.
SymbolIndex &wholeNames(ModuleImage *image) {
    if (!image->whole_names_kept) {
        image->whole_names_kept = true;
        reserveSlots(image->whole_names, image->symbols.size());
        for (ModuleSymbol *s : image->symbols)
            indexAt(image, image->whole_names, s, s->name, keyHash(s->name));
    }
    return image->whole_names;
}

// The newest symbol of a key (or of a whole name) in `index`, or none.
ModuleSymbol *newestOf(ModuleImage *image, SymbolIndex &index, std::string_view key,
                       uint32_t hash) {
    if (index.groups.empty())
        return nullptr;
    uint32_t first = slotOf(image, index, key, hash).first();
    return first ? symbolAt(image, first - 1) : nullptr;
}

// A zero-terminated string at `offset` of a string table, or none.
const char *tableString(const ModuleSection *table, uint32_t offset) {
    if (!table || !table->has_contents || offset >= table->contents.size())
        return offset == 0 ? "" : nullptr;
    const char *start = reinterpret_cast<const char *>(table->contents.data()) + offset;
    if (!memchr(start, '\0', table->contents.size() - offset))
        return nullptr;
    return start;
}

// The whole entries of a symbol table or relocation section.
template <typename Entry> size_t entryCount(const ModuleSection *section) {
    return section->has_contents ? section->contents.size() / sizeof(Entry) : 0;
}

bool readSymbols(ModuleImage *image, ModuleSection *symtab) {
    const Elf32_Shdr &h = symtab->header;
    if (h.sh_entsize != sizeof(Elf32_Sym)) {
        loader_error("symbol size mismatch: %lu != %lu", static_cast<unsigned long>(h.sh_entsize),
                     static_cast<unsigned long>(sizeof(Elf32_Sym)));
        return false;
    }
    if (h.sh_size % sizeof(Elf32_Sym)) {
        loader_error("symbol table %s: size %lu is not a whole number of entries",
                     symtab->name.c_str(), static_cast<unsigned long>(h.sh_size));
        return false;
    }
    if (h.sh_link == 0 || h.sh_link >= image->sections.size() ||
        image->sections[h.sh_link]->header.sh_type != SHT_STRTAB) {
        loader_error("symbol table %s: string table index %lu out of range", symtab->name.c_str(),
                     static_cast<unsigned long>(h.sh_link));
        return false;
    }
    const ModuleSection *strings = image->sections[h.sh_link].get();
    size_t count = entryCount<Elf32_Sym>(symtab);
    image_reserve_symbols(image, count);
    symtab->table_symbols.assign(count, TableSymbol{});
    symtab->named_current = true;
    // The key hashes of the names some entries ahead, their index slots
    // fetched meanwhile: the slots lie anywhere in the index.
    const size_t ahead = 16;
    struct Ahead {
        const char *name = nullptr;
        uint32_t hash = 0;
    } hashes[ahead];
    auto lookAhead = [&](size_t j) {
        Elf32_Sym sym;
        memcpy(&sym, &symtab->contents[j * sizeof sym], sizeof sym);
        const char *name = tableString(strings, sym.st_name);
        Ahead &a = hashes[j % ahead];
        a.name = name && *name ? name : nullptr;
        if (a.name) {
            a.hash = keyHash(keyOf(image, a.name));
            __builtin_prefetch(&image->index.groups[homeGroup(image->index, a.hash)]);
        }
    };
    for (size_t j = 1; j < count && j < 1 + ahead; j++)
        lookAhead(j);
    for (size_t i = 1; i < count; i++) {
        Ahead known = hashes[i % ahead];
        if (i + ahead < count)
            lookAhead(i + ahead);
        Elf32_Sym sym;
        memcpy(&sym, &symtab->contents[i * sizeof sym], sizeof sym);
        const char *name = tableString(strings, sym.st_name);
        if (!name) {
            loader_error("symbol %lu of %s: name offset %lu out of range",
                         static_cast<unsigned long>(i), symtab->name.c_str(),
                         static_cast<unsigned long>(sym.st_name));
            return false;
        }
        bool special = sym.st_shndx == SHN_UNDEF || sym.st_shndx == SHN_ABS ||
                       sym.st_shndx == SHN_COMMON;
        if (!special && sym.st_shndx >= image->sections.size()) {
            loader_error("symbol %s: section index %lu out of range",
                         *name ? name : std::to_string(i).c_str(),
                         static_cast<unsigned long>(sym.st_shndx));
            return false;
        }
        if (!*name && sym.st_shndx != SHN_UNDEF && sym.st_shndx < image->sections.size())
            name = image->sections[sym.st_shndx]->name.c_str();
        TableSymbol &entry = symtab->table_symbols[i];
        entry.value = sym.st_value;
        entry.shndx = sym.st_shndx;
        entry.info = sym.st_info;
        // One source file's static must not take the name of another file's
        // global (nor of the kernel symbol another file uses): the global
        // owns the name, the static keeps only its own relocations.
        std::string_view key = keyOf(image, name);
        uint32_t hash = known.name == name ? known.hash : keyHash(key);
        ModuleSymbol *existing = findSymbol(image, name, key, hash);
        if (existing) {
            bool newLocal = ELF32_ST_BIND(sym.st_info) == STB_LOCAL;
            bool oldLocal = ELF32_ST_BIND(existing->info) == STB_LOCAL;
            entry.named = existing;
            if (oldLocal && !newLocal) {
                existing->info = sym.st_info;
                existing->secidx = sym.st_shndx;
                existing->value = sym.st_value;
                existing->size = sym.st_size;
                continue;
            }
            if (newLocal && !oldLocal)
                continue;
        }
        uint32_t bucket = existing ? 0 : bucketOf(image, name, key);
        entry.named = addSymbol(image, name, hash, bucket, existing, sym.st_info, sym.st_shndx,
                                sym.st_value, sym.st_size);
    }
    return true;
}

bool checkRelocations(ModuleImage *image, ModuleSection *rel) {
    const Elf32_Shdr &h = rel->header;
    if (h.sh_entsize != sizeof(Elf32_Rel)) {
        loader_error("relocation entry size mismatch: %lu != %lu",
                     static_cast<unsigned long>(h.sh_entsize),
                     static_cast<unsigned long>(sizeof(Elf32_Rel)));
        return false;
    }
    if (h.sh_size % sizeof(Elf32_Rel)) {
        loader_error("relocation section %s: size %lu is not a whole number of entries",
                     rel->name.c_str(), static_cast<unsigned long>(h.sh_size));
        return false;
    }
    if (h.sh_link == 0 || h.sh_link >= image->sections.size() ||
        image->sections[h.sh_link]->header.sh_type != SHT_SYMTAB) {
        loader_error("relocation section %s: symbol table index %lu out of range",
                     rel->name.c_str(), static_cast<unsigned long>(h.sh_link));
        return false;
    }
    if (h.sh_info == 0 || h.sh_info >= image->sections.size()) {
        loader_error("relocation section %s: target section index %lu out of range",
                     rel->name.c_str(), static_cast<unsigned long>(h.sh_info));
        return false;
    }
    const ModuleSection *symtab = image->sections[h.sh_link].get();
    const ModuleSection *target = image->sections[h.sh_info].get();
    size_t count = entryCount<Elf32_Rel>(rel);
    rel->relocations.resize(count);
    if (count)
        memcpy(rel->relocations.data(), rel->contents.data(), count * sizeof(Elf32_Rel));
    for (size_t i = 0; i < count; i++) {
        const Elf32_Rel &r = rel->relocations[i];
        if (ELF32_R_SYM(r.r_info) >= entryCount<Elf32_Sym>(symtab)) {
            loader_error("relocation %lu of %s: symbol index %lu out of range",
                         static_cast<unsigned long>(i), rel->name.c_str(),
                         static_cast<unsigned long>(ELF32_R_SYM(r.r_info)));
            return false;
        }
        if (ELF32_R_TYPE(r.r_info) == R_386_NONE)
            continue;
        // A section of some size whose bytes are never read (a note, an
        // uninitialised or a processor-specific section) has nothing to
        // patch: say so rather than blame the offset.
        if (!target->has_contents && target->header.sh_size != 0) {
            uint32_t type = target->header.sh_type;
            if (type == SHT_NOTE || type == SHT_NOBITS)
                loader_error("relocation %lu of %s: %s section %s has no contents to relocate",
                             static_cast<unsigned long>(i), rel->name.c_str(),
                             type == SHT_NOTE ? "note" : "uninitialised", target->name.c_str());
            else
                loader_error("relocation %lu of %s: section %s of type 0x%lx has no contents to "
                             "relocate",
                             static_cast<unsigned long>(i), rel->name.c_str(),
                             target->name.c_str(), static_cast<unsigned long>(type));
            return false;
        }
        if (!target->has_contents || r.r_offset > target->contents.size() ||
            target->contents.size() - r.r_offset < 4) {
            loader_error("relocation %lu of %s: offset 0x%lx outside section %s",
                         static_cast<unsigned long>(i), rel->name.c_str(),
                         static_cast<unsigned long>(r.r_offset), target->name.c_str());
            return false;
        }
    }
    return true;
}

// The sections of the object the loader reads or hands on by their names:
// its declarations, its own export table and its exception table. Each may
// come once (which of two would count is anybody's guess), and a table the
// kernel walks must be loaded, with whole entries. The sections the loader
// makes for itself it keeps by reference, so the object's own of those
// names are plain data.
bool findOwnTables(ModuleImage *image, ModuleSection **modinfo) {
    struct Table {
        const char *name;
        ModuleSection **found;
        bool kernelReads;  // 8-byte entries the kernel walks in the image
    };
    const Table tables[] = {{".modinfo", modinfo, false},
                            {"__ksymtab", &image->export_table, true},
                            {"__ex_table", &image->exception_table, true}};
    for (const Table &table : tables) {
        for (auto &section : image->sections) {
            if (section->name != table.name)
                continue;
            if (*table.found) {
                loader_error("section %s appears more than once", table.name);
                return false;
            }
            *table.found = section.get();
        }
        ModuleSection *section = *table.found;
        if (!section || !table.kernelReads)
            continue;
        if (!(section->header.sh_flags & SHF_ALLOC) || section->header.sh_type != SHT_PROGBITS) {
            loader_error("section %s: not a loaded section with contents", table.name);
            return false;
        }
        if (section->header.sh_size % 8) {
            loader_error("section %s: size %lu is not a whole number of entries", table.name,
                         static_cast<unsigned long>(section->header.sh_size));
            return false;
        }
    }
    return true;
}

}  // namespace

ModuleImage::ModuleImage() : compare(compare_exact), hash(elf_name_hash) {}

ModuleSymbol *SymbolStore::add(std::string_view name) {
    if (count_ % BLOCK == 0)
        blocks_.emplace_back(static_cast<unsigned char *>(::operator new[](
            BLOCK * sizeof(ModuleSymbol), std::align_val_t(alignof(ModuleSymbol)))));
    ModuleSymbol *s = new (at(static_cast<uint32_t>(count_))) ModuleSymbol;
    s->ordinal = static_cast<uint32_t>(count_++);
    if (name.size() < SymbolName::INLINE) {
        memcpy(s->name.bytes_, name.data(), name.size());
    } else {
        const char *pooled = keep(name);
        memcpy(s->name.bytes_, &pooled, sizeof pooled);
    }
    if (name.size() < SymbolName::LONG) {
        s->name.size_ = static_cast<uint16_t>(name.size());
    } else {
        uint64_t size = name.size();
        memcpy(s->name.bytes_ + 8, &size, sizeof size);
        s->name.size_ = SymbolName::LONG;
    }
    return s;
}

// A lasting, zero-terminated copy of a long name. What a new chunk leaves
// unused of the last is less than the name, so the pool stays within twice
// the names it holds.
const char *SymbolStore::keep(std::string_view name) {
    size_t need = name.size() + 1;
    if (need > pool_left_) {
        size_t chunk = std::max(need, POOL_CHUNK);
        pool_.emplace_back(new char[chunk]);
        pool_left_ = chunk;
        pool_end_ = pool_.back().get() + chunk;
    }
    char *to = pool_end_ - pool_left_;
    pool_left_ -= need;
    memcpy(to, name.data(), name.size());
    to[name.size()] = '\0';
    return to;
}

unsigned long elf_name_hash(const char *name) { return hashBytes(name, strlen(name)); }

int compare_exact(const char *a, const char *b) { return strcmp(a, b); }

// "printk" matches "printk_R1b7d4074": a name exactly 10 characters longer
// that carries "_R" right after the shorter one.
int compare_ignoring_version(const char *a, const char *b) {
    size_t la = strlen(a), lb = strlen(b);
    if (la == lb + 10 && a[lb] == '_' && a[lb + 1] == 'R')
        return strncmp(a, b, lb);
    if (lb == la + 10 && b[la] == '_' && b[la + 1] == 'R')
        return strncmp(a, b, la);
    return strcmp(a, b);
}

unsigned long hash_ignoring_version(const char *name) {
    size_t length = strlen(name);
    if (length > 10 && name[length - 10] == '_' && name[length - 9] == 'R')
        length -= 10;
    return hashBytes(name, length);
}

const std::vector<ModuleSymbol *> &image_hash_order(ModuleImage *image) {
    std::vector<ModuleSymbol *> &order = image->hash_order;
    if (order.size() == image->symbols.size())
        return order;
    // By bucket, and within a bucket from the highest sequence number down.
    size_t start[HASH_BUCKETS + 1] = {};
    for (const ModuleSymbol *s : image->symbols)
        start[s->bucket + 1]++;
    for (int b = 0; b < HASH_BUCKETS; b++)
        start[b + 1] += start[b];
    order.resize(image->symbols.size());
    for (auto it = image->symbols.rbegin(); it != image->symbols.rend(); ++it)
        order[start[(*it)->bucket]++] = *it;
    return order;
}

void image_set_name_routines(ModuleImage *image, NameCompare compare, NameHash hash) {
    // Each new chain keeps its symbols in the order they stood in before:
    // that order, from the last, gives the sequence numbers.
    std::vector<ModuleSymbol *> before = image_hash_order(image);
    bool wasWhole = !image->versionless_keys;
    image->compare = compare;
    image->hash = hash;
    image->versionless_keys = hash == hash_ignoring_version;
    image->symbols.assign(before.rbegin(), before.rend());
    image->hash_order.clear();
    // Another compare routine may give a name another symbol.
    for (auto &section : image->sections)
        section->named_current = false;
    // Keyed by whole names, where each name has one symbol, the index so
    // far is already the index of whole names.
    image->whole_names = SymbolIndex();
    image->whole_names_kept = image->versionless_keys && wasWhole && !image->symbols.empty();
    if (image->whole_names_kept)
        image->whole_names = std::move(image->index);
    image->index = SymbolIndex();
    image->suffixed_keys = 0;
    reserveSlots(image->index, image->symbols.size());
    for (size_t i = 0; i < image->symbols.size(); i++) {
        ModuleSymbol *s = image->symbols[i];
        std::string_view key = keyOf(image, s->name);
        s->seq = static_cast<uint32_t>(i);
        s->bucket = static_cast<uint16_t>(bucketOf(image, s->name, key));
        indexAt(image, image->index, s, key, keyHash(key));
        if (image->versionless_keys && hasVersionSuffix(key))
            image->suffixed_keys++;
    }
}

namespace {

// image_find_symbol for a name whose key and its hash are known: a few
// probes of the index whatever the names, never a walk along a list.
ModuleSymbol *findSymbol(ModuleImage *image, std::string_view name, std::string_view key,
                         uint32_t hash) {
    // Exactly, or "printk" ignoring versions: every name of the key matches
    // (itself, and any "printk_R<8 more>").
    if (key.size() == name.size())
        return newestOf(image, image->index, name, hash);
    // "printk_R1b7d4074" matches itself and "printk" (its key), and names
    // with a suffix more (keyed by it) when there are any. Only this name's
    // bucket is searched, and the first in its chain (the newest) wins.
    uint32_t bucket = bucketOf(image, name, key);
    ModuleSymbol *found = nullptr;
    auto consider = [&](ModuleSymbol *s) {
        if (s && s->bucket == bucket && (!found || s->seq > found->seq))
            found = s;
    };
    // Mostly the newest of the key is one of the two, or there is none;
    // otherwise the two are looked up by their whole names. (A key with a
    // suffix of its own is not "printk"'s: its bare name has another key.)
    bool keySuffixed = hasVersionSuffix(key);
    ModuleSymbol *newest = keySuffixed ? nullptr : newestOf(image, image->index, key, hash);
    if (newest && (newest->name == name || newest->name == key)) {
        found = newest;
    } else if (newest || keySuffixed) {
        consider(newestOf(image, wholeNames(image), name, keyHash(name)));
        consider(newestOf(image, wholeNames(image), key, hash));
    }
    if (image->suffixed_keys)
        consider(newestOf(image, image->index, name, keyHash(name)));
    return found;
}

}  // namespace

ModuleSymbol *image_find_symbol(ModuleImage *image, std::string_view name) {
    std::string_view key = keyOf(image, name);
    return findSymbol(image, name, key, keyHash(key));
}

void image_reserve_symbols(ModuleImage *image, size_t count) {
    reserveSlots(image->index, count);
    image->symbols.reserve(image->symbols.size() + count);
}

ModuleSymbol *image_add_symbol(ModuleImage *image, std::string_view name, unsigned char info,
                               uint32_t secidx, uint32_t value, uint32_t size) {
    std::string_view key = keyOf(image, name);
    uint32_t hash = keyHash(key);
    // The slot's line comes in while the name's bucket is worked out.
    if (!image->index.groups.empty())
        __builtin_prefetch(&image->index.groups[homeGroup(image->index, hash)]);
    uint32_t bucket = bucketOf(image, name, key);
    return addSymbol(image, name, hash, bucket, findSymbol(image, name, key, hash), info, secidx,
                     value, size);
}

namespace {

// image_add_symbol once the name's key hash, its bucket (for a new symbol)
// and the symbol found by it are known.
ModuleSymbol *addSymbol(ModuleImage *image, std::string_view name, uint32_t hash,
                        uint32_t bucket, ModuleSymbol *s, unsigned char info, uint32_t secidx,
                        uint32_t value, uint32_t size) {
    if (s) {
        unsigned newBind = ELF32_ST_BIND(info), oldBind = ELF32_ST_BIND(s->info);
        unsigned newType = ELF32_ST_TYPE(info), oldType = ELF32_ST_TYPE(s->info);
        bool replace;
        if (secidx == SHN_UNDEF)
            replace = false;
        else if (s->secidx == SHN_UNDEF)
            replace = true;
        else if (newBind == STB_LOCAL)
            replace = true;
        else if (oldBind == STB_LOCAL)
            replace = false;
        else if (newBind == STB_WEAK)
            replace = false;
        else if (oldBind == STB_WEAK)
            replace = true;
        else if (secidx == SHN_COMMON && (oldType == STT_NOTYPE || oldType == STT_OBJECT))
            replace = false;
        else if (s->secidx == SHN_COMMON && (newType == STT_NOTYPE || newType == STT_OBJECT))
            replace = true;
        else {
            if (secidx <= 0xffff)
                loader_error("%s multiply defined", std::string(name).c_str());
            return s;
        }
        if (replace) {
            s->info = info;
            s->secidx = secidx;
            s->value = value;
            s->size = size;
        }
        return s;
    }
    s = image->symbol_store.add(name);
    s->info = info;
    s->secidx = secidx;
    s->value = value;
    s->size = size;
    s->bucket = static_cast<uint16_t>(bucket);
    s->seq = static_cast<uint32_t>(image->symbols.size());
    image->symbols.push_back(s);
    image->hash_order.clear();
    indexSymbol(image, s, keyOf(image, s->name), hash);
    return s;
}

}  // namespace

static ModuleSection *newSection(ModuleImage *image, const std::string &name, uint32_t alignment,
                                 uint32_t size, uint32_t flags, uint32_t type) {
    image->sections.push_back(std::make_unique<ModuleSection>());
    ModuleSection *section = image->sections.back().get();
    section->name = name;
    section->index = static_cast<unsigned>(image->sections.size() - 1);
    section->header.sh_type = type;
    section->header.sh_flags = flags | SHF_ALLOC;
    section->header.sh_addralign = alignment;
    section->header.sh_size = size;
    if (type != SHT_NOBITS) {
        section->contents.assign(size, 0);
        section->has_contents = true;
    }
    return section;
}

ModuleSection *image_new_section(ModuleImage *image, const std::string &name, uint32_t alignment,
                                 uint32_t size, uint32_t flags, uint32_t type) {
    ModuleSection *section = newSection(image, name, alignment, size, flags, type);
    insertInLoadOrder(image, section);
    return section;
}

ModuleSection *image_new_section_at_head(ModuleImage *image, const std::string &name,
                                         uint32_t alignment, uint32_t size) {
    ModuleSection *section = newSection(image, name, alignment, size, SHF_WRITE, SHT_PROGBITS);
    section->pinned = true;
    section->load_next = image->load_order;
    image->load_order = section;
    return section;
}

ModuleSection *image_find_section(ModuleImage *image, const char *name) {
    for (auto &section : image->sections)
        if (section->name == name)
            return section.get();
    return nullptr;
}

const char *modinfo_lookup(ModuleImage *image, const char *key) {
    // Read as the object gave it: a parameter may lie in the section itself.
    if (image->modinfo.empty())
        return nullptr;
    const char *p = image->modinfo.data();
    const char *end = p + image->modinfo.size();
    size_t keyLength = strlen(key);
    for (; p < end; p += strlen(p) + 1) {
        if (strncmp(p, key, keyLength) != 0)
            continue;
        if (p[keyLength] == '=')
            return p + keyLength + 1;
        if (p[keyLength] == '\0')
            return p + keyLength;
    }
    return nullptr;
}

uint32_t symbol_final_value(ModuleImage *image, const ModuleSymbol *symbol) {
    if (symbol->secidx < SHN_LORESERVE && symbol->secidx < image->sections.size())
        return symbol->value + image->sections[symbol->secidx]->header.sh_addr;
    return symbol->value;
}

bool symbol_defined_by_module(ModuleImage *image, const ModuleSymbol *symbol) {
    if (symbol->secidx == SHN_UNDEF || symbol->secidx > 0xffff)
        return false;
    if (symbol->secidx >= SHN_LORESERVE)
        return true;
    return symbol->secidx < image->sections.size() &&
           (image->sections[symbol->secidx]->header.sh_flags & SHF_ALLOC);
}

ModuleSection *image_string_table(ModuleImage *image) {
    if (image->string_table)
        return image->string_table;
    for (auto &section : image->sections)
        if (section->name == ".kstrtab" && (section->header.sh_flags & SHF_ALLOC) &&
            section->header.sh_type == SHT_PROGBITS)
            return image->string_table = section.get();
    return nullptr;
}

namespace {

ModuleSection *stringTable(ModuleImage *image) {
    ModuleSection *strings = image_string_table(image);
    return strings ? strings : image_new_section(image, ".kstrtab", 1, 0, 0);
}

}  // namespace

void image_reserve_strings(ModuleImage *image, size_t bytes) {
    ModuleSection *strings = stringTable(image);
    strings->contents.reserve(strings->contents.size() + bytes);
}

void image_add_string_patch(ModuleImage *image, unsigned secidx, uint32_t offset,
                            std::string_view text) {
    ModuleSection *strings = stringTable(image);
    uint32_t at = static_cast<uint32_t>(strings->contents.size());
    strings->contents.insert(strings->contents.end(), text.begin(), text.end());
    strings->contents.push_back(0);
    strings->has_contents = true;
    strings->header.sh_size = static_cast<uint32_t>(strings->contents.size());
    image->string_patches.push_back({secidx, offset, at});
}

void image_add_symbol_patch(ModuleImage *image, unsigned secidx, uint32_t offset,
                            ModuleSymbol *symbol) {
    image->symbol_patches.push_back({secidx, offset, symbol});
}

std::unique_ptr<ModuleImage> image_read_buffer(const uint8_t *data, size_t size) {
    auto image = std::make_unique<ModuleImage>();

    // 1. The header.
    if (size > 0 && memcmp(data, ELFMAG, size < SELFMAG ? size : SELFMAG) != 0) {
        loader_error("not an ELF file");
        return nullptr;
    }
    if (size < sizeof(Elf32_Ehdr)) {
        loader_error("error reading ELF header: unexpected end of file");
        return nullptr;
    }
    Elf32_Ehdr &eh = image->header;
    memcpy(&eh, data, sizeof eh);
    if (eh.e_ident[EI_CLASS] != ELFCLASS32 || eh.e_ident[EI_DATA] != ELFDATA2LSB ||
        eh.e_ident[EI_VERSION] != EV_CURRENT ||
        (eh.e_machine != EM_386 && eh.e_machine != EM_486_OLD)) {
        loader_error("ELF file not for this architecture");
        return nullptr;
    }
    if (eh.e_type != ET_REL) {
        loader_error("ELF file not a relocatable object");
        return nullptr;
    }
    if (eh.e_shentsize != sizeof(Elf32_Shdr)) {
        loader_error("section header size mismatch: %lu != %lu",
                     static_cast<unsigned long>(eh.e_shentsize),
                     static_cast<unsigned long>(sizeof(Elf32_Shdr)));
        return nullptr;
    }

    // 2. Section headers.
    size_t count = eh.e_shnum;
    if (count && (eh.e_shoff > size || (size - eh.e_shoff) / sizeof(Elf32_Shdr) < count)) {
        loader_error("error reading ELF section headers: unexpected end of file");
        return nullptr;
    }
    for (size_t i = 0; i < count; i++) {
        image->sections.push_back(std::make_unique<ModuleSection>());
        ModuleSection *section = image->sections.back().get();
        memcpy(&section->header, data + eh.e_shoff + i * sizeof(Elf32_Shdr),
               sizeof(Elf32_Shdr));
        section->index = static_cast<unsigned>(i);
    }

    // 3. Contents by type.
    uint64_t allocated = 0;
    for (auto &section : image->sections) {
        Elf32_Shdr &h = section->header;
        switch (h.sh_type) {
        case SHT_PROGBITS:
        case SHT_SYMTAB:
        case SHT_STRTAB:
        case SHT_REL:
            if (h.sh_size == 0)
                break;
            if (h.sh_offset > size || size - h.sh_offset < h.sh_size) {
                loader_error("error reading ELF section data: unexpected end of file");
                return nullptr;
            }
            section->contents.assign(data + h.sh_offset, data + h.sh_offset + h.sh_size);
            section->has_contents = true;
            break;
        case SHT_NULL:
        case SHT_NOTE:
        case SHT_NOBITS:
        // A section group (position-independent code puts its helper thunks
        // in one) only names sections that are linked like any other.
        case SHT_GROUP:
            break;
        case SHT_RELA:
            loader_error("RELA relocations not supported on this architecture");
            return nullptr;
        default:
            if (h.sh_type < SHT_LOPROC) {
                loader_error("can't handle sections of type %ld", static_cast<long>(h.sh_type));
                return nullptr;
            }
            break;
        }
        if (h.sh_flags & SHF_ALLOC)
            allocated += h.sh_size;
    }

    // 4. Names.
    if (count) {
        if (eh.e_shstrndx == SHN_UNDEF || eh.e_shstrndx >= count) {
            loader_error("section name table index %lu out of range",
                         static_cast<unsigned long>(eh.e_shstrndx));
            return nullptr;
        }
        const ModuleSection *names = image->sections[eh.e_shstrndx].get();
        for (auto &section : image->sections) {
            const char *name = tableString(names, section->header.sh_name);
            if (!name) {
                loader_error("section %u: name offset %lu out of range", section->index,
                             static_cast<unsigned long>(section->header.sh_name));
                return nullptr;
            }
            section->name = name;
        }
    }

    // 5. The load order, of sections the kernel could hold.
    if (allocated > MODULE_SIZE_LIMIT) {
        loader_error("module too large: %llu bytes in its sections",
                     static_cast<unsigned long long>(allocated));
        return nullptr;
    }
    for (auto &section : image->sections) {
        if (!(section->header.sh_flags & SHF_ALLOC))
            continue;
        uint32_t alignment = section->header.sh_addralign;
        if (alignment > 1 && (!isPowerOfTwo(alignment) || alignment > MODULE_SIZE_LIMIT)) {
            loader_error("section %s: bad alignment %lu", section->name.c_str(),
                         static_cast<unsigned long>(alignment));
            return nullptr;
        }
        insertInLoadOrder(image.get(), section.get());
    }
    ModuleSection *info = nullptr;
    if (!findOwnTables(image.get(), &info))
        return nullptr;
    if (info) {
        if (info->has_contents && info->contents.back() != 0) {
            loader_error(".modinfo does not end with a zero byte");
            return nullptr;
        }
        image->modinfo.assign(info->contents.begin(), info->contents.end());
    }

    // 6. Symbols and relocations.
    for (size_t i = 0; i < count; i++) {
        ModuleSection *section = image->sections[i].get();
        if (section->header.sh_type == SHT_SYMTAB && !readSymbols(image.get(), section))
            return nullptr;
    }
    for (size_t i = 0; i < count; i++) {
        ModuleSection *section = image->sections[i].get();
        if (section->header.sh_type == SHT_REL && !checkRelocations(image.get(), section))
            return nullptr;
    }
    return image;
}

std::unique_ptr<ModuleImage> image_read_object(int fd) {
    // Read straight into a buffer of the file's size (one more byte tells
    // whether it grew meanwhile); whatever the size said, reading goes on
    // to the end of the file.
    struct stat st;
    size_t expected = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
                              static_cast<uint64_t>(st.st_size) < FILE_LIMIT
                          ? static_cast<size_t>(st.st_size)
                          : 0;
    std::vector<uint8_t> data(expected + 1);
    size_t used = 0;
    for (;;) {
        if (used == data.size()) {
            if (data.size() > FILE_LIMIT) {
                loader_error("file too large for a kernel module");
                return nullptr;
            }
            data.resize(std::min(FILE_LIMIT + 1, std::max<size_t>(65536, 2 * data.size())));
        }
        ssize_t n = read(fd, data.data() + used, data.size() - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            loader_error(used < sizeof(Elf32_Ehdr) ? "error reading ELF header: %m"
                                                   : "error reading ELF section data: %m");
            return nullptr;
        }
        if (n == 0)
            break;
        used += static_cast<size_t>(n);
    }
    if (used > FILE_LIMIT) {
        loader_error("file too large for a kernel module");
        return nullptr;
    }
    return image_read_buffer(data.data(), used);
}
