// Search lists, directory relocation and file search.
#include "prefix.h"

#include "diag.h"

#include <cstdlib>
#include <sys/stat.h>

// Directories enter a list through insert_prefix, which relocates them before storing, so a later
// search merely joins directory, suffix and name and probes the file system. standard_prefix is
// therefore read at insertion, the machine suffixes and multilib_dir at search time, and each must
// be set by then. search_prefix_list raises the used flags that warn_unused_prefixes reads once
// the searches are over. The state is global, and reset_prefixes puts it back for another run.
SearchList exec_prefixes{"exec", {}};
SearchList startfile_prefixes{"startfile", {}};
SearchList include_prefixes{"include", {}};

std::string standard_prefix = "/usr";
std::string machine_suffix;
std::string machine_only_suffix;
std::optional<std::string> multilib_dir;

bool warn_B = false;
bool warn_std = false;
bool *warn_std_ptr = nullptr;

std::optional<std::string> key_root_value(const std::string &key) {
    const char *value = std::getenv((key + "_ROOT").c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

// "@KEY/rest" takes KEY_ROOT and falls back on standard_prefix; "$KEY/rest" takes the variable KEY
// itself and falls back on "/usr". With ABC_ROOT set to "/opt/abc/", "@ABC/lib" becomes
// "/opt/abc/lib".
std::string expand_path_prefix(const std::string &name) {
    if (name.empty() || (name[0] != '@' && name[0] != '$'))
        return name;
    size_t slash = name.find('/');
    std::string key = name.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string rest = slash == std::string::npos ? std::string() : name.substr(slash);
    std::string value;
    if (name[0] == '@') {
        std::optional<std::string> root = key_root_value(key);
        value = root ? *root : standard_prefix;
    } else {
        const char *env = std::getenv(key.c_str());
        value = env ? env : "/usr";
    }
    // The rest begins with the slash, so one at the end of the value would be doubled.
    if (!value.empty() && value.back() == '/')
        value.pop_back();
    return value + rest;
}

// A "_ROOT" value that names a key again would expand for ever.
static const int max_relocation_steps = 64;

std::string relocate_path(const std::string &path, const char *key) {
    if (!key || path.compare(0, standard_prefix.size(), standard_prefix) != 0)
        return path;
    // A key that already begins with "$" keeps its own marker; another is looked up as a "_ROOT"
    // variable. With the prefix "/usr", key "ABC" and no ABC_ROOT, "/usr/lib/" becomes "@ABC/lib/"
    // and then "/usr/lib/" again.
    std::string marked = key[0] == '$' ? std::string(key) : "@" + std::string(key);
    std::string result = marked + path.substr(standard_prefix.size());
    int steps = 0;
    while (!result.empty() && (result[0] == '@' || result[0] == '$')) {
        if (++steps > max_relocation_steps)
            die("cannot relocate `%s': the root variables refer to each other", path.c_str());
        result = expand_path_prefix(result);
    }
    return result;
}

void insert_prefix(SearchList &list, const std::string &directory, const char *key, bool at_front,
                   int suffix_rule, bool *used) {
    SearchDir dir;
    dir.directory = relocate_path(directory, key);
    dir.suffix_rule = suffix_rule;
    dir.used = used;
    // Directories may share one flag, so a new insertion also clears what an earlier search
    // recorded in it.
    if (used)
        *used = false;
    if (at_front)
        list.dirs.insert(list.dirs.begin(), std::move(dir));
    else
        list.dirs.push_back(std::move(dir));
}

static bool passes_access(const std::string &path, int mode) {
    if (access(path.c_str(), mode) != 0)
        return false;
    if (mode & X_OK) {
        // A directory is searchable, not a program.
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            return false;
    }
    return true;
}

// The first hit wins, in list order and within a directory from the machine subdirectory to the
// plain one. Nothing puts a slash between the parts, so directories and suffixes must end in one:
// "/usr/lib/" + "m/1/" + "crt1.o".
std::optional<std::string> search_prefix_list(SearchList &list, const std::string &name, int mode) {
    if (!name.empty() && name[0] == '/') {
        if (passes_access(name, mode))
            return name;
        return std::nullopt;
    }
    for (SearchDir &dir : list.dirs) {
        std::string candidates[3];
        int n = 0;
        candidates[n++] = dir.directory + machine_suffix + name;
        if (dir.suffix_rule == 2)
            candidates[n++] = dir.directory + machine_only_suffix + name;
        if (dir.suffix_rule == 0)
            candidates[n++] = dir.directory + name;
        for (int i = 0; i < n; i++) {
            if (passes_access(candidates[i], mode)) {
                if (dir.used)
                    *dir.used = true;
                return candidates[i];
            }
        }
    }
    return std::nullopt;
}

std::string find_startfile(const std::string &name) {
    if (multilib_dir) {
        if (auto found = search_prefix_list(startfile_prefixes, *multilib_dir + "/" + name, R_OK))
            return *found;
    }
    if (auto found = search_prefix_list(startfile_prefixes, name, R_OK))
        return *found;
    // A file found nowhere keeps its bare name, which goes on the command line as it stands.
    return name;
}

bool is_search_dir(const std::string &directory, const std::string &subdirectory) {
    std::string path = directory + subdirectory;
    if (path.empty() || path.back() != '/')
        path += '/';
    // The final "." lets "/usr/lib" and "/usr/lib/" compare alike.
    path += '.';
    if (path == "/lib/." || path == "/usr/lib/.")
        return false;
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string join_prefix_list(const SearchList &list) {
    std::string result;
    // An empty result does not prove that nothing was added, since a directory may be empty; hence
    // the separate flag.
    bool first = true;
    auto add = [&](const std::string &dir, const std::string &sub) {
        if (!first)
            result += ':';
        first = false;
        result += dir;
        result += sub;
    };
    for (const SearchDir &dir : list.dirs) {
        add(dir.directory, machine_suffix);
        if (dir.suffix_rule == 2)
            add(dir.directory, machine_only_suffix);
        if (dir.suffix_rule == 0)
            add(dir.directory, "");
    }
    return result;
}

void warn_unused_prefixes(const SearchList &list) {
    for (const SearchDir &dir : list.dirs) {
        if (!dir.used || *dir.used)
            continue;
        if (dir.suffix_rule != 0)
            report_error("file path prefix `%s%s' never used", dir.directory.c_str(),
                         machine_suffix.c_str());
        else
            report_error("file path prefix `%s' never used", dir.directory.c_str());
        *dir.used = true;
    }
}

void reset_prefixes() {
    exec_prefixes.dirs.clear();
    startfile_prefixes.dirs.clear();
    include_prefixes.dirs.clear();
    standard_prefix = "/usr";
    machine_suffix.clear();
    machine_only_suffix.clear();
    multilib_dir.reset();
    warn_B = warn_std = false;
    warn_std_ptr = nullptr;
}
