// The compilers table and the search that finds an input's compile spec.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct CompilerEntry {
    std::string key;     // ".c", "-", "@c" ...
    std::string spec[4]; // used joined in order; absent ones are empty
    std::string joined() const;
};

// The working table: a copy of the built-in rows, then rows from specs files.
extern std::vector<CompilerEntry> compilers;

void reset_compilers();
void add_compiler_row(const std::string &key, const std::string &spec);
// The row for an input: by language when one is given, else by suffix; an
// alias row comes back with its own key and its language's specs. An unknown
// language is reported unless `report` is false.
std::optional<CompilerEntry> find_compiler_entry(const std::string &name,
                                                 const std::optional<std::string> &language, bool report = true);
