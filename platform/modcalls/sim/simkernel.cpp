// The simulated 2.2 kernel's module calls: every request is checked the way a
// kernel must check what user space hands it, then carried out on the module
// list. Refusals are logged with their reason, so a test can tell a bad image
// from a bad call.
#include "simkernel.h"
#include "modcalls.h"
#include "simwire.h"

#if defined(SIMKERNEL_LAYER)
#include "guard.h"
#endif

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace simkernel {

using modcalls::MODULE_STRUCT_SIZE;

namespace {

using modcalls::wire::putWord;

// Does no bounds check of its own: the caller must already know that four bytes lie at `offset`.
uint32_t wordAt(const std::string &data, size_t offset) {
    return modcalls::wire::getWord(data.data() + offset);
}

// The zero-terminated string at `offset` of `data`, or false when it runs off
// the end.
bool stringAt(const std::string &data, uint64_t offset, std::string *value) {
    // `offset` is 64 bits wide and is checked first, so an offset taken from the request cannot
    // wrap back into `data`. An offset that lands on a zero byte yields an empty string and true;
    // on false `*value` keeps its old contents.
    if (offset >= data.size())
        return false;
    size_t end = data.find('\0', offset);
    if (end == std::string::npos)
        return false;
    *value = data.substr(offset, end - offset);
    return true;
}

#if defined(SIMKERNEL_LAYER)
// A line of Machine::leftovers() that names the code of `module`.
bool pointsInto(const std::string &line, const std::string &module) {
    // The suffix is the text the code namer set in Kernel's constructor appends. Comparing it with
    // " in " included keeps a module named "90" from matching a line that ends in " in 8390".
    const std::string mark = " in " + module;
    return line.size() >= mark.size() &&
           line.compare(line.size() - mark.size(), mark.size(), mark) == 0;
}
#endif

// Names the old get_kernel_syms table can hold with its "#" in front.
const size_t NAME_LIMIT = 58;

// `path` holds `data` whole, or keeps what it held: a short file must never
// replace a whole one.
void replaceFile(const std::string &path, const std::string &data) {
    // The temporary file sits in the same directory, so the rename replaces `path` in one step and
    // a reader sees either the old contents or the new.
    std::string temporary = path + ".new";
    FILE *out = fopen(temporary.c_str(), "w");
    if (!out)
        return;
    bool written = fwrite(data.data(), 1, data.size(), out) == data.size();
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts too, because buffered data may fail to reach the disk only then.
    if (fclose(out) == 0 && written)
        rename(temporary.c_str(), path.c_str());
    else
        unlink(temporary.c_str());
}

}  // namespace

// ------------------------------------------------------------ module memory

ModuleMemory::ModuleMemory(uint32_t address, uint32_t size) : address_(address), size_(size) {}

ModuleMemory::~ModuleMemory() {
#if defined(__i386__)
    if (bytes_)
        munmap(bytes_, size_);
#endif
}

// Gets a module its memory, zero-filled in both builds. The i386 build maps real pages, executable
// because the module's code runs in place, and the address is the pointer itself. The other build
// takes a number from `*nextFakeAddress` and keeps the bytes in an ordinary vector: 5000 bytes
// move the next address on by 8192, while size() stays 5000.
std::unique_ptr<ModuleMemory> ModuleMemory::reserve(uint32_t size, uint32_t *nextFakeAddress) {
#if defined(__i386__)
    (void)nextFakeAddress;
    void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
    // createModule turns the null pointer into ENOMEM.
    if (p == MAP_FAILED)
        return nullptr;
    auto memory = std::make_unique<ModuleMemory>(
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)), size);
    memory->bytes_ = static_cast<uint8_t *>(p);
    return memory;
#else
    // Kernel memory comes in pages; addresses are never handed out twice.
    uint32_t address = *nextFakeAddress;
    *nextFakeAddress += (size + 4095) & ~4095u;
    auto memory = std::make_unique<ModuleMemory>(address, size);
    memory->storage_.assign(size, 0);
    memory->bytes_ = memory->storage_.data();
    return memory;
#endif
}

bool ModuleMemory::contains(uint32_t address, uint32_t length) const {
    // The ends are summed in 64 bits so that a range near the top of the address space does not
    // wrap: 0xfffffff0 with length 0x20 ends at 0x100000010, not at 0x10.
    uint64_t start = address, end = uint64_t(address) + length;
    return start >= address_ && end <= uint64_t(address_) + size_;
}

// ------------------------------------------------------------------- kernel

Kernel::Kernel(const Options &options) : options_(options) {
    // The export table comes first: if it cannot be built the constructor throws before it has
    // made a directory or opened the log.
    std::string error;
    if (!exports_.build(options.versions, options.ksymtab, options.fillerSymbols, &error))
        throw std::runtime_error(error);
    // The results are ignored because the directories may be there from an earlier run in the same
    // state directory.
    mkdir((options_.stateDir + "/proc").c_str(), 0755);
    mkdir((options_.stateDir + "/images").c_str(), 0755);
    openLog(options_.stateDir + "/kernel.log");
#if defined(SIMKERNEL_LAYER)
    // Lets the layer name the module that owns a code address. pointsInto relies on this exact "
    // in NAME" form, and an address outside every module adds nothing.
    setCodeNamer([this](uint32_t address) -> std::string {
        for (auto &m : modules_)
            if (m->memory->contains(address))
                return " in " + m->name;
        return "";
    });
    machine_ = new Machine;
    std::string why;
    if (options_.mirrorNetdevs && !machine_->mirrorNetdevs(&why))
        throw std::runtime_error(why);
#else
    if (options_.mirrorNetdevs)
        throw std::runtime_error("this kernel registers no network devices to mirror");
#endif
    logEvent("Linux version %s, %s module interface, %s symbol versions, %zu exported symbols%s",
             options_.release.c_str(), options_.newInterface ? "newer" : "older",
             options_.versions ? "with" : "without", exports_.table().size(),
             RUNS_MODULES ? "" : " (modules are linked but not run)");
    // Writes the files once now, so that they exist before the first request is served.
    writeProcFiles();
}

Kernel::~Kernel() = default;

// Formats the reason, cut at 511 characters, and sends it only to the log; the caller gets -1 and
// the error number. The text is logged through "%s" so that a percent sign in a module's name is
// not read as a format.
Reply Kernel::refuse(int error, const char *format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    logEvent("%s", text);
    Reply reply;
    reply.result = -1;
    reply.error = error;
    return reply;
}

// At most one module can match, since createModule refuses a name already in the list.
Module *Kernel::find(const std::string &name) const {
    for (auto &m : modules_)
        if (m->name == name)
            return m.get();
    return nullptr;
}

// Matches only the first address of a module's memory, which is how images refer to the modules
// they depend on. An address further inside finds nothing.
Module *Kernel::findByAddress(uint32_t address) const {
    for (auto &m : modules_)
        if (m->memory->address() == address)
            return m.get();
    return nullptr;
}

// The use count lives in the module's own memory: the module structure's word
// at offset 16 (newer interface) or the image's first word (older).
uint32_t Kernel::useCount(Module &module) const {
    // Before startModule has copied the image in, the memory holds no count to read.
    if (!module.initialized)
        return 0;
    uint32_t offset = module.oldInterface ? 0 : 16;
    uint32_t value;
    std::memcpy(&value, module.memory->bytes() + offset, 4);
    return value;
}

// Any of three things holds a module: a fault in its own code, another module that refers to it,
// or a count other than zero. A negative count holds it as well.
bool Kernel::inUse(Module &module) const {
    return !module.oops.empty() || !module.users.empty() || useCount(module) != 0;
}

Reply Kernel::uname() const {
    Reply reply;
    reply.data = options_.release;
    return reply;
}

// Reserves memory for a module and lists it as not yet started; initNew or initOld fills it later.
// The set of forbidden characters is built with an explicit length of 2, as the zero byte in it
// would otherwise end the string.
Reply Kernel::createModule(const std::string &name, uint32_t size) {
    // A kernel's module names are plain words; a "/" would also take the
    // image file out of the state directory.
    if (name.empty() || name.size() > NAME_LIMIT ||
        name.find_first_of(std::string("/\0", 2)) != std::string::npos)
        return refuse(EINVAL, "create_module: bad name");
    if (find(name))
        return refuse(EEXIST, "create_module %s: already exists", name.c_str());
    // Four bytes are the least an older-form image can have, as its first word is the use count.
    if (size < 4)
        return refuse(EINVAL, "create_module %s: size %u too small", name.c_str(), size);
    // Subtracting avoids the overflow that `memoryUsed_ + size` could have. It relies on
    // `memoryUsed_` never exceeding the limit, which this check maintains: with a limit of 1000000
    // and 900000 used, 100001 bytes are refused and 100000 pass.
    if (size > options_.memoryLimit - memoryUsed_)
        return refuse(ENOMEM, "create_module %s: no memory for %u bytes", name.c_str(), size);
    auto module = std::make_unique<Module>();
    module->name = name;
    module->memory = ModuleMemory::reserve(size, &nextFakeAddress_);
    if (!module->memory)
        return refuse(ENOMEM, "create_module %s: cannot map %u bytes", name.c_str(), size);
    // Counted only once the reservation has succeeded; remove() takes the same size off again.
    memoryUsed_ += size;
    Reply reply;
    reply.ret = module->memory->address();
    logEvent("create_module %s: %u bytes at 0x%08x", name.c_str(), size, reply.ret);
    // New modules go to the front. The order shows in the listings, and deleteModule's sweep
    // depends on it.
    modules_.push_front(std::move(module));
    writeProcFiles();
    return reply;
}

// Puts the checked image in place and runs the start routine; a module
// whose start fails or faults keeps its memory but neither its exports nor
// its references, until it is deleted.
Reply Kernel::startModule(Module &module, const std::string &image) {
    // Both callers have checked that the image fits the reserved memory. The copy must precede
    // `initialized`, because from then on useCount reads the count out of these bytes.
    std::memcpy(module.memory->bytes(), image.data(), image.size());
    dumpImage(module, image);
    Reply reply;
    // The reply is prepared as a failure. EBUSY stands for a start routine that returned nonzero;
    // a fault changes it to EFAULT below.
    reply.result = -1;
    reply.error = EBUSY;
    module.initialized = true;
    // The references are in place before the start routine runs, since that code may already call
    // into the modules it uses.
    for (Module *used : module.uses)
        used->users.push_back(&module);
    int result = 0;
    // Without a start routine, or in a build that does not run modules, the result stays 0 and the
    // module counts as running.
    if (RUNS_MODULES && module.init) {
        std::string fault;
        if (!callModule(module.init, &result, &fault)) {
            logEvent("Oops: %s, in init_module of %s", fault.c_str(), module.name.c_str());
            // The mark makes deleteModule refuse the module from now on, as its code stopped at an
            // unknown point. The nonzero result leads into the failure path below.
            module.oops = "init";
            reply.error = EFAULT;
            result = -EFAULT;
        }
    }
    // Undoes the references made above. `uses` holds each module once, so erasing one entry per
    // module is exact. `initialized` stays true and `running` false: a second init_module gets
    // EBUSY, and a module that merely returned an error can be deleted without its stop routine
    // being called.
    if (result != 0) {
        logEvent("init_module of %s failed (%d)", module.name.c_str(), result);
        for (Module *used : module.uses)
            used->users.erase(std::find(used->users.begin(), used->users.end(), &module));
        module.uses.clear();
        module.exports.clear();
        writeProcFiles();
        return reply;
    }
    module.running = true;
    logEvent("module %s running at 0x%08x, %u bytes, %zu exports, uses %zu", module.name.c_str(),
             module.memory->address(), module.memory->size(), module.exports.size(),
             module.uses.size());
    writeProcFiles();
    return Reply();
}

// The reserved, not yet started module that init_module names.
Module *Kernel::moduleToStart(const std::string &name, Reply *refusal) {
    // Returns null with `*refusal` filled, or the module with `*refusal` untouched. A module whose
    // start failed also counts as initialized, so it has to be deleted and created again before
    // another try.
    Module *module = find(name);
    if (!module)
        *refusal = refuse(ENOENT, "init_module %s: no such module", name.c_str());
    else if (module->initialized)
        *refusal = refuse(EBUSY, "init_module %s: already initialized", name.c_str());
    else
        return module;
    return nullptr;
}

// Starts a module from an image that begins with a module structure. Everything is checked against
// the image before the module's record is touched, so after a refusal the reservation is as it was
// and the loader may try again.
Reply Kernel::initNew(const std::string &name, const std::string &image) {
    if (!options_.newInterface)
        return refuse(ENOSYS, "init_module %s: the newer form is not available", name.c_str());
    Reply refusal;
    Module *module = moduleToStart(name, &refusal);
    if (!module)
        return refusal;
    ModuleMemory &memory = *module->memory;
    const uint32_t base = memory.address();
    // The lower bound makes reading the structure's words below valid. The image may be shorter
    // than the reservation.
    if (image.size() < MODULE_STRUCT_SIZE || image.size() > memory.size())
        return refuse(EINVAL, "init_module %s: image of %zu bytes for %u reserved", name.c_str(),
                      image.size(), memory.size());
    uint32_t w[MODULE_STRUCT_SIZE / 4];
    for (uint32_t i = 0; i < MODULE_STRUCT_SIZE / 4; i++)
        w[i] = wordAt(image, 4 * i);
    const uint32_t length = static_cast<uint32_t>(image.size());
    // Whether `size` bytes at `address` lie in the image, written with subtractions so that
    // nothing wraps. With base 0x1000 and length 0x200, address 0x11f8 leaves 8 bytes, so a size
    // of 8 passes and 16 does not.
    auto inside = [&](uint32_t address, uint64_t size) {
        return address >= base && address - base <= length && size <= length - (address - base);
    };
    // An address below `base` must be turned away before the subtraction, which would wrap;
    // stringAt checks the upper end.
    auto textAt = [&](uint32_t address, std::string *value) {
        return address >= base && stringAt(image, address - base, value);
    };

    if (w[0] != MODULE_STRUCT_SIZE)
        return refuse(EINVAL, "init_module %s: structure size %u, expected %u", name.c_str(), w[0],
                      MODULE_STRUCT_SIZE);
    std::string inner;
    if (!textAt(w[2], &inner) || inner != name)
        return refuse(EINVAL, "init_module %s: name pointer 0x%08x does not name the module",
                      name.c_str(), w[2]);
    if (w[3] != length)
        return refuse(EINVAL, "init_module %s: structure says %u bytes, image has %u",
                      name.c_str(), w[3], length);
    const uint32_t nsyms = w[6], ndeps = w[7], syms = w[8], deps = w[9];
    if (w[10] != 0)
        return refuse(EINVAL, "init_module %s: references set by the loader", name.c_str());
    // The product is taken in 64 bits: 0x20000001 entries of 8 bytes would come to just 8 in 32
    // bits and pass.
    if (nsyms && !inside(syms, uint64_t(nsyms) * 8))
        return refuse(EINVAL, "init_module %s: symbol table outside the image", name.c_str());
    if (ndeps && !inside(deps, uint64_t(ndeps) * 12))
        return refuse(EINVAL, "init_module %s: dependency table outside the image", name.c_str());
    // Zero means the module has no such routine. Otherwise at least its first byte must be in the
    // image.
    for (uint32_t routine : {w[11], w[12]})
        if (routine && !inside(routine, 1))
            return refuse(EINVAL, "init_module %s: routine 0x%08x outside the image",
                          name.c_str(), routine);
    // Two zeros mean no table. The order of the ends is tested before they are subtracted, since a
    // start beyond the end would wrap to a huge size.
    if ((w[13] || w[14]) && (w[13] > w[14] || !inside(w[13], w[14] - w[13])))
        return refuse(EINVAL, "init_module %s: exception table outside the image", name.c_str());

    std::vector<Export> exports;
    for (uint32_t i = 0; i < nsyms; i++) {
        // Each entry is a value and the address of its name. With the table 0x60 into the image,
        // entry 2 is at 0x70 and its name pointer at 0x74. The value may be any number; only the
        // name must lie in the image.
        size_t at = syms - base + 8 * size_t(i);
        Export e{std::string(), wordAt(image, at)};
        if (!textAt(wordAt(image, at + 4), &e.name))
            return refuse(EINVAL, "init_module %s: exported symbol %u has no name", name.c_str(),
                          i);
        exports.push_back(e);
    }
    std::vector<Module *> uses;
    for (uint32_t i = 0; i < ndeps; i++) {
        size_t at = deps - base + 12 * size_t(i);
        // An entry's first word is the address of the module used and its second must be this
        // module's own. Since only a running module can be used and this one is not running yet,
        // references cannot form a circle.
        Module *used = findByAddress(wordAt(image, at));
        if (!used || !used->running || used == module)
            return refuse(EINVAL, "init_module %s: dependency 0x%08x is no running module",
                          name.c_str(), wordAt(image, at));
        if (wordAt(image, at + 4) != base)
            return refuse(EINVAL, "init_module %s: dependency %u does not refer to the module",
                          name.c_str(), i);
        // A module listed twice is kept once, because startModule and remove() add and erase one
        // user per entry.
        if (std::find(uses.begin(), uses.end(), used) == uses.end())
            uses.push_back(used);
    }

    // All checks have passed; only from here on does the module's record change.
    module->oldInterface = false;
    module->autoclean = (w[5] & modcalls::MOD_AUTOCLEAN) != 0;
    module->init = w[11];
    module->cleanup = w[12];
    module->exports = exports;
    module->uses = uses;
    return startModule(*module, image);
}

Reply Kernel::initOld(const std::string &name, const std::string &code, uint32_t sizeFlags,
                      uint32_t init, uint32_t cleanup, const std::string &symtab) {
    Reply refusal;
    Module *module = moduleToStart(name, &refusal);
    if (!module)
        return refusal;
    ModuleMemory &memory = *module->memory;
    const uint32_t base = memory.address();
    // The size word also carries the autoclean flag, which has to be masked out before the size is
    // compared.
    const uint32_t size = sizeFlags & ~modcalls::OLD_MOD_AUTOCLEAN;
    // The size includes the use count word that the code bytes leave out: a size of 1000 goes with
    // 996 bytes of code.
    if (size < 4 || size > memory.size() || code.size() != size - 4)
        return refuse(EINVAL, "init_module %s: %zu code bytes, size word %u, %u reserved",
                      name.c_str(), code.size(), size, memory.size());
    // A routine must lie past the use count word, so the lowest address allowed is base + 4.
    for (uint32_t routine : {init, cleanup})
        if (routine && !(routine >= base + 4 && routine - base < size))
            return refuse(EINVAL, "init_module %s: routine 0x%08x outside the image",
                          name.c_str(), routine);

    std::vector<Export> exports;
    std::vector<Module *> uses;
    if (!symtab.empty()) {
        // The block starts with three words: its own size, the number of symbols and the number of
        // references. An empty block means neither exports nor references.
        if (symtab.size() < 12 || wordAt(symtab, 0) != symtab.size())
            return refuse(EINVAL, "init_module %s: symbol table block size", name.c_str());
        const uint32_t nsyms = wordAt(symtab, 4), nrefs = wordAt(symtab, 8);
        // The symbol entries and then the references follow the header, 8 bytes each: 2 symbols
        // and 1 reference need 12 + 16 + 8 = 36 bytes. The 64-bit sum keeps large counts from
        // wrapping.
        if (12 + 8 * uint64_t(nsyms) + 8 * uint64_t(nrefs) > symtab.size())
            return refuse(EINVAL, "init_module %s: symbol table block too short", name.c_str());
        for (uint32_t i = 0; i < nsyms; i++) {
            Export e{std::string(), wordAt(symtab, 12 + 8 * size_t(i))};
            // Names are found by their offset from the start of the block, so an offset below 12
            // would point into the header.
            uint32_t offset = wordAt(symtab, 16 + 8 * size_t(i));
            if (offset < 12 || !stringAt(symtab, offset, &e.name))
                return refuse(EINVAL, "init_module %s: symbol %u has no name", name.c_str(), i);
            exports.push_back(e);
        }
        for (uint32_t i = 0; i < nrefs; i++) {
            // The references begin right after the last symbol entry. Only the first word of each,
            // the address of the module used, is read.
            uint32_t address = wordAt(symtab, 12 + 8 * size_t(nsyms) + 8 * size_t(i));
            Module *used = findByAddress(address);
            if (!used || !used->running || used == module)
                return refuse(EINVAL, "init_module %s: reference 0x%08x is no running module",
                              name.c_str(), address);
            if (std::find(uses.begin(), uses.end(), used) == uses.end())
                uses.push_back(used);
        }
    }

    module->oldInterface = true;
    module->autoclean = (sizeFlags & modcalls::OLD_MOD_AUTOCLEAN) != 0;
    module->init = init;
    module->cleanup = cleanup;
    module->exports = exports;
    module->uses = uses;
    // The use count at the image's start is the kernel's to set.
    return startModule(*module, std::string(4, '\0') + code);
}

// Runs the stop routine and drops the module. On true the module has been destroyed and the
// caller's pointer is dead; on false it stays listed, marked as faulted. The caller must have made
// sure that nothing uses it.
bool Kernel::remove(Module *module) {
    if (module->running && RUNS_MODULES && module->cleanup) {
        int ignored;
        std::string fault;
        if (!callModule(module->cleanup, &ignored, &fault)) {
            logEvent("Oops: %s, in cleanup_module of %s", fault.c_str(), module->name.c_str());
            module->oops = "cleanup";
            return false;
        }
    }
    // This comes after the stop routine, which had its chance to release things, and before the
    // module leaves the list, because the code namer can name its addresses only while it is
    // there.
    reportLeftovers(module);
    for (Module *used : module->uses)
        used->users.erase(std::find(used->users.begin(), used->users.end(), module));
    // The size must be read before the list entry, and the memory with it, is destroyed.
    memoryUsed_ -= module->memory->size();
    logEvent("module %s removed", module->name.c_str());
    modules_.remove_if([module](const std::unique_ptr<Module> &m) { return m.get() == module; });
    return true;
}

// What a removed module left registered or allocated, by the addresses of
// its code; once no module is left, whatever the kernel still holds.
void Kernel::reportLeftovers(const Module *removed) {
#if defined(SIMKERNEL_LAYER)
    // The module being removed is still in the list, so a size of 1 means none will remain.
    bool last = modules_.size() == 1;
    for (const std::string &line : machine_->leftovers()) {
        if (pointsInto(line, removed->name))
            logEvent("%s left behind: %s", removed->name.c_str(), line.c_str());
        else if (last)
            logEvent("left behind: %s", line.c_str());
    }
#else
    (void)removed;
#endif
}

// With a name, deletes that module or says why not; with a null pointer, removes the unused
// autoclean modules and does not fail.
Reply Kernel::deleteModule(const std::string *name) {
    if (name) {
        Module *module = find(*name);
        if (!module)
            return refuse(ENOENT, "delete_module %s: no such module", name->c_str());
        // Asked apart from inUse so that a module whose start routine faulted, and which never
        // ran, is refused too.
        if (!module->oops.empty())
            return refuse(EBUSY, "delete_module %s: its code faulted in %s_module", name->c_str(),
                          module->oops.c_str());
        // A module that is not running has no users, as only running modules can be referred to,
        // so it may go whatever its count word says.
        if (module->running && inUse(*module))
            return refuse(EBUSY, "delete_module %s: in use (%zu users, count %d)", name->c_str(),
                          module->users.size(), static_cast<int32_t>(useCount(*module)));
        if (!remove(module)) {
            // The module now shows as deleted in the listing, so the files are rewritten even
            // though the call fails.
            writeProcFiles();
            return refuse(EFAULT, "delete_module %s: cleanup_module faulted", name->c_str());
        }
    } else {
        // Newest first, so a user goes before the module it uses.
        for (bool removed = true; removed;) {
            // The scan starts over after each removal, because the list entry it stood on is gone.
            // If A uses B and both are autoclean, removing A leaves B without users and a later
            // pass takes it. Each pass either removes a module or marks it faulted, so the loop
            // ends.
            removed = false;
            for (auto &m : modules_) {
                if (m->autoclean && m->running && !inUse(*m)) {
                    // One whose stop routine faulted stays, and is in use
                    // from now on.
                    remove(m.get());
                    removed = true;
                    break;
                }
            }
        }
    }
    writeProcFiles();
    return Reply();
}

Reply Kernel::getKernelSyms(uint32_t capacity) const {
    std::vector<Export> table;
    for (auto &m : modules_) {
        // An entry with "#" before a module's name opens that module's exports. A bare "#" opens
        // the kernel's own and appears only when there are modules to separate them from.
        table.push_back({"#" + m->name, m->memory->address()});
        table.insert(table.end(), m->exports.begin(), m->exports.end());
    }
    if (!modules_.empty())
        table.push_back({"#", 0});
    table.insert(table.end(), exports_.table().begin(), exports_.table().end());

    Reply reply;
    // The result is the full number of entries whatever the capacity, so a caller can ask with
    // capacity 0 to learn how much room it needs.
    reply.result = static_cast<int32_t>(table.size());
    for (size_t i = 0; i < table.size() && i < capacity; i++) {
        char entry[64] = {};
        uint32_t value = table[i].value;
        std::memcpy(entry, &value, 4);
        // An entry is a 4-byte value and 60 bytes of name. Copying at most 59 into the zeroed
        // buffer keeps the final zero; a 58-character module name with its "#" just fits.
        std::strncpy(entry + 4, table[i].name.c_str(), 59);
        reply.data.append(entry, sizeof entry);
    }
    return reply;
}

// Answers one question about a module or, without a name, about the kernel itself. Errors are set
// directly instead of through refuse(), so failed queries leave no line in the log.
Reply Kernel::query(const std::string *name, uint32_t which, uint32_t size) const {
    Reply reply;
    if (!options_.newInterface) {
        reply.result = -1;
        reply.error = ENOSYS;
        return reply;
    }
    if (which == modcalls::QM_PROBE)
        return reply;
    Module *module = nullptr;
    if (name && which != modcalls::QM_MODULES) {
        module = find(*name);
        if (!module) {
            reply.result = -1;
            reply.error = ENOENT;
            return reply;
        }
    }

    // Names go out one after another, each with its zero byte, and `ret` is their number rather
    // than their length.
    auto nameList = [&](const std::vector<const Module *> &list) {
        for (const Module *m : list)
            reply.data += m->name + '\0';
        reply.ret = static_cast<uint32_t>(list.size());
    };
    switch (which) {
    case modcalls::QM_MODULES: {
        std::vector<const Module *> all;
        for (auto &m : modules_)
            all.push_back(m.get());
        nameList(all);
        break;
    }
    case modcalls::QM_DEPS:
    case modcalls::QM_REFS:
        if (!module) {
            reply.result = -1;
            reply.error = EINVAL;
            return reply;
        }
        nameList(std::vector<const Module *>(
            which == modcalls::QM_DEPS ? module->uses.begin() : module->users.begin(),
            which == modcalls::QM_DEPS ? module->uses.end() : module->users.end()));
        break;
    case modcalls::QM_SYMBOLS: {
        const std::vector<Export> &list = module ? module->exports : exports_.table();
        std::string names;
        // The value and offset pairs come first and the names behind them, with offsets counted
        // from the start of the reply. For exports "a" and "bcd" the pairs take 16 bytes, so the
        // names are at 16 and 18 and the reply is 22 bytes long.
        uint32_t namesAt = static_cast<uint32_t>(8 * list.size());
        for (const Export &e : list) {
            putWord(&reply.data, e.value);
            putWord(&reply.data, namesAt + static_cast<uint32_t>(names.size()));
            names += e.name + '\0';
        }
        reply.data += names;
        reply.ret = static_cast<uint32_t>(list.size());
        break;
    }
    case modcalls::QM_INFO:
        if (!module) {
            reply.result = -1;
            reply.error = ENOENT;
            return reply;
        }
        putWord(&reply.data, module->memory->address());
        putWord(&reply.data, module->memory->size());
        putWord(&reply.data, (module->running ? modcalls::MOD_RUNNING : 0) |
                                 (module->autoclean ? modcalls::MOD_AUTOCLEAN : 0));
        putWord(&reply.data, useCount(*module));
        reply.ret = 16;
        break;
    default:
        reply.result = -1;
        reply.error = EINVAL;
        return reply;
    }
    // When the answer does not fit, `ret` changes meaning from the number of entries to the bytes
    // needed, so the caller can ask again with a larger buffer. No partial data is sent.
    if (reply.data.size() > size) {
        reply.result = -1;
        reply.error = ENOSPC;
        reply.ret = static_cast<uint32_t>(reply.data.size());
        reply.data.clear();
    }
    return reply;
}

// "/proc/modules" as a 2.2 kernel writes it (name, size, use count, flags,
// users in brackets), and "/proc/ksyms" (value and name of every export).
std::string Kernel::procModules() const {
    std::string modules;
    char line[160];
    for (auto &m : modules_) {
        // The count is the module's own signed word: one dropped too often
        // shows as negative, as a 2.2 kernel shows it.
        snprintf(line, sizeof line, "%-20s%8u%4d", m->name.c_str(), m->memory->size(),
                 static_cast<int32_t>(useCount(*m)));
        modules += line;
        if (m->autoclean)
            modules += " (autoclean)";
        // Tested before `running`, which stays true when the stop routine faults. A module whose
        // start failed or has not been tried shows as uninitialized.
        if (m->oops == "cleanup")
            modules += " (deleted)";
        else if (!m->running)
            modules += " (uninitialized)";
        if (!m->users.empty()) {
            modules += " [";
            for (size_t i = 0; i < m->users.size(); i++)
                modules += (i ? " " : "") + m->users[i]->name;
            modules += "]";
        }
        modules += '\n';
    }
    return modules;
}

void Kernel::writeProcFiles() const {
    std::string modules = procModules(), ksyms;
    // Names have no length limit: only the value goes through a fixed buffer.
    char value[16];
    // Module symbols come first, newest module first, each with its owner in brackets; the
    // kernel's own follow without one.
    for (auto &m : modules_) {
        for (const Export &e : m->exports) {
            snprintf(value, sizeof value, "%08x ", e.value);
            ksyms += value + e.name + "\t[" + m->name + "]\n";
        }
    }
    for (const Export &e : exports_.table()) {
        snprintf(value, sizeof value, "%08x ", e.value);
        ksyms += value + e.name + "\n";
    }
    replaceFile(options_.stateDir + "/proc/modules", modules);
    replaceFile(options_.stateDir + "/proc/ksyms", ksyms);
}

// The image as the loader handed it over, for comparing with other linkers.
void Kernel::dumpImage(const Module &module, const std::string &image) const {
    // startModule calls this before the start routine runs, so the file shows none of the changes
    // the module makes to its own data. For the older form it includes the four zero bytes put in
    // front of the code.
    replaceFile(options_.stateDir + "/images/" + module.name + ".img", image);
}

Reply Kernel::handle(const std::string &request) {
    modcalls::wire::Reader in(request);
    uint32_t op = in.word();
    std::string name, image, symtab;
    Reply reply;
    // A request that ends too early keeps this EINVAL: each case reads all its fields first and
    // acts only if the reader is still ok.
    reply.result = -1;
    reply.error = EINVAL;
    switch (op) {
    case modcalls::wire::OP_UNAME:
        if (in.ok())
            reply = uname();
        break;
    case modcalls::wire::OP_CREATE: {
        name = in.bytes();
        uint32_t size = in.word();
        if (in.ok())
            reply = createModule(name, size);
        break;
    }
    case modcalls::wire::OP_INIT_NEW:
        name = in.bytes();
        image = in.bytes();
        if (in.ok())
            reply = initNew(name, image);
        break;
    case modcalls::wire::OP_INIT_OLD: {
        name = in.bytes();
        image = in.bytes();
        // These are separate declarators, so they are read from left to right as the words lie in
        // the request. Reads placed directly in the call's arguments would have no fixed order.
        uint32_t sizeFlags = in.word(), init = in.word(), cleanup = in.word();
        symtab = in.bytes();
        if (in.ok())
            reply = initOld(name, image, sizeFlags, init, cleanup, symtab);
        break;
    }
    case modcalls::wire::OP_DELETE: {
        // An absent name selects the autoclean sweep, so the reader must be checked before
        // `present` is acted on.
        bool present = in.optionalText(&name);
        if (in.ok())
            reply = deleteModule(present ? &name : nullptr);
        break;
    }
    case modcalls::wire::OP_GET_KSYMS: {
        uint32_t capacity = in.word();
        if (in.ok())
            reply = getKernelSyms(capacity);
        break;
    }
    case modcalls::wire::OP_QUERY: {
        bool present = in.optionalText(&name);
        uint32_t which = in.word(), size = in.word();
        if (in.ok())
            reply = query(present ? &name : nullptr, which, size);
        break;
    }
    case modcalls::wire::OP_CONTROL: {
        uint32_t count = in.word();
        std::vector<std::string> words;
        // The limit of 1024 stops a large count from building a long list. Such a request is then
        // refused below, as is one with bytes left over after its last word.
        for (uint32_t i = 0; i < count && in.ok() && i < 1024; i++)
            words.push_back(in.bytes());
        if (in.ok() && in.atEnd() && count <= 1024)
            reply = control(words);
        break;
    }
    default:
        reply.error = ENOSYS;
        break;
    }
#if defined(SIMKERNEL_LAYER)
    std::string fault;
    // Runs after refused requests too. A fault in a kernel thread is logged but leaves the reply
    // to the request as it is.
    if (!runGuarded([this] { machine_->settle(); }, &fault))
        logEvent("Oops: %s, while kernel threads ran", fault.c_str());
    flushLayerLog();
    // Module code may have changed its use count during the request or while threads ran, without
    // any module call that would rewrite the files.
    writeProcFiles();
#endif
    return reply;
}

Reply Kernel::control(const std::vector<std::string> &words) {
    Reply reply;
    // Answered from the module list alone, so it works in both builds.
    if (words.size() == 1 && words[0] == "modules") {
        reply.data = procModules();
        return reply;
    }
#if defined(SIMKERNEL_LAYER)
    // What one module holds: the lines that point into its code.
    if (words.size() == 2 && words[0] == "allocated") {
        // Without this check an unknown name would give the same empty answer as a module that
        // holds nothing.
        if (!find(words[1])) {
            reply.result = -1;
            reply.error = ENOENT;
            reply.data = "no module " + words[1];
            return reply;
        }
        for (const std::string &line : machine_->leftovers())
            if (pointsInto(line, words[1]))
                reply.data += line + "\n";
        return reply;
    }
    std::string output, fault;
    bool ok = false;
    // If the request faults, `ok` is never assigned and stays false, so the error path below
    // covers both a fault and a refusal.
    if (!runGuarded([&] { ok = machine_->control(words, &output); }, &fault)) {
        std::string request;
        for (const std::string &w : words)
            request += (request.empty() ? "" : " ") + w;
        logEvent("Oops: %s, during the control request \"%s\"", fault.c_str(), request.c_str());
        output = "Oops: " + fault;
    }
    reply.data = output;
    if (!ok) {
        reply.result = -1;
        // Only a fault fills `fault`, which tells EFAULT from a plain refusal. Either way the
        // reason travels in `data`, which main prints when a boot request fails.
        reply.error = fault.empty() ? EINVAL : EFAULT;
    }
#else
    reply.result = -1;
    reply.error = ENOSYS;
    reply.data = "this kernel runs no modules and has no machine to control";
#endif
    return reply;
}

}  // namespace simkernel
