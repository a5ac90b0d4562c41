// conf.modules: the loaded modules written for the second stage (aliases by
// class, options lines with the insmod parameters), and its two readers for
// appending to a file written before.
#include "hardware/modlist.h"

#include "core/install.h"
#include "core/log.h"
#include "core/windows.h"
#include "hardware/kerneltext.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

std::string configPath(const char *directory) { return std::string(directory) + "/conf.modules"; }

// The blank-separated words of a line; none for a line with a zero byte,
// which no text file holds.
std::vector<std::string> wordsOf(const std::string &line) {
    std::vector<std::string> words;
    if (line.find('\0') != std::string::npos)
        return words;
    const char *blanks = " \t\r";
    size_t at = line.find_first_not_of(blanks);
    while (at != std::string::npos) {
        size_t end = line.find_first_of(blanks, at);
        words.push_back(line.substr(at, end == std::string::npos ? end : end - at));
        at = line.find_first_not_of(blanks, end);
    }
    return words;
}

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

}  // namespace

int writeModuleConfig(const char *directory, ModuleList *modules, int append) {
    if (testing)
        return 0;
    std::string path = configPath(directory);
    if (!append && access(path.c_str(), F_OK) == 0) {
        logLine("backing up old conf.modules");
        rename(path.c_str(), (path + ".orig").c_str());
    }
    FILE *f = std::fopen(path.c_str(), append ? "a" : "w");
    if (!f) {
        errorWindow("cannot open module config file: %s", std::strerror(errno));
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
    // Writes land at the flush: a full disk shows up there or at the close.
    int error = 0;
    errno = 0;
    if (std::fflush(f) != 0 || std::ferror(f))
        error = errno ? errno : EIO;
    if (std::fclose(f) != 0 && !error)
        error = errno;
    bool failed = error != 0;
    if (failed) {
        errorWindow("cannot write module config file: %s", std::strerror(error));
        return 1;
    }
    return 0;
}

void markModulesInConfig(const std::string &text, ModuleList *modules) {
    for (const std::string &line : splitLines(text)) {
        std::vector<std::string> words = wordsOf(line);
        if (startsWith(line, "alias ") && words.size() >= 3) {
            DriverType type;
            NetSubtype subtype;
            if (!aliasClass(words[1], &type, &subtype))
                continue;
            if (LoadedModule *node = findOfClass(modules, words[2], type, subtype))
                node->flags |= MODULE_ALIAS_WRITTEN;
        } else if (startsWith(line, "options ") && words.size() >= 3) {
            if (LoadedModule *node = findLoadedModule(modules, words[1].c_str()))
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
    for (const std::string &line : splitLines(text)) {
        std::vector<std::string> words = wordsOf(line);
        if (startsWith(line, "alias ") && words.size() >= 3) {
            DriverType type;
            NetSubtype subtype;
            if (!aliasClass(words[1], &type, &subtype) || findLoadedModule(modules, words[2].c_str()))
                continue;
            appendLoadedModule(modules, newLoadedModule(words[2], type, subtype,
                                                        insmodArguments(words[2])));
        } else if (startsWith(line, "options ") && words.size() >= 3) {
            // The options are kept as one text, as the file has them.
            const std::string &name = words[1];
            size_t nameAt = line.find(name, 8);
            size_t textAt = line.find_first_not_of(" \t", nameAt + name.size());
            std::string options = trimmed(line.substr(textAt));
            std::vector<std::string> args = insmodArguments(name);
            args.push_back(options);
            LoadedModule *node = findLoadedModule(modules, name.c_str());
            if (node) {
                setModuleArguments(node, args);
            } else {
                appendLoadedModule(modules,
                                   newLoadedModule(name, DRIVER_OTHER, NET_NONE, args));
            }
        }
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
