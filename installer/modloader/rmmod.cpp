// rmmod: removes named modules that nothing uses, or every unused module
// marked for automatic removal. The module list and its users come from
// query_module on kernels with the newer interface, else from "/proc/modules".
#include "loader.h"
#include "modcalls.h"
#include "modloader.h"

#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <sstream>

namespace {

// The removal loop acts on NAMED entries alone. REMOVABLE replaces it just before the kernel is
// asked to delete the module.
enum Status { NOT_NAMED = 0, NAMED = 1, REMOVABLE = 3 };

struct LoadedModuleEntry {
    std::string name;
    // Positions in the same table. They stay valid because entries are only appended, never moved
    // or erased.
    std::vector<size_t> users;  // indices of the modules that use this one
    int status = NOT_NAMED;
    // Set only once delete_module succeeded, so a module that failed to go still counts as a user
    // of others.
    bool removed = false;
};

typedef std::vector<LoadedModuleEntry> ModuleTable;

// Linear search for the first entry of that name. The result is signed so that -1 can mean absent;
// check it before using it as an index.
long findModule(const ModuleTable &modules, const std::string &name) {
    for (size_t i = 0; i < modules.size(); i++)
        if (modules[i].name == name)
            return static_cast<long>(i);
    return -1;
}

// Users always stand before the modules they use (the kernel lists the
// newest first); anything else is a list we do not understand.
bool addUser(ModuleTable *modules, size_t module, const std::string &user) {
    long index = findModule(*modules, user);
    // The bound also refuses a module that uses itself: for the module at index 2, only users at 0
    // and 1 are accepted.
    if (index < 0 || static_cast<size_t>(index) >= module) {
        loader_error("strange module reference: %s used by %s?\n",
                     (*modules)[module].name.c_str(), user.c_str());
        return false;
    }
    (*modules)[module].users.push_back(static_cast<size_t>(index));
    return true;
}

// Fills the table in two passes, all names first and then the users of each, because addUser looks
// users up in the table.
bool readModulesNew(ModuleTable *modules) {
    std::vector<char> buffer;
    uint32_t count;
    std::vector<std::string> names;
    buffer.assign(1024, 0);
    bool answered = query_growing(nullptr, modcalls::QM_MODULES, &buffer, &count);
    // A failed query leaves its own errno for "%m". A query that was answered but whose names do
    // not split has none, so EPROTO is put in its place.
    if (!answered || !split_names(buffer, count, &names)) {
        if (answered)
            errno = EPROTO;
        loader_error("QM_MODULES: %m");
        return false;
    }
    for (const std::string &name : names)
        modules->push_back({name, {}, NOT_NAMED, false});
    for (size_t i = 0; i < modules->size(); i++) {
        std::vector<std::string> users;
        buffer.assign(1024, 0);
        answered = query_growing((*modules)[i].name.c_str(), modcalls::QM_REFS, &buffer, &count);
        if (!answered || !split_names(buffer, count, &users)) {
            if (answered)
                errno = EPROTO;
            loader_error("QM_REFS: %m");
            return false;
        }
        for (const std::string &user : users)
            if (!addUser(modules, i, user))
                return false;
    }
    return true;
}

// Reads the whole list before parsing it, so a line cut by the end of one read is joined again.
bool readModulesOld(ModuleTable *modules) {
    const char *path = modcalls::proc_modules_path();
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        loader_error("%s: %m", path);
        return false;
    }
    std::string text;
    std::vector<char> buffer(8192);
    for (;;) {
        ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            loader_error("%s: %m", path);
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        text.append(buffer.data(), n);
        // A full buffer suggests more is waiting, so the next read gets twice the room, from 8192
        // bytes up to 16 MiB.
        if (static_cast<size_t>(n) == buffer.size() && buffer.size() < (1u << 24))
            buffer.resize(buffer.size() * 2);
    }
    close(fd);

    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name;
        if (!(words >> name))
            continue;
        // The entry goes in before its users are read, since addUser takes its index, size() - 1,
        // and accepts only users from earlier lines.
        modules->push_back({name, {}, NOT_NAMED, false});
        // Users stand between brackets: "a 4096 0 [b c]" gives b and c. A line without brackets is
        // a module with no users.
        size_t open = line.find('['), close = line.find(']', open);
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream users(line.substr(open + 1, close - open - 1));
        std::string user;
        while (users >> user)
            if (!addUser(modules, modules->size() - 1, user))
                return false;
    }
    return true;
}

void usage() { fputs("Usage: rmmod [-a] [-s] module ...\n", stderr); }

int rmmodRun(int argc, char **argv) {
    loader_set_prefix("rmmod");
    // In glibc, 0 makes getopt start afresh, so an earlier scan in the same process leaves no
    // state behind. The "+" below stops at the first word that is not an option.
    optind = 0;
    bool all = false;
    int c;
    while ((c = getopt(argc, argv, "+asV")) != -1) {
        switch (c) {
        case 'a': all = true; break;
        case 's': loader_use_syslog("rmmod"); break;
        case 'V': fputs("rmmod version 2.1.55\n", stderr); break;
        default: usage(); return 1;
        }
    }
    // With -a, module names on the command line are not looked at; the null name leaves the choice
    // to the kernel.
    if (all) {
        if (modcalls::delete_module(nullptr) != 0) {
            loader_error("%m");
            return 1;
        }
        return 0;
    }
    if (optind >= argc) {
        usage();
        return 1;
    }

    ModuleTable modules;
    bool newer = modcalls::query_module(nullptr, modcalls::QM_PROBE, nullptr, 0, nullptr) == 0;
    if (!(newer ? readModulesNew(&modules) : readModulesOld(&modules)))
        return 1;

    // Every unknown name is reported before giving up, and nothing has been removed by then.
    bool missing = false;
    for (int i = optind; i < argc; i++) {
        long index = findModule(modules, argv[i]);
        if (index < 0) {
            loader_error("module %s not loaded", argv[i]);
            missing = true;
        } else {
            // A name given twice only sets the same status again, so the module is deleted once.
            modules[index].status = NAMED;
        }
    }
    if (missing)
        return 1;

    // Users come first in the list, so a user removed by this same command
    // no longer holds the module it used.
    for (LoadedModuleEntry &module : modules) {
        if (module.status != NAMED)
            continue;
        // For "rmmod mlprovider mlconsumer" with mlconsumer at 0 and mlprovider at 1, the user
        // goes first and its removed flag then frees mlprovider, whatever the order of the
        // arguments.
        bool used = std::any_of(module.users.begin(), module.users.end(),
                                [&](size_t user) { return !modules[user].removed; });
        if (used) {
            loader_error("%s is in use", module.name.c_str());
            continue;
        }
        module.status = REMOVABLE;
        if (modcalls::delete_module(module.name.c_str()) != 0)
            loader_error("%s: %m", module.name.c_str());
        else
            module.removed = true;
    }
    // One failure does not stop the loop, so the count of errors decides the status. It starts at
    // zero because rmmodMain resets it.
    return loader_error_count() ? 1 : 0;
}

}  // namespace

int rmmodMain(int argc, char **argv) {
    LoaderRunGuard guard;
    loader_reset();
    try {
        return rmmodRun(argc, argv);
    } catch (const std::bad_alloc &) {
        loader_error("Out of memory");
        return 1;
    }
}
