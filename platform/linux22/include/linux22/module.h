/* Module bookkeeping: the use count that keeps a module loaded, exported
 * symbols and the ".modinfo" entries that the module loader reads. */
#ifndef LINUX22_MODULE_H
#define LINUX22_MODULE_H

#include <linux22/kernel.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LINUX22_STR2(x) #x
#define LINUX22_STR(x) LINUX22_STR2(x)
#define LINUX22_CAT2(a, b) a##b
#define LINUX22_CAT(a, b) LINUX22_CAT2(a, b)

/* Laid out as the loader's 72-byte module structure. */
struct module {
    unsigned long size_of_struct;
    struct module *next;
    const char *name;
    unsigned long size;
    long usecount;
    unsigned long flags;
    unsigned int nsyms;
    unsigned int ndeps;
    void *syms;
    void *deps;
    void *refs;
    int (*init)(void);
    void (*cleanup)(void);
    const void *ex_table_start;
    const void *ex_table_end;
    unsigned long pad[3];
};

#define MOD_RUNNING 1
#define MOD_VISITED 8
#define MOD_USED_ONCE 16

/* Defined for each module by the loader (and by the simulated kernel). */
extern struct module __this_module;
#if !defined(MODULE) && defined(LINUX22_MODULE_NAME)
/* On the simulated kernel each driver built with its own module name keeps
 * its own record, so that several drivers share one test program. */
struct module *linux22_module_record(const char *name);
#define __this_module (*linux22_module_record(LINUX22_STR(LINUX22_MODULE_NAME)))
/* ... and its own entry points: init_module_<name>, cleanup_module_<name>. */
#define init_module LINUX22_CAT(init_module_, LINUX22_MODULE_NAME)
#define cleanup_module LINUX22_CAT(cleanup_module_, LINUX22_MODULE_NAME)
#endif
#define THIS_MODULE (&__this_module)
#define MOD_INC_USE_COUNT \
    (__this_module.usecount++, __this_module.flags |= MOD_VISITED | MOD_USED_ONCE)
#define MOD_DEC_USE_COUNT (__this_module.usecount--, __this_module.flags |= MOD_VISITED)
#define MOD_IN_USE (__this_module.usecount != 0)

#if defined(MODULE)
#define LINUX22_MODINFO(tag, text) \
    static const char LINUX22_CAT(__module_, tag)[] \
        __attribute__((section(".modinfo"), used, aligned(1))) = text
/* A module parameter "parm_<var>=<type>"; the variable must be global. */
#define MODULE_PARM(var, type) LINUX22_MODINFO(LINUX22_CAT(parm_, var), "parm_" #var "=" type)
/* Exports a symbol under its versioned name (the name after renaming). */
struct module_symbol {
    unsigned long value;
    const char *name;
};
#define EXPORT_SYMBOL(sym) \
    static const char LINUX22_CAT(__kstrtab_, sym)[] = LINUX22_STR(sym); \
    static const struct module_symbol LINUX22_CAT(__ksymtab_, sym) \
        __attribute__((section("__ksymtab"), used)) = {(unsigned long)&sym, LINUX22_CAT(__kstrtab_, sym)}
#if !defined(__NO_VERSION__)
LINUX22_MODINFO(kernel_version, "kernel_version=" LINUX22_UTS_RELEASE);
LINUX22_MODINFO(using_checksums, "using_checksums=1");
#endif
#else
#define MODULE_PARM(var, type) extern int __module_parm_unused_##var
#define EXPORT_SYMBOL(sym) extern int __ksymtab_unused_##sym
#endif

#ifdef __cplusplus
}
#endif
#endif
