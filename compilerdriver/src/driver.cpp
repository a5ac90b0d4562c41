// The compiler driver's main sequence.
#include "driver.h"

#include "compilers.h"
#include "diag.h"
#include "execute.h"
#include "multilib.h"
#include "options.h"
#include "prefix.h"
#include "spec_lang.h"
#include "specs.h"
#include "tempfiles.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// setenv fails only for want of memory with the names used here.
void put_environment(const char *name, const std::string &value) {
    if (setenv(name, value.c_str(), 1) != 0)
        memory_exhausted();
}

std::string quote_for_options(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out;
}

// "COLLECT_ZORC_OPTIONS": every switch and its words, shell-quoted.
void export_collect_options() {
    std::string value;
    for (const SwitchEntry &sw : switches) {
        if (!value.empty())
            value += ' ';
        value += "'-" + quote_for_options(sw.name) + "'";
        for (const std::string &arg : sw.args)
            value += " '" + quote_for_options(arg) + "'";
    }
    put_environment("COLLECT_ZORC_OPTIONS", value);
}

void read_all_specs() {
    auto main_specs = search_prefix_list(startfile_prefixes, "specs", R_OK);
    if (main_specs && *main_specs != "specs")
        load_specs_file(*main_specs, true);
    else
        load_builtin_specs();

    std::string installed = "/usr/lib/zorc-lib/" + machine_only_suffix + "specs";
    if (access(installed.c_str(), R_OK) == 0)
        load_specs_file(installed, true);

    for (const std::string &name : user_specs_files) {
        auto found = search_prefix_list(startfile_prefixes, name, R_OK);
        load_specs_file(found ? *found : name, false);
    }

    if (!cross_compile.empty() && cross_compile[0] == '0') {
        insert_prefix(startfile_prefixes, "/usr/lib/", "LINKTOOLS", false, 0, nullptr);
        insert_prefix(startfile_prefixes, "/lib/", "LINKTOOLS", false, 0, nullptr);
        insert_prefix(startfile_prefixes, "/usr/lib/", "LINKTOOLS", false, 0, nullptr);
    }

    if (const char *prefix = std::getenv("ZORC_EXEC_PREFIX"))
        exec_prefix_text = std::string(prefix) + spec_machine + "/" + spec_version + "/";
}

bool is_file_input(const InputEntry &input) {
    return input.name != "-" && !(input.language && *input.language == "*");
}

// The file names that -o gives: "-o NAME", or "-oNAME" as one word.
std::vector<std::string> output_file_names() {
    std::vector<std::string> names;
    for (const SwitchEntry &sw : switches) {
        if (sw.name == "o")
            names.insert(names.end(), sw.args.begin(), sw.args.end());
        else if (sw.name.size() > 1 && sw.name[0] == 'o' && sw.args.empty())
            names.push_back(sw.name.substr(1));
    }
    return names;
}

// Where a name that need not exist yet would be: its directory resolved
// (links and ".." followed) and its last component.
std::string resolved_place(const std::string &name) {
    size_t slash = name.rfind('/');
    std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    char *real = realpath(directory.c_str(), nullptr);
    if (!real)
        return name;
    std::string place = std::string(real) + "/" + name.substr(slash == std::string::npos ? 0 : slash + 1);
    std::free(real);
    return place;
}

// Whether a file written under one name replaces what the other one names:
// one regular file under both names (or links), or two names of which
// neither exists yet in one place. A device or a pipe loses nothing by being
// written, so /dev/null may be input and output at once.
bool same_file(const std::string &a, const std::string &b) {
    struct stat a_st, b_st;
    bool a_exists = stat(a.c_str(), &a_st) == 0, b_exists = stat(b.c_str(), &b_st) == 0;
    if (a_exists && b_exists)
        return S_ISREG(a_st.st_mode) && a_st.st_dev == b_st.st_dev && a_st.st_ino == b_st.st_ino;
    return !a_exists && !b_exists && resolved_place(a) == resolved_place(b);
}

// A pass told to write its output over one of its inputs would destroy the
// source before reading it (`-c prog.c -o prog.c`): refuse before anything
// runs. The same path, or the same file under another name or link.
void refuse_output_over_input() {
    for (const std::string &output : output_file_names()) {
        if (output == "-")
            continue;
        for (const InputEntry &input : inputs)
            if (is_file_input(input) && same_file(input.name, output))
                die("input file `%s' is the same as output file `%s'", input.name.c_str(), output.c_str());
    }
}

// Every spec is planned before anything runs to learn what its steps write:
// the intermediates that -save-temps keeps in the current directory under
// the input's base name, and the object or assembly a step names after its
// input. None may land on an input (`-save-temps -c a.c a.s` would write
// a.c's assembly over the a.s the user wrote, `-S a.c a.s` and `-c x.c x.o`
// replace a file that the step does not even use), a kept one not on the
// output (`-save-temps -c a.c -o a.s` would assemble a.s onto itself), and
// no two inputs may write one file (`-c a.c sub/a.c` would keep sub/a.c's
// object only). One file given twice makes the same results twice.
void refuse_outputs_over_inputs_and_each_other() {
    // The inputs by file, so that thousands of them cost one look each: an
    // input exists, so only an existing regular file can be one.
    std::map<std::pair<dev_t, ino_t>, const std::string *> input_files;
    for (const InputEntry &input : inputs) {
        struct stat st;
        if (is_file_input(input) && stat(input.name.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            input_files.emplace(std::make_pair(st.st_dev, st.st_ino), &input.name);
    }
    std::vector<std::string> outputs = output_file_names();
    struct Writer {
        size_t input;
        std::string name;
    };
    std::map<std::string, Writer> writers;

    // The link, planned last, has no input of its own; what it writes is
    // where -o says, looked at already, so only files it keeps are new.
    for (size_t i = 0; i <= inputs.size(); i++) {
        PlannedFiles plan;
        if (i < inputs.size()) {
            set_input_file(i);
            std::optional<CompilerEntry> entry = find_compiler_entry(inputs[i].name, inputs[i].language, false);
            if (!entry || (!entry->spec[0].empty() && entry->spec[0][0] == '#'))
                continue;
            plan = plan_files(entry->joined());
        } else if (save_temps_flag) {
            plan = plan_files(link_command_spec);
        }
        std::set<std::string> kept(plan.kept.begin(), plan.kept.end());
        std::set<std::string> landings; // where this input's files land, each looked at once
        for (const std::vector<std::string> *names : {&plan.kept, &plan.written})
            for (const std::string &name : *names) {
                bool is_kept = names == &plan.kept;
                if (!is_kept && kept.count(name))
                    continue;
                // An existing regular file is known by itself, a new name by
                // where it resolves to; a device or a pipe loses nothing.
                struct stat st;
                bool exists = stat(name.c_str(), &st) == 0;
                if (exists && !S_ISREG(st.st_mode))
                    continue;
                std::string landing = exists ? std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)
                                             : "new " + resolved_place(name);
                if (!landings.insert(landing).second)
                    continue;
                auto input = exists ? input_files.find(std::make_pair(st.st_dev, st.st_ino)) : input_files.end();
                if (input != input_files.end() && is_kept)
                    die("intermediate file `%s' kept by -save-temps is the same as input file `%s'", name.c_str(),
                        input->second->c_str());
                if (input != input_files.end())
                    die("input file `%s' is the same as output file `%s'", input->second->c_str(), name.c_str());
                if (is_kept)
                    for (const std::string &output : outputs)
                        if (output != "-" && same_file(name, output))
                            die("intermediate file `%s' kept by -save-temps is the same as output file `%s'",
                                name.c_str(), output.c_str());
                if (i == inputs.size())
                    continue;
                auto [other, added] = writers.emplace(landing, Writer{i, name});
                const InputEntry &first = inputs[other->second.input];
                if (!added && !(first.language == inputs[i].language && same_file(first.name, inputs[i].name)))
                    die("output file `%s' of `%s' is the same as output file `%s' of `%s'", name.c_str(),
                        inputs[i].name.c_str(), other->second.name.c_str(), first.name.c_str());
            }
    }
}

size_t real_inputs_in_table() {
    size_t n = 0;
    for (const InputEntry &input : inputs)
        if (!(input.language && *input.language == "*"))
            n++;
    return n;
}

// Compiles every input through the spec of its language; returns which
// inputs no compiler claims, so they go to the linker as they are.
std::vector<char> compile_inputs() {
    std::vector<char> explicit_linker_input(inputs.size(), 0);
    for (size_t i = 0; i < inputs.size(); i++) {
        set_input_file(i);
        std::optional<CompilerEntry> entry = find_compiler_entry(inputs[i].name, inputs[i].language);
        if (!entry) {
            explicit_linker_input[i] = 1;
            continue;
        }
        if (!entry->spec[0].empty() && entry->spec[0][0] == '#') {
            report_error("%s: %s compiler not installed on this system", inputs[i].name.c_str(),
                         entry->spec[0].c_str() + 1);
            continue;
        }
        if (run_spec(entry->joined()) < 0) {
            remove_failure_files();
            error_count++;
        }
        forget_failure_files();
    }
    return explicit_linker_input;
}

// Runs the link command; returns whether it started anything.
bool link_outputs() {
    if (linker_name_spec == "bindery" && !search_prefix_list(exec_prefixes, "bindery", X_OK))
        linker_name_spec = "ld";
    put_environment("COMPILER_PATH", join_prefix_list(exec_prefixes));
    put_environment("LIBRARY_PATH", join_prefix_list(startfile_prefixes));
    long before = execution_count;
    if (run_spec(link_command_spec) < 0)
        error_count = 1;
    return execution_count != before;
}

} // namespace

void read_command_line_and_specs(const std::vector<std::string> &args, bool read_specs_files) {
    scan_command_line(args);
    export_collect_options();
    reset_compilers();
    machine_suffix = spec_machine + "/" + spec_version + "/";
    machine_only_suffix = spec_machine + "/";
    if (read_specs_files)
        read_all_specs();
    else
        load_builtin_specs();
    check_all_switches();
    set_multilib_dir();
}

namespace {

int run_driver(int argc, char **argv) {
    std::string invocation = argc > 0 && argv[0] ? argv[0] : "zorc";
    size_t slash = invocation.rfind('/');
    program_name = slash == std::string::npos ? invocation : invocation.substr(slash + 1);

    install_fatal_signal_handlers();
    // The passes are reaped by waiting for them. SIGCHLD left ignored by a
    // parent would have the kernel reap them instead, and every wait fail.
    signal(SIGCHLD, SIG_DFL);
    put_environment("COLLECT_ZORC", invocation);

    std::vector<std::string> args;
    for (int i = 0; i < argc; i++)
        args.push_back(argv[i] ? argv[i] : "");
    if (args.empty())
        args.push_back(invocation);
    read_command_line_and_specs(args, true);
    for (const SwitchEntry &sw : switches)
        if (!sw.valid)
            report_error("unrecognized option `-%s'", sw.name.c_str());

    if (print_informational())
        return 0;

    if (help_flag) {
        print_help();
        if (!verbose_flag) {
            print_bug_report_lines();
            return 0;
        }
    }

    if (verbose_flag) {
        if (compiler_version == builtin_compiler_version())
            std::fprintf(stderr, "zorc version %s\n", builtin_version_string);
        else
            std::fprintf(stderr, "zorc driver version %s executing zorc version %s\n", builtin_version_string,
                         compiler_version.c_str());
        if (input_count == 0)
            return 0;
    }

    if (real_inputs_in_table() == 0)
        die("No input files");

    output_names.clear();
    for (const InputEntry &input : inputs)
        output_names.push_back(input.name);
    refuse_output_over_input();
    refuse_outputs_over_inputs_and_each_other();
    for (const InputEntry &input : inputs)
        if (is_file_input(input))
            protect_input_file(input.name.c_str());

    std::vector<char> explicit_linker_input = compile_inputs();

    bool linker_was_run = false;
    if (error_count == 0)
        linker_was_run = link_outputs();

    warn_unused_prefixes(exec_prefixes);
    warn_unused_prefixes(startfile_prefixes);

    if (!linker_was_run && error_count == 0)
        for (size_t i = 0; i < inputs.size(); i++)
            if (explicit_linker_input[i])
                report_error("%s: linker input file unused since linking not done", output_names[i].c_str());

    if (error_count != 0)
        remove_failure_files();
    remove_temp_files();

    if (help_flag)
        print_bug_report_lines();
    return error_count == 0 ? 0 : 1;
}

} // namespace

int zorc_main(int argc, char **argv) {
    install_allocation_failure_handler();
    // What the handler cannot see: the containers refuse a size beyond any
    // memory before they ask for it.
    try {
        return run_driver(argc, argv);
    } catch (const std::bad_alloc &) {
        memory_exhausted();
    } catch (const std::length_error &) {
        memory_exhausted();
    }
}

void reset_driver_state() {
    reset_temp_files();
    reset_prefixes();
    reset_specs();
    reset_options();
    reset_compilers();
    reset_spec_language();
    reset_multilib();
    verbose_flag = 0;
    execution_count = 0;
}
