// Helpers shared by the loader's tests: the test modules, an ELF editor for
// making broken objects out of good ones, and running an entry point in a
// child process with its output captured.
#pragma once

#include <elf.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

inline std::string fixturePath(const std::string &name) {
    const char *dir = getenv("ML_FIXTURES");
    return std::string(dir ? dir : "fixtures") + "/" + name;
}

inline std::vector<uint8_t> readBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

inline std::string readText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

// A relocatable ELF object in memory, with its parts found by name.
struct ElfEditor {
    std::vector<uint8_t> bytes;

    explicit ElfEditor(const std::string &path) : bytes(readBytes(path)) {}

    Elf32_Ehdr *header() { return reinterpret_cast<Elf32_Ehdr *>(bytes.data()); }
    Elf32_Shdr *sectionAt(unsigned i) {
        return reinterpret_cast<Elf32_Shdr *>(bytes.data() + header()->e_shoff) + i;
    }
    const char *sectionName(unsigned i) {
        return reinterpret_cast<const char *>(bytes.data()) +
               sectionAt(header()->e_shstrndx)->sh_offset + sectionAt(i)->sh_name;
    }
    unsigned sectionIndex(const char *name) {
        for (unsigned i = 0; i < header()->e_shnum; i++)
            if (strcmp(sectionName(i), name) == 0)
                return i;
        return 0;
    }
    Elf32_Shdr *section(const char *name) { return sectionAt(sectionIndex(name)); }
    Elf32_Sym *symbols(unsigned *count) {
        Elf32_Shdr *s = section(".symtab");
        *count = s->sh_size / sizeof(Elf32_Sym);
        return reinterpret_cast<Elf32_Sym *>(bytes.data() + s->sh_offset);
    }
    const char *symbolName(const Elf32_Sym &sym) {
        return reinterpret_cast<const char *>(bytes.data()) +
               sectionAt(section(".symtab")->sh_link)->sh_offset + sym.st_name;
    }
    Elf32_Sym *symbol(const char *name) {
        unsigned count;
        Elf32_Sym *table = symbols(&count);
        for (unsigned i = 1; i < count; i++)
            if (strcmp(symbolName(table[i]), name) == 0)
                return &table[i];
        return nullptr;
    }
    Elf32_Rel *relocation(const char *section_name, unsigned i) {
        return reinterpret_cast<Elf32_Rel *>(bytes.data() + section(section_name)->sh_offset) + i;
    }
    // The section's name becomes `to`, written over its old name, which
    // must be at least as long.
    void renameSection(const char *name, const char *to) {
        Elf32_Shdr *s = section(name);
        char *at = reinterpret_cast<char *>(bytes.data()) + sectionAt(header()->e_shstrndx)->sh_offset +
                   s->sh_name;
        if (strlen(to) <= strlen(at))
            memcpy(at, to, strlen(to) + 1);
    }
    // Every occurrence of `from` in the file becomes `to` (same length).
    void replace(const std::string &from, const std::string &to) {
        for (size_t i = 0; i + from.size() <= bytes.size(); i++)
            if (memcmp(&bytes[i], from.data(), from.size()) == 0)
                memcpy(&bytes[i], to.data(), to.size());
    }
};

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs `body` in a child process with standard output and error captured;
// its return value is the exit status. The loader's option parsing and
// reporter keep process-wide state, which a child leaves behind.
inline RunResult runChild(const std::function<int()> &body) {
    char outName[] = "/tmp/mltest.out.XXXXXX", errName[] = "/tmp/mltest.err.XXXXXX";
    int outFd = mkstemp(outName), errFd = mkstemp(errName);
    RunResult result;
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outFd, 1);
        dup2(errFd, 2);
        int status = body();
        fflush(stdout);
        fflush(stderr);
        _exit(status);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readText(outName);
    result.err = readText(errName);
    close(outFd);
    close(errFd);
    unlink(outName);
    unlink(errName);
    return result;
}

// An argument vector for an entry point, kept alive with its strings.
struct Args {
    std::vector<std::string> strings;
    std::vector<char *> pointers;
    Args(std::initializer_list<std::string> list) : strings(list) { build(); }
    explicit Args(const std::vector<std::string> &list) : strings(list) { build(); }
    void build() {
        for (auto &s : strings)
            pointers.push_back(&s[0]);
        pointers.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(strings.size()); }
    char **argv() { return pointers.data(); }
};
