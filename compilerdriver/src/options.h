// The compiler driver's command line: environment variables read first, long
// options rewritten through the long option map, the two passes that fill the
// switch and input tables and the option queues, and the marking of the
// switches that some spec names.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct SwitchEntry {
    std::string name;              // text after "-", or the whole "+e..." word
    std::vector<std::string> args; // separate argument words
    int live = 0;                  // 0 unknown, 1 live, -1 overridden by a later switch
    bool valid = false;            // a spec names it, or the driver understands it
};

struct InputEntry {
    std::string name;
    std::optional<std::string> language; // "-x" language, "c" (help dummy), "*" (linker input)
};

struct LongOption {
    const char *name;
    const char *equivalent;
    const char *letters; // a: argument required, o: allowed, j: joined, *: rest of name is the argument
};

extern std::vector<SwitchEntry> switches;
extern std::vector<InputEntry> inputs;
// Counts from the first pass: inputs (files and linker options), real inputs (files).
extern size_t input_count, real_input_count;

extern std::vector<std::string> preprocessor_options; // %Z
extern std::vector<std::string> assembler_options;    // %Y
extern std::vector<std::string> linker_options;       // %X, %x
extern std::vector<std::string> user_specs_files;

extern bool save_temps_flag, help_flag, compile_only, have_output;
extern bool print_search_dirs, print_multi_lib, print_multi_directory;
extern std::optional<std::string> print_file_name, print_prog_name;
extern std::string spec_version, spec_machine;
// ZORC_EXEC_PREFIX as given, later with machine and version: what %I passes after -iprefix.
extern std::optional<std::string> exec_prefix_text;

// Inputs that failed, plus one for a failed link or an unreadable input file.
extern int error_count;

extern const char builtin_version_string[];
// That string up to its first blank ("trovik-2.91.66"): the default compiler
// and spec version.
std::string builtin_compiler_version();

void queue_preprocessor_option(const std::string &option);
void queue_assembler_option(const std::string &option);
void queue_linker_option(const std::string &option);

std::vector<std::string> expand_long_options(const std::vector<std::string> &argv);
void scan_command_line(const std::vector<std::string> &argv);
void check_all_switches();

// Whether the switch `name` (the text after "-") takes the next word as its
// argument: one of the argument letters alone, or one of the word switches.
bool takes_argument_word(const std::string &name);

void reset_options();
