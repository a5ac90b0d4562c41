// conf.modules: the loaded modules written for the second stage (aliases by
// class, options lines with the insmod parameters), and its two readers for
// appending to a file written before.
#include "hardware/modlist.h"

#include "core/runstate.h"
#include "core/log.h"
#include "core/replacefile.h"
#include "core/windows.h"
#include "hardware/kerneltext.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

std::string configPath(const char *directory) { return std::string(directory) + "/conf.modules"; }

// The class an alias word gives its module: "eth<n>" network, "scsi_hostadapter"
// (with or without a number) SCSI; false for every other alias.
bool aliasClass(const std::string &word, DriverType *type, NetSubtype *subtype) {
    if (startsWith(word, "eth")) {
        *type = DRIVER_NET;
        *subtype = NET_ETHERNET;
        return true;
    }
    if (startsWith(word, "scsi_hostadapter")) {
        *type = DRIVER_SCSI;
        *subtype = NET_NONE;
        return true;
    }
    return false;
}

LoadedModule *findOfClass(ModuleList *modules, const std::string &name, DriverType type,
                          NetSubtype subtype) {
    for (LoadedModule *node = *modules; node; node = node->next)
        if (node->type == type && node->subtype == subtype && name == node->name)
            return node;
    return nullptr;
}

// One alias or options line of a conf.modules text that the readers know.
struct ConfigLine {
    bool isAlias;
    DriverType type;     // alias lines: the class the alias word gives
    NetSubtype subtype;
    std::string module;
    std::string options;  // options lines: the whole text after the name
};

// The alias lines for network ("eth<n>") and SCSI ("scsi_hostadapter[<n>]")
// modules and the options lines, in file order. A line with a zero byte is
// not text and counts for nothing.
std::vector<ConfigLine> configLines(const std::string &text) {
    std::vector<ConfigLine> lines;
    for (const std::string &line : splitLines(text)) {
        if (line.find('\0') != std::string::npos)
            continue;
        std::vector<std::string> words = splitWords(line);
        if (words.size() < 3)
            continue;
        ConfigLine entry{false, DRIVER_OTHER, NET_NONE, words[1], std::string()};
        if (startsWith(line, "alias ")) {
            if (!aliasClass(words[1], &entry.type, &entry.subtype))
                continue;
            entry.isAlias = true;
            entry.module = words[2];
        } else if (startsWith(line, "options ")) {
            size_t nameAt = line.find(entry.module, 8);
            entry.options = trimmed(line.substr(nameAt + entry.module.size()));
        } else {
            continue;
        }
        lines.push_back(entry);
    }
    return lines;
}

}  // namespace

int writeModuleConfig(const char *directory, ModuleList *modules, int append) {
    if (testing)
        return 0;
    std::string path = configPath(directory);
    // The second stage reads it: it is written beside the old file and takes
    // its name only when whole, so a full disk leaves the old one as it was.
    bool backUp = !append && access(path.c_str(), F_OK) == 0;
    ReplacementFile file;
    FILE *f = file.open(path) ? file.stream() : nullptr;
    if (!f) {
        errorWindow("cannot open module config file: %s", std::strerror(errno));
        return 1;
    }
    if (append && !file.copyExisting()) {
        errorWindow("cannot write module config file: %s", std::strerror(errno));
        return 1;
    }
    // An alias already in the file keeps its number, so the counters count
    // it too: a module appended later must not take that number again.
    int ethernet = 0, tokenRing = 0, scsi = 0;
    for (LoadedModule *node = *modules; node; node = node->next) {
        bool aliasWritten = node->flags & MODULE_ALIAS_WRITTEN;
        if (node->type == DRIVER_NET && node->subtype == NET_ETHERNET) {
            if (!aliasWritten)
                std::fprintf(f, "alias eth%d %s\n", ethernet, node->name);
            ethernet++;
        } else if (node->type == DRIVER_NET && node->subtype == NET_TOKENRING) {
            if (!aliasWritten)
                std::fprintf(f, "alias tr%d %s\n", tokenRing, node->name);
            tokenRing++;
        } else if (node->type == DRIVER_SCSI) {
            if (!aliasWritten) {
                if (scsi == 0)
                    std::fprintf(f, "alias scsi_hostadapter %s\n", node->name);
                else
                    std::fprintf(f, "alias scsi_hostadapter%d %s\n", scsi, node->name);
            }
            scsi++;
        }
        if (node->argCount > 2 && !(node->flags & MODULE_OPTIONS_WRITTEN)) {
            std::fprintf(f, "options %s", node->name);
            for (int i = 2; i < node->argCount; i++)
                std::fprintf(f, " %s", node->args[i]);
            std::fputc('\n', f);
        }
    }
    std::fputs("alias parport_lowlevel parport_pc\n", f);
    std::fputs("pre-install pcmcia_core /etc/rc.d/init.d/pcmcia start\n", f);
    if (backUp)
        logLine("backing up old conf.modules");
    if (!file.commit(backUp ? path + ".orig" : "")) {
        errorWindow("cannot write module config file: %s", std::strerror(errno));
        return 1;
    }
    return 0;
}

void markModulesInConfig(const std::string &text, ModuleList *modules) {
    for (const ConfigLine &line : configLines(text)) {
        if (line.isAlias) {
            if (LoadedModule *node = findOfClass(modules, line.module, line.type, line.subtype))
                node->flags |= MODULE_ALIAS_WRITTEN;
        } else if (LoadedModule *node = findLoadedModule(modules, line.module.c_str())) {
            node->flags |= MODULE_OPTIONS_WRITTEN;
        }
    }
}

int markConfiguredModules(const char *directory, ModuleList *modules) {
    std::string text;
    if (!readWholeFile(configPath(directory), &text)) {
        logLine("failed to open %s for module information", directory);
        return 1;
    }
    markModulesInConfig(text, modules);
    return 0;
}

void readModulesFromConfig(const std::string &text, ModuleList *modules) {
    for (const ConfigLine &line : configLines(text)) {
        LoadedModule *node = findLoadedModule(modules, line.module.c_str());
        if (line.isAlias) {
            if (!node)
                appendLoadedModule(modules, newLoadedModule(line.module, line.type, line.subtype,
                                                            insmodArguments(line.module)));
            continue;
        }
        // The options are kept as one text, as the file has them.
        std::vector<std::string> args = insmodArguments(line.module);
        args.push_back(line.options);
        if (node)
            setModuleArguments(node, args);
        else
            appendLoadedModule(modules,
                               newLoadedModule(line.module, DRIVER_OTHER, NET_NONE, args));
    }
}

int readModuleConfig(const char *directory, ModuleList *modules) {
    if (testing)
        return 0;
    std::string text;
    if (!readWholeFile(configPath(directory), &text))
        return 1;
    readModulesFromConfig(text, modules);
    return 0;
}
