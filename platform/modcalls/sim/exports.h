// What the simulated kernel offers its modules: the exported symbol table,
// the kernel log that printk writes to, and (on i386) calling into a module
// with faults caught as a kernel oops.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace simkernel {

#if defined(__i386__)
const bool RUNS_MODULES = true;
#else
const bool RUNS_MODULES = false;
#endif

struct Export {
    std::string name;
    uint32_t value;
};

// The version checksum of an exported symbol: CRC-32 of its name, as the
// "_R" suffix writes it (8 lower-case hexadecimal digits).
std::string versionSuffix(const std::string &name);

class ExportTable {
public:
    // The kernel's own exports: "Using_Versions" first when symbols carry
    // checksums, then the built-in functions and data, then every name of
    // `ksymtabPath` ("<name> <crc>" a line) not built in, then `filler`
    // numbered names. False with `error` set when the file is unusable.
    bool build(bool versions, const std::string &ksymtabPath, unsigned filler,
               std::string *error);
    const std::vector<Export> &table() const { return table_; }
    // Every export but "Using_Versions" as "<name> <crc> <backing>": "layer"
    // (the kernel layer's own function or variable), "stub" (a trampoline
    // that logs its call and returns 0) or "made-up" (kernels that run no
    // modules).
    const std::vector<std::string> &listing() const { return listing_; }

private:
    void add(const std::string &name, uint32_t value, bool versions, const std::string &crc,
             const char *backing);
    std::vector<Export> table_;
    std::vector<std::string> listing_;
};

// The kernel log, "<state dir>/kernel.log": printk text as written, and the
// kernel's own lines beginning "simkernel: ".
void openLog(const std::string &path);
void logText(const char *text, size_t length);
void logEvent(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Runs the module routine at `address` (i386 only). False when it faulted,
// with `fault` saying how and where.
bool callModule(uint32_t address, int *result, std::string *fault);

}  // namespace simkernel
