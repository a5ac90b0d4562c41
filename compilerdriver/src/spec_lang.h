// The spec language: expansion of command templates against the command
// line, the current input and the driver's state into argument words, and
// the running of each finished command line.
#pragma once

#include <string>
#include <vector>

// Finished words of the command being built; "|" separates pipeline members.
extern std::vector<std::string> argbuf;

// The input being compiled, as the escapes see it.
extern std::string input_filename;   // %i
extern size_t input_file_number;
extern std::string input_basename;   // after the last "/"
extern size_t basename_length;       // up to the suffix's "."
extern std::string input_suffix;     // after that "."
// Output name of every input, initially the input itself; %w replaces the
// current one, %o passes them all to the linker.
extern std::vector<std::string> output_names;

struct TempNameEntry {
    std::string suffix;
    bool unique;
    std::string filename;
};

int do_spec_1(const char *spec, bool literal, const char *soft_matched_part);
const char *handle_braces(const char *p);
int run_spec(const std::string &spec);
// The files that `spec` writes when it runs for the current input, found by
// expanding it as run_spec does, but without running, noting, reporting or
// making anything, so that they can be checked before any runs.
struct PlannedFiles {
    std::vector<std::string> kept;    // intermediates that -save-temps keeps
    // What a command is told to write, temporary files aside: the word after
    // "-o", or after "-MD" or "-MMD" (the preprocessor's dependency file).
    std::vector<std::string> written;
};
PlannedFiles plan_files(const std::string &spec);
void push_argument(const std::string &word, int delete_flag, bool output_flag);
void emit_switch(size_t index, bool omit_name, bool blanks);
bool switch_is_live(size_t index, int prefix_length);

// Sets the per-input state for inputs[index].
void set_input_file(size_t index);

// Expansion deeper than this is a spec that expands itself.
constexpr int max_spec_depth = 1000;
// Steps (characters and nested expansions) one run_spec may take before it
// is taken for a runaway, such as specs that double each other's output;
// far above what real command lines need.
extern size_t spec_work_limit;

void reset_spec_language();
