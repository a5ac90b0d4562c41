// The run's list of loaded modules: nodes appended in load order, each with
// its own copies of the insmod argument vector and the module name.
#include "hardware/modlist.h"

#include <cstdlib>
#include <cstring>

// Keeps a singly linked list whose nodes own everything they point to: argument vector, strings
// and name are heap copies, so a caller's strings may go away after the call. A node is made
// detached, is linked in by appendLoadedModule, and from then on is freed by removal or together
// with the whole list. The functions that change the list take the address of its head, so an
// empty list needs no special case.
static void copyArguments(LoadedModule *node, const std::vector<std::string> &args) {
    // The extra slot stays zero and is the null that ends the vector, even when `args` is empty.
    node->args = static_cast<char **>(std::calloc(args.size() + 1, sizeof(char *)));
    for (size_t i = 0; i < args.size(); i++)
        node->args[i] = strdup(args[i].c_str());
    node->argCount = int(args.size());
}

static void freeArguments(LoadedModule *node) {
    for (int i = 0; i < node->argCount; i++)
        std::free(node->args[i]);
    std::free(node->args);
}

LoadedModule *newLoadedModule(const std::string &name, DriverType type, NetSubtype subtype,
                              const std::vector<std::string> &args) {
    // Zeroed memory gives a null `next` and no flags, so a new node counts as not yet written to
    // conf.modules.
    auto *node = static_cast<LoadedModule *>(std::calloc(1, sizeof(LoadedModule)));
    copyArguments(node, args);
    node->name = strdup(name.c_str());
    node->type = type;
    node->subtype = subtype;
    return node;
}

std::vector<std::string> insmodArguments(const std::string &name) {
    return {"/bin/insmod", "/modules/" + name + ".o"};
}

void appendLoadedModule(ModuleList *modules, LoadedModule *node) {
    LoadedModule **tail = modules;
    while (*tail)
        tail = &(*tail)->next;
    node->next = nullptr;
    *tail = node;
}

void setModuleArguments(LoadedModule *node, const std::vector<std::string> &args) {
    freeArguments(node);
    copyArguments(node, args);
}

void freeLoadedModule(LoadedModule *node) {
    freeArguments(node);
    std::free(node->name);
    std::free(node);
}

LoadedModule *findLoadedModule(ModuleList *modules, const char *name) {
    for (LoadedModule *node = *modules; node; node = node->next)
        if (std::strcmp(node->name, name) == 0)
            return node;
    return nullptr;
}

void removeLoadedModule(ModuleList *modules, LoadedModule *node) {
    // `link` is the pointer that leads to the current node, so the head is unlinked like any
    // other; a node not in the list is left unfreed.
    for (LoadedModule **link = modules; *link; link = &(*link)->next) {
        if (*link == node) {
            *link = node->next;
            freeLoadedModule(node);
            return;
        }
    }
}

void freeModuleList(ModuleList *modules) {
    while (LoadedModule *node = *modules) {
        *modules = node->next;
        freeLoadedModule(node);
    }
}
