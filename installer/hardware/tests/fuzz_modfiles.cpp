// Fuzz target for the module files: "/modules/modules.dep" and the two
// conf.modules readers. The first byte picks the parser.
#include "hardware/modlist.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Runs the text after the first byte through one parser path, then checks and frees the module
// list it built. Case 1 marks modules in a list read from the same text, case 2 in a list that
// already holds "ne".
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    ModuleList modules = nullptr;
    switch (data[0] % 3) {
    case 0:
        parseModuleDeps(text);
        for (const char *name : {"ne", "a", ""})
            moduleDependencies(name);
        freeModuleDeps();
        break;
    case 1:
        readModulesFromConfig(text, &modules);
        markModulesInConfig(text, &modules);
        break;
    case 2:
        appendLoadedModule(&modules, newLoadedModule("ne", DRIVER_NET, NET_ETHERNET,
                                                     insmodArguments("ne")));
        markModulesInConfig(text, &modules);
        break;
    }
    // Each node needs at least two arguments, a null after the last one and a name that is not
    // empty.
    for (LoadedModule *node = modules; node; node = node->next)
        if (node->argCount < 2 || node->args[node->argCount] || !node->name[0])
            __builtin_trap();
    freeModuleList(&modules);
    return 0;
}
