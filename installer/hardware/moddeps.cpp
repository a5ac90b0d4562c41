// "/modules/modules.dep": which modules each module needs, read once at
// start-up and kept for the run.
#include "hardware/modules.h"

#include "core/log.h"
#include "hardware/kerneltext.h"
#include "hardware/modlist.h"

#include <cerrno>
#include <cstring>
#include <map>

namespace {

// Module name to the modules it needs, in listed order.
std::map<std::string, std::vector<std::string>> dependencyTable;

}  // namespace

// The table from the file's text: "name: needed needed ...", one module a
// line. Lines without a colon or with nothing after it are dropped; a
// module listed twice keeps its first line.
void parseModuleDeps(const std::string &text) {
    for (const std::string &line : splitLines(text)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos || line.find('\0') != std::string::npos)
            continue;
        std::string name = trimmed(line.substr(0, colon));
        std::vector<std::string> needs = splitWords(line.substr(colon + 1));
        if (name.empty() || needs.empty())
            continue;
        dependencyTable.emplace(name, needs);
    }
}

int readModuleDeps(const char *path) {
    std::string text;
    if (!readWholeFile(path, &text)) {
        logLine("error opening %s: %s", path, std::strerror(errno));
        return 1;
    }
    dependencyTable.clear();
    parseModuleDeps(text);
    return 0;
}

std::vector<std::string> moduleDependencies(const char *name) {
    auto row = dependencyTable.find(name);
    return row == dependencyTable.end() ? std::vector<std::string>() : row->second;
}

void freeModuleDeps() { dependencyTable.clear(); }
