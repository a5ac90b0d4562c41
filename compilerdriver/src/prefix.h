// Search lists of the compiler driver: where it finds its programs
// (`exec`), its startfiles, libraries and specs files (`startfile`) and the
// include directories it hands to the preprocessor (`include`), with the
// relocation of standard directories through the "<KEY>_ROOT" variables.
#pragma once

#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

struct SearchDir {
    std::string directory;
    int suffix_rule = 0; // 0: machine subdirectory and plain; 1: subdirectory only; 2: also machine-only
    bool *used = nullptr;
};

struct SearchList {
    std::string name;
    std::vector<SearchDir> dirs;
};

extern SearchList exec_prefixes;
extern SearchList startfile_prefixes;
extern SearchList include_prefixes;

// "/usr" unless ZORC_EXEC_PREFIX replaces it.
extern std::string standard_prefix;
// Spec machine + "/" + spec version + "/", and spec machine + "/".
extern std::string machine_suffix;
extern std::string machine_only_suffix;
// The chosen multilib directory, none for ".".
extern std::optional<std::string> multilib_dir;

// Shared used flags: every -B directory; the two standard directories once
// -b or -V asked for them.
extern bool warn_B;
extern bool warn_std;
extern bool *warn_std_ptr;

void insert_prefix(SearchList &list, const std::string &directory, const char *key, bool at_front,
                   int suffix_rule, bool *used);
std::string relocate_path(const std::string &path, const char *key);
std::string expand_path_prefix(const std::string &name);
std::optional<std::string> key_root_value(const std::string &key);

std::optional<std::string> search_prefix_list(SearchList &list, const std::string &name, int mode);
std::string find_startfile(const std::string &name);
// Whether directory + subdirectory is a directory the linker should be told
// about with -L ("/lib/" and "/usr/lib/" it searches anyway).
bool is_search_dir(const std::string &directory, const std::string &subdirectory);
// Every directory the list searches, with its subdirectories, ":"-separated.
std::string join_prefix_list(const SearchList &list);
void warn_unused_prefixes(const SearchList &list);

void reset_prefixes();
