// Named specs: the built-in command templates, the list that specs files
// redefine, extend, rename or add to, the link command, and the specs-file
// reader with its "%include", "%include_noerr" and "%rename" directives.
#pragma once

#include <list>
#include <memory>
#include <string>

// Holders of the built-in specs, read directly by the spec language and the
// driver so that a redefinition is seen everywhere.
extern std::string asm_spec, asm_final_spec, qprep_spec, qcomp_spec, qcompxx_spec, endfile_spec,
    link_spec, lib_spec, libzorc_spec, startfile_spec, switches_need_spaces, signed_char_spec,
    predefines_spec, cross_compile, multilib_select, multilib_defaults, multilib_extra,
    multilib_matches, linker_name_spec;
// The holder of `version`.
extern std::string compiler_version;
// `link_command`: not in the list, replaced by "*link_command" or an empty name.
extern std::string link_command_spec;

struct SpecEntry {
    std::string name;
    std::string *value;                // a built-in holder or `own`
    std::unique_ptr<std::string> own;  // for target specs and specs-file names
};

// In list order, newest definitions first.
extern std::list<SpecEntry> spec_list;

SpecEntry *find_spec(const std::string &name);
void load_builtin_specs();
void define_spec(const std::string &name, const std::string &value);
void load_specs_file(const std::string &path, bool main_file);
// "-dumpspecs": every entry as "*name:\nvalue\n\n".
void dump_specs();

// Deeper "%include" nesting than this is a specs file that includes itself.
constexpr int max_include_depth = 100;

void reset_specs();
