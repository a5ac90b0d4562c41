// Making, finding and freeing the nodes of the loaded-module list, and the
// parsers of the module files; for the hardware component and its tests.
#pragma once

#include "hardware/modules.h"

#include <string>
#include <vector>

// "/bin/insmod" and "/modules/<name>.o": how every node's vector begins.
std::vector<std::string> insmodArguments(const std::string &name);

LoadedModule *newLoadedModule(const std::string &name, DriverType type, NetSubtype subtype,
                              const std::vector<std::string> &args);
void appendLoadedModule(ModuleList *modules, LoadedModule *node);
void setModuleArguments(LoadedModule *node, const std::vector<std::string> &args);
void removeLoadedModule(ModuleList *modules, LoadedModule *node);
void freeLoadedModule(LoadedModule *node);

// The texts of modules.dep and conf.modules, already read.
void parseModuleDeps(const std::string &text);
void markModulesInConfig(const std::string &text, ModuleList *modules);
void readModulesFromConfig(const std::string &text, ModuleList *modules);
