// The Linux 2.2 module system calls behind one interface: create_module,
// init_module (module-structure form and the older symbol-table form),
// delete_module, get_kernel_syms and query_module, plus the running kernel's
// release and where its module list can be read as text.
//
// The kernel is i386 whatever the host is, so every kernel address and word
// here is 32 bits wide. Every call gives 0 (or a count) on success and -1
// with errno set on failure, as the system calls did.
//
// The implementation is chosen per process by the environment variable
// QN_MODCALLS:
//   unset or "host"  the running kernel. Current kernels no longer have these
//                    calls: every call then fails with ENOSYS and nothing is
//                    asked of the kernel's present module loader.
//   "sim:<dir>"      the simulated 2.2 kernel (program simkernel22) serving
//                    the state directory <dir>.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace modcalls {

// query_module's questions; 0 asks only whether the call exists.
enum QueryWhich { QM_PROBE = 0, QM_MODULES = 1, QM_DEPS = 2, QM_REFS = 3, QM_SYMBOLS = 4, QM_INFO = 5 };

// QM_INFO's answer.
struct ModuleInfo {
    uint32_t address;
    uint32_t size;
    uint32_t flags;  // MOD_RUNNING, MOD_AUTOCLEAN...
    uint32_t usecount;
};

// QM_SYMBOLS answers an array of these, then the names; `name` is the offset
// of the symbol's name from the start of the answer buffer.
struct SymbolEntry {
    uint32_t value;
    uint32_t name;
};

// One get_kernel_syms entry.
struct KernelSymbol {
    uint32_t value;
    char name[60];
};

const uint32_t MOD_RUNNING = 1;
const uint32_t MOD_AUTOCLEAN = 4;
// The older init_module form carries the autoclean request in its size word.
const uint32_t OLD_MOD_AUTOCLEAN = 0x40000000;
// Size of the module structure at the start of a newer-form image.
const uint32_t MODULE_STRUCT_SIZE = 72;

// The running kernel's release text ("2.2.14"), cut to fit `size`.
int uname_release(char *buffer, size_t size);

// Reserves `size` bytes of kernel memory for module `name`; `*address` gets
// where the image must be linked. ENOMEM: too large; EEXIST: name taken.
int create_module(const char *name, uint32_t size, uint32_t *address);

// Newer form: `image` is the whole linked image (`size` bytes), beginning
// with the 72-byte module structure; the kernel copies it to the reserved
// memory and starts the module.
int init_module(const char *name, const void *image, uint32_t size);

// Older form: `code` is the image without its first word (the use count
// the kernel keeps at the reserved address itself); `sizeFlags` is the whole
// image size, or'ed with OLD_MOD_AUTOCLEAN; `init` and `cleanup` are the
// module's start and stop routines; `symtab` is the symbol table block
// (total size, symbol count, reference count, entries, references, names).
int init_module_old(const char *name, const void *code, uint32_t sizeFlags, uint32_t init,
                    uint32_t cleanup, const void *symtab, uint32_t symtabSize);

// Removes module `name`, or with a null name every unused module marked for
// automatic removal. EBUSY: in use; ENOENT: no such module.
int delete_module(const char *name);

// Fills at most `capacity` entries of `table` (none when it is null) and
// gives the total number of entries the kernel has.
int get_kernel_syms(KernelSymbol *table, uint32_t capacity);

// Asks `which` about module `name` (null: the kernel itself). The answer
// goes to `buffer`; `*ret` gets the count of answered items, or, with
// ENOSPC, the buffer size the answer needs. A call with every argument empty
// succeeds exactly on kernels with the newer interface.
int query_module(const char *name, int which, void *buffer, uint32_t size, uint32_t *ret);

// The file listing the loaded modules one a line ("/proc/modules").
const char *proc_modules_path();

// A control request (its words) to the simulated kernel's machine, as the
// program simkernelctl sends them: 0 with `output` the answer, or -1 with
// errno set and `output` the reason. Only a simulated kernel has them.
int sim_control(const std::vector<std::string> &words, std::string *output);

}  // namespace modcalls
