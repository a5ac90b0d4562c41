// Symbol names a hostile object could bring against the loader's symbol
// index, and a module object made of nothing but such names, for the tests
// and the benchmark that check each costs what ordinary names cost.
#pragma once

#include <elf.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

// Eight-byte names that all share one hash under an unkeyed
// multiply-xorshift hash of the kind symbol indexes use (the one this
// loader's index used to have: each eight bytes xored in and multiplied,
// then a final multiply and shift), computed backwards from that hash as
// the maker of a hostile object would.
inline std::vector<std::string> collidingNames(size_t count) {
    const uint64_t m1 = 0xff51afd7ed558ccdull, m2 = 0xc4ceb9fe1a85ec53ull;
    const uint64_t start = 0x9e3779b97f4a7c15ull ^ 8;
    auto inverse = [](uint64_t m) {  // of an odd number, modulo 2^64
        uint64_t x = m;
        for (int i = 0; i < 5; i++)
            x *= 2 - m * x;
        return x;
    };
    auto unshift = [](uint64_t v, int shift) {  // x ^ (x >> shift) = v
        uint64_t x = v;
        for (int i = 0; i <= 64 / shift; i++)
            x = v ^ (x >> shift);
        return x;
    };
    std::vector<std::string> names;
    std::set<std::string> seen;
    uint64_t state = 1;
    while (names.size() < count) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        uint64_t hashed = (state & 0xffffffff00000000ull) | 0x12345678u;
        uint64_t z = unshift(hashed, 29) * inverse(m2);
        uint64_t word = ((z ^ (z >> 32)) * inverse(m1)) ^ start;
        char bytes[8];
        memcpy(bytes, &word, 8);
        std::string name(bytes, 8);
        if (!memchr(bytes, 0, 8) && seen.insert(name).second)
            names.push_back(name);
    }
    return names;
}

// Names that differ only in their version suffix: one lookup key while
// suffixes are ignored.
inline std::vector<std::string> sameKeyNames(size_t count) {
    std::vector<std::string> names;
    char name[32];
    for (size_t i = 0; i < count; i++) {
        snprintf(name, sizeof name, "x_R%08zx", i);
        names.push_back(name);
    }
    return names;
}

inline std::vector<std::string> ordinaryNames(size_t count) {
    std::vector<std::string> names;
    for (size_t i = 0; i < count; i++)
        names.push_back("symbol_" + std::to_string(i));
    return names;
}

// A module for kernel 2.2.14 whose symbols are absolute globals of these
// names; "using_checksums=1" when `checksums`.
inline std::vector<uint8_t> absoluteGlobalsObject(const std::vector<std::string> &names,
                                                  bool checksums) {
    std::string modinfo = std::string("kernel_version=2.2.14") + '\0';
    if (checksums)
        modinfo += std::string("using_checksums=1") + '\0';
    std::string strtab(1, '\0'), symtab(sizeof(Elf32_Sym), '\0');
    for (const std::string &name : names) {
        Elf32_Sym sym{};
        sym.st_name = static_cast<Elf32_Word>(strtab.size());
        sym.st_value = 1;
        sym.st_info = ELF32_ST_INFO(STB_GLOBAL, STT_NOTYPE);
        sym.st_shndx = SHN_ABS;
        symtab.append(reinterpret_cast<const char *>(&sym), sizeof sym);
        strtab += name + '\0';
    }
    const std::string shstrtab = std::string("\0.modinfo\0.symtab\0.strtab\0.shstrtab\0", 36);
    struct Part {
        Elf32_Word name, type, flags;
        const std::string *body;
        Elf32_Word link, info, entsize;
    } parts[] = {{1, SHT_PROGBITS, SHF_ALLOC, &modinfo, 0, 0, 0},
                 {10, SHT_SYMTAB, 0, &symtab, 3, 1, sizeof(Elf32_Sym)},
                 {18, SHT_STRTAB, 0, &strtab, 0, 0, 0},
                 {26, SHT_STRTAB, 0, &shstrtab, 0, 0, 0}};
    std::vector<uint8_t> bytes(sizeof(Elf32_Ehdr));
    std::vector<Elf32_Shdr> headers(1);
    for (const Part &part : parts) {
        while (bytes.size() % 4)
            bytes.push_back(0);
        Elf32_Shdr h{};
        h.sh_name = part.name;
        h.sh_type = part.type;
        h.sh_flags = part.flags;
        h.sh_offset = static_cast<Elf32_Off>(bytes.size());
        h.sh_size = static_cast<Elf32_Word>(part.body->size());
        h.sh_link = part.link;
        h.sh_info = part.info;
        h.sh_addralign = 4;
        h.sh_entsize = part.entsize;
        headers.push_back(h);
        bytes.insert(bytes.end(), part.body->begin(), part.body->end());
    }
    while (bytes.size() % 4)
        bytes.push_back(0);
    Elf32_Ehdr eh{};
    memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = ELFCLASS32;
    eh.e_ident[EI_DATA] = ELFDATA2LSB;
    eh.e_ident[EI_VERSION] = EV_CURRENT;
    eh.e_type = ET_REL;
    eh.e_machine = EM_386;
    eh.e_version = EV_CURRENT;
    eh.e_shoff = static_cast<Elf32_Off>(bytes.size());
    eh.e_ehsize = sizeof eh;
    eh.e_shentsize = sizeof(Elf32_Shdr);
    eh.e_shnum = static_cast<Elf32_Half>(headers.size());
    eh.e_shstrndx = static_cast<Elf32_Half>(headers.size() - 1);
    memcpy(bytes.data(), &eh, sizeof eh);
    const uint8_t *table = reinterpret_cast<const uint8_t *>(headers.data());
    bytes.insert(bytes.end(), table, table + headers.size() * sizeof(Elf32_Shdr));
    return bytes;
}
