// A simulated Linux 2.2 kernel as far as module loading goes: its release,
// its exported symbols (with or without "_R" version checksums), the list of
// loaded modules with their exports and references, and both module call
// interfaces. It checks what a loader hands it as a kernel would, and keeps
// its module list in "<state dir>/proc/modules" and its log in
// "<state dir>/kernel.log".
//
// Built for i386 it runs modules for real: create_module reserves executable
// memory at the address it reports, the exports are the kernel layer's own
// functions (platform/linux22, with its simulated hardware, see machine.h),
// and init_module and delete_module call the module's start and stop
// routines. Built for any other host it keeps each image as bytes at a
// made-up kernel address and runs nothing.
#pragma once

#include "exports.h"
#if defined(SIMKERNEL_LAYER)
#include "machine.h"
#endif

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace simkernel {

struct Options {
    std::string stateDir;
    std::string release = "2.2.14";
    bool newInterface = true;
    bool versions = false;              // exports carry "_R" checksums
    std::string ksymtab;                // extra exports, "<name> <crc>" a line
    unsigned fillerSymbols = 0;         // extra exports that make answers long
    uint32_t memoryLimit = 16u << 20;   // kernel memory for all modules
    bool mirrorNetdevs = false;         // see Machine::mirrorNetdevs (i386)
};

// The answer to one call, as the system call would give it.
struct Reply {
    int32_t result = 0;
    int error = 0;
    uint32_t ret = 0;
    std::string data;
};

// Reserved kernel memory of one module.
class ModuleMemory {
public:
    ModuleMemory(uint32_t address, uint32_t size);
    ~ModuleMemory();
    ModuleMemory(const ModuleMemory &) = delete;
    ModuleMemory &operator=(const ModuleMemory &) = delete;
    static std::unique_ptr<ModuleMemory> reserve(uint32_t size, uint32_t *nextFakeAddress);
    uint32_t address() const { return address_; }
    uint32_t size() const { return size_; }
    uint8_t *bytes() { return bytes_; }
    bool contains(uint32_t address, uint32_t length = 1) const;

private:
    uint32_t address_;
    uint32_t size_;
    uint8_t *bytes_ = nullptr;
    std::vector<uint8_t> storage_;  // hosts that cannot run modules
};

struct Module {
    std::string name;
    std::unique_ptr<ModuleMemory> memory;
    bool initialized = false;
    bool running = false;
    bool oldInterface = false;
    bool autoclean = false;
    // Where its code faulted: "" never, "init" (it never ran), "cleanup" (it
    // was being deleted). A module that faulted is never removed: its code
    // and data may still be in use.
    std::string oops;
    uint32_t init = 0;
    uint32_t cleanup = 0;
    std::vector<Export> exports;
    std::vector<Module *> uses;   // modules whose symbols this one uses
    std::vector<Module *> users;  // modules that use this one
};

class Kernel {
public:
    explicit Kernel(const Options &options);
    ~Kernel();

    // Decodes one request message and carries it out.
    Reply handle(const std::string &request);

    Reply uname() const;
    Reply createModule(const std::string &name, uint32_t size);
    Reply initNew(const std::string &name, const std::string &image);
    Reply initOld(const std::string &name, const std::string &code, uint32_t sizeFlags,
                  uint32_t init, uint32_t cleanup, const std::string &symtab);
    Reply deleteModule(const std::string *name);
    Reply getKernelSyms(uint32_t capacity) const;
    Reply query(const std::string *name, uint32_t which, uint32_t size) const;
    // A control request of the simulated machine (see machine.h); "modules"
    // lists the module list as "/proc/modules" has it.
    Reply control(const std::vector<std::string> &words);

    const std::vector<Export> &kernelExports() const { return exports_.table(); }

private:
    Module *find(const std::string &name) const;
    Module *findByAddress(uint32_t address) const;
    Module *moduleToStart(const std::string &name, Reply *refusal);
    uint32_t useCount(Module &module) const;
    bool inUse(Module &module) const;
    // False when the stop routine faulted: the module stays, marked.
    bool remove(Module *module);
    void reportLeftovers(const Module *removed);
    std::string procModules() const;
    Reply startModule(Module &module, const std::string &image);
    Reply refuse(int error, const char *format, ...) __attribute__((format(printf, 3, 4)));
    void writeProcFiles() const;
    void dumpImage(const Module &module, const std::string &image) const;

    Options options_;
    ExportTable exports_;
    std::list<std::unique_ptr<Module>> modules_;  // newest first, as the kernel lists them
    uint32_t nextFakeAddress_ = 0xc8800000;
    uint32_t memoryUsed_ = 0;
#if defined(SIMKERNEL_LAYER)
    Machine *machine_ = nullptr;  // lives as long as the process
#endif
};

}  // namespace simkernel
