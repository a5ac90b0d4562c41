// Command-line reading: environment, long options, both passes, validation.
#include "options.h"

#include "compilers.h"
#include "diag.h"
#include "prefix.h"
#include "specs.h"
#include "tempfiles.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

// Turns the environment and the command line into recorded switches, inputs, queued sub-process
// options and search directories. scan_command_line sets the order: environment first, then long
// options rewritten to short ones, then two passes over the result with the standard directories
// added in between. The first pass settles flags that hold for the whole line and counts inputs;
// the second relies on those flags and records switches and inputs in order. Both must step over
// the same argument words. check_all_switches then marks switches that the specs name, and
// reset_options restores the defaults for another scan.
std::vector<SwitchEntry> switches;
// An entry carries the language of the -x in force, no language without one, or "*" for linker
// words such as "-lm".
std::vector<InputEntry> inputs;
// input_count includes linker words and the help request; real_input_count has just the plain
// words, and the checks on -o use that one.
size_t input_count, real_input_count;
std::vector<std::string> preprocessor_options, assembler_options, linker_options;
std::vector<std::string> user_specs_files;
bool save_temps_flag, help_flag, compile_only, have_output;
bool print_search_dirs, print_multi_lib, print_multi_directory;
std::optional<std::string> print_file_name, print_prog_name;
std::string spec_version, spec_machine;
// ZORC_EXEC_PREFIX as given, without the cut that standard_prefix may get.
std::optional<std::string> exec_prefix_text;
int error_count;

const char builtin_version_string[] = "trovik-2.91.66 19990314 (velk-1.1.2 release)";

// Gives "trovik-2.91.66", the text before the first blank.
std::string builtin_compiler_version() {
    return std::string(builtin_version_string, std::strcspn(builtin_version_string, " "));
}

namespace {

// The long option map, in the order it is searched.
const LongOption long_options[] = {
    {"--all-warnings", "-Wall", ""},
    {"--ansi", "-ansi", ""},
    {"--assemble", "-S", ""},
    {"--assert", "-A", "a"},
    {"--comments", "-C", ""},
    {"--compile", "-c", ""},
    {"--debug", "-g", "oj"},
    {"--define-macro", "-D", "aj"},
    {"--dependencies", "-M", ""},
    {"--dump", "-d", "a"},
    {"--dumpbase", "-dumpbase", "a"},
    {"--entry", "-e", ""},
    {"--extra-warnings", "-W", ""},
    {"--for-assembler", "-Wa", "a"},
    {"--for-linker", "-Xlinker", "a"},
    {"--force-link", "-u", "a"},
    {"--imacros", "-imacros", "a"},
    {"--include", "-include", "a"},
    {"--include-barrier", "-I-", ""},
    {"--include-directory", "-I", "aj"},
    {"--include-directory-after", "-idirafter", "a"},
    {"--include-prefix", "-iprefix", "a"},
    {"--include-with-prefix", "-iwithprefix", "a"},
    {"--include-with-prefix-before", "-iwithprefixbefore", "a"},
    {"--include-with-prefix-after", "-iwithprefix", "a"},
    {"--language", "-x", "a"},
    {"--library-directory", "-L", "a"},
    {"--machine", "-m", "aj"},
    {"--machine-", "-m", "*j"},
    {"--no-line-commands", "-P", ""},
    {"--no-precompiled-includes", "-noprecomp", ""},
    {"--no-standard-includes", "-nostdinc", ""},
    {"--no-standard-libraries", "-nostdlib", ""},
    {"--no-warnings", "-w", ""},
    {"--optimize", "-O", "oj"},
    {"--output", "-o", "a"},
    {"--pedantic", "-pedantic", ""},
    {"--pedantic-errors", "-pedantic-errors", ""},
    {"--pipe", "-pipe", ""},
    {"--prefix", "-B", "a"},
    {"--preprocess", "-E", ""},
    {"--print-search-dirs", "-print-search-dirs", ""},
    {"--print-file-name", "-print-file-name=", "aj"},
    {"--print-libzorc-file-name", "-print-libzorc-file-name", ""},
    {"--print-missing-file-dependencies", "-MG", ""},
    {"--print-multi-lib", "-print-multi-lib", ""},
    {"--print-multi-directory", "-print-multi-directory", ""},
    {"--print-prog-name", "-print-prog-name=", "aj"},
    {"--profile", "-p", ""},
    {"--profile-blocks", "-a", ""},
    {"--quiet", "-q", ""},
    {"--save-temps", "-save-temps", ""},
    {"--shared", "-shared", ""},
    {"--silent", "-q", ""},
    {"--specs", "-specs=", "aj"},
    {"--static", "-static", ""},
    {"--symbolic", "-symbolic", ""},
    {"--target", "-b", "a"},
    {"--trace-includes", "-H", ""},
    {"--traditional", "-traditional", ""},
    {"--traditional-qprep", "-traditional-qprep", ""},
    {"--trigraphs", "-trigraphs", ""},
    {"--undefine-macro", "-U", "aj"},
    {"--use-version", "-V", "a"},
    {"--user-dependencies", "-MM", ""},
    {"--verbose", "-v", ""},
    {"--version", "-dumpversion", ""},
    {"--warn-", "-W", "*j"},
    {"--write-dependencies", "-MD", ""},
    {"--write-user-dependencies", "-MMD", ""},
    // "-h" would take the next word as its argument; "--help" asks for the listing.
    {"--help", "-fhelp", "oj"},
    {"--", "-f", "*j"},
};
constexpr size_t long_option_count = sizeof long_options / sizeof long_options[0];
// Adding or removing a row means changing this count too, or the build stops.
static_assert(long_option_count == 72, "the long option map has 72 rows");

// strchr also finds the closing NUL, so '\0' would count as present in each string.
bool has_letter(const char *letters, char c) { return std::strchr(letters, c) != nullptr; }

bool starts_with(const std::string &s, const char *prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// Rewrites one "--" word at argv[i]; may consume the next word.
void translate_long_option(const std::vector<std::string> &argv, size_t &i, std::vector<std::string> &out) {
    // This stays bound to the option itself when i moves on to its argument below.
    const std::string &word = argv[i];
    // The letters of a row steer the rewrite: "a" demands an argument, "o" allows one, "j" joins
    // it to the equivalent, "*" takes the rest of the word as the argument. A name must stand
    // before the longer names that begin with it, or the exact word would be called ambiguous. The
    // last row catches what the others leave: "--foo" becomes "-ffoo".
    for (size_t j = 0; j < long_option_count; j++) {
        const LongOption &opt = long_options[j];
        size_t optlen = std::strlen(opt.name);
        size_t arglen = word.size();
        size_t complen = std::min(optlen, arglen);
        // Comparing just the common length lets a word match as an abbreviation or with text after
        // the name.
        if (word.compare(0, complen, opt.name, complen) != 0)
            continue;

        if (arglen < optlen) {
            // Rows before j cannot be rivals: one at least as long as the word would have matched
            // and returned already. "--pre" fails here because it fits both "--prefix" and
            // "--preprocess".
            for (size_t k = j + 1; k < long_option_count; k++) {
                if (std::strlen(long_options[k].name) >= arglen &&
                    word.compare(0, arglen, long_options[k].name, arglen) == 0) {
                    report_error("Ambiguous abbreviation %s", word.c_str());
                    return;
                }
            }
        }

        std::optional<std::string> arg;
        if (arglen > optlen) {
            // Extra text without "=" belongs to a "*" row. "--machine-x" therefore passes over
            // "--machine" and reaches "--machine-", which gives "-mx".
            if (word[optlen] == '=')
                arg = word.substr(optlen + 1);
            else if (has_letter(opt.letters, '*'))
                arg = word.substr(optlen);
            else
                continue;
        } else if (has_letter(opt.letters, '*')) {
            report_error("Incomplete `%s' option", opt.name);
            return;
        }

        if (has_letter(opt.letters, 'a')) {
            if (!arg) {
                if (i + 1 == argv.size()) {
                    report_error("Missing argument to `%s' option", opt.name);
                    return;
                }
                // `i` ends on the argument, and expand_long_options then steps past it.
                arg = argv[++i];
            }
        } else if (has_letter(opt.letters, '*')) {
        } else if (!has_letter(opt.letters, 'o')) {
            if (arg)
                report_error("Extraneous argument to `%s' option", opt.name);
            // The option itself still goes out, without the argument.
            arg.reset();
        }

        // "--define-macro X" and "--define-macro=X" both give "-DX", while "--language=c" gives
        // the two words "-x" and "c".
        if (arg && has_letter(opt.letters, 'j')) {
            out.push_back(std::string(opt.equivalent) + *arg);
        } else if (arg) {
            out.push_back(opt.equivalent);
            out.push_back(*arg);
        } else {
            out.push_back(opt.equivalent);
        }
        return;
    }
}

// Splits a path variable; an empty piece stands for the current directory.
std::vector<std::string> split_path(const char *value) {
    // "a::b/" gives "a/", "./" and "b/", and an empty value gives "./" alone. The closing slash
    // lets callers append a name directly.
    std::vector<std::string> pieces;
    std::string text(value);
    size_t start = 0;
    for (;;) {
        size_t colon = text.find(':', start);
        std::string piece = text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (piece.empty())
            piece = "./";
        else if (piece.back() != '/')
            piece += '/';
        pieces.push_back(piece);
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    return pieces;
}

void read_environment() {
    compiler_version = builtin_compiler_version();

    if (const char *prefix = std::getenv("ZORC_EXEC_PREFIX")) {
        std::string value(prefix);
        static const std::string tail = "/lib/zorc-lib/";
        // "/opt/z/lib/zorc-lib/" makes standard_prefix "/opt/z". A value that is nothing but the
        // tail is kept whole, so the cut never leaves an empty prefix.
        if (value.size() > tail.size() && value.compare(value.size() - tail.size(), tail.size(), tail) == 0)
            standard_prefix = value.substr(0, value.size() - tail.size());
        else
            standard_prefix = value;
        exec_prefix_text = value;
        insert_prefix(exec_prefixes, value, "ZORC", false, 0, nullptr);
        insert_prefix(startfile_prefixes, value, "ZORC", false, 0, nullptr);
    }

    if (const char *path = std::getenv("COMPILER_PATH")) {
        for (const std::string &dir : split_path(path)) {
            insert_prefix(exec_prefixes, dir, nullptr, false, 0, nullptr);
            insert_prefix(include_prefixes, dir + "include", nullptr, false, 0, nullptr);
        }
    }

    for (const char *variable : {"LIBRARY_PATH", "LPATH"}) {
        const char *path = std::getenv(variable);
        // Both variables are ignored unless cross_compile starts with '0'; an empty cross_compile
        // ignores them too.
        if (path && !cross_compile.empty() && cross_compile[0] == '0')
            for (const std::string &dir : split_path(path))
                insert_prefix(startfile_prefixes, dir, nullptr, false, 0, nullptr);
    }
}

// The pieces of "-Wa,", "-Wp," and "-Wl," words: the text after the comma,
// split at every further comma, empty pieces included.
std::vector<std::string> comma_pieces(const std::string &word) {
    std::vector<std::string> pieces;
    // 4 is the length of "-Wl," and its two siblings, which callers have already checked.
    // "-Wl,-u,x" gives "-u" and "x"; "-Wl," alone gives one empty piece.
    size_t prev = 4;
    for (size_t j = 4; j < word.size(); j++) {
        if (word[j] == ',') {
            pieces.push_back(word.substr(prev, j - prev));
            prev = j + 1;
        }
    }
    pieces.push_back(word.substr(prev));
    return pieces;
}

// The argument of -B, -b, -V: the rest of the word or the next word.
std::string letter_argument(const std::vector<std::string> &argv, size_t &i, const char *letter) {
    // "-Bdir" holds its argument in the word itself. "-B dir" moves i onto the next word, so the
    // loop of the caller does not read it a second time.
    if (argv[i].size() > 2)
        return argv[i].substr(2);
    if (i + 1 == argv.size())
        die("argument to `-%s' is missing", letter);
    return argv[++i];
}

// Wants a number, a dot and further digits, at the start or right after a "-". "2.8", "2.8.1" and
// "trovik-2.91.66" pass; "2" and "v2.8" fail.
bool valid_version(const std::string &v) {
    size_t p = 0;
    while (p < v.size() && !(v[p] >= '0' && v[p] <= '9'))
        p++;
    if (p == v.size() || (p > 0 && v[p - 1] != '-'))
        return false;
    while (p < v.size() && v[p] >= '0' && v[p] <= '9')
        p++;
    if (p == v.size() || v[p] != '.')
        return false;
    p++;
    while (p < v.size() && v[p] >= '0' && v[p] <= '9')
        p++;
    // Only the first character after the second number is tested; the rest of the text may be
    // anything.
    return p == v.size() || v[p] == ' ' || v[p] == '.' || v[p] == '-';
}

void add_B_prefix(const std::string &value) {
    insert_prefix(exec_prefixes, value, nullptr, true, 0, &warn_B);
    insert_prefix(startfile_prefixes, value, nullptr, true, 0, &warn_B);
    insert_prefix(include_prefixes, value + "include", nullptr, true, 0, nullptr);
    // "[dir/]stageN/" also makes "[dir/]include" an include directory.
    size_t len = value.size();
    // The length tests come first, which keeps len - 8 and len - 7 from wrapping below zero.
    // "obj/stage2/" adds "obj/include" and "stage1/" adds "include", but "mystage1/" adds nothing
    // here.
    if ((len == 7 || (len > 7 && value[len - 8] == '/')) && value.compare(len - 7, 5, "stage") == 0 &&
        value[len - 2] >= '0' && value[len - 2] <= '9' && value[len - 1] == '/')
        insert_prefix(include_prefixes, value.substr(0, len - 7) + "include", nullptr, true, 0, nullptr);
}

void first_pass(const std::vector<std::string> &argv) {
    // -E, -M and -MM write each input's result where -o says: with several
    // inputs only the last would be left, unless that is standard output.
    bool preprocess_only = false, output_to_file = false;
    for (size_t i = 1; i < argv.size(); i++) {
        const std::string &word = argv[i];
        if (word == "-dumpspecs") {
            dump_specs();
            zorc_exit(0);
        } else if (word == "-dumpversion") {
            // Printed at once, so a -V counts only if it stands earlier on the line.
            std::printf("%s\n", spec_version.c_str());
            zorc_exit(0);
        } else if (word == "-dumpmachine") {
            std::printf("%s\n", spec_machine.c_str());
            zorc_exit(0);
        } else if (word == "-fhelp") {
            help_flag = true;
            // Counts the dummy input that the second pass adds under -v.
            input_count++;
            queue_preprocessor_option("--help");
            queue_assembler_option("--help");
            queue_linker_option("--help");
        } else if (word == "-print-search-dirs") {
            print_search_dirs = true;
        } else if (word == "-print-libzorc-file-name") {
            // Shares its slot with "-print-file-name=", so the later of the two wins.
            print_file_name = "libzorc.a";
        } else if (starts_with(word, "-print-file-name=")) {
            // 17 is the length of "-print-file-name=" and also of "-print-prog-name=" below.
            print_file_name = word.substr(17);
        } else if (starts_with(word, "-print-prog-name=")) {
            print_prog_name = word.substr(17);
        } else if (word == "-print-multi-lib") {
            print_multi_lib = true;
        } else if (word == "-print-multi-directory") {
            print_multi_directory = true;
        } else if (starts_with(word, "-Wa,")) {
            for (const std::string &piece : comma_pieces(word))
                queue_assembler_option(piece);
        } else if (starts_with(word, "-Wp,")) {
            for (const std::string &piece : comma_pieces(word))
                queue_preprocessor_option(piece);
        } else if (starts_with(word, "+e")) {
            // a switch, not an input; the second pass records it
        } else if (starts_with(word, "-Wl,")) {
            // Each piece becomes an input of its own in the second pass, so "-Wl,a,b" counts two.
            input_count += comma_pieces(word).size();
        } else if (word == "-Xlinker") {
            if (i + 1 == argv.size())
                die("argument to `-Xlinker' is missing");
            input_count++;
            // Steps over the argument, which would otherwise be read as an option or an input
            // file.
            i++;
        } else if (starts_with(word, "-l")) {
            input_count++;
        } else if (word == "-save-temps") {
            // Set in this pass so that the second can drop -pipe even when -save-temps comes after
            // it.
            save_temps_flag = true;
        } else if (word == "-specs") {
            if (i + 1 == argv.size())
                die("argument to `-specs' is missing");
            user_specs_files.push_back(argv[++i]);
        } else if (starts_with(word, "-specs=")) {
            if (word.size() == 7)
                die("argument to `-specs=' is missing");
            user_specs_files.push_back(word.substr(7));
        } else if (word.size() >= 2 && word[0] == '-') {
            char c = word[1];
            bool more = word.size() > 2;
            switch (c) {
            case 'B':
                add_B_prefix(letter_argument(argv, i, "B"));
                break;
            case 'b':
                spec_machine = letter_argument(argv, i, "b");
                // add_standard_directories hands this pointer on with the standard prefixes, so it
                // must be set before that runs; -V does the same.
                warn_std_ptr = &warn_std;
                break;
            case 'V':
                spec_version = letter_argument(argv, i, "V");
                compiler_version = spec_version;
                warn_std_ptr = &warn_std;
                if (!valid_version(spec_version))
                    die("invalid version number format");
                break;
            case 'v':
                // Only the bare "-v" raises the level, once for each time it is given.
                if (!more)
                    verbose_flag++;
                break;
            case 'S':
            case 'c':
                if (!more) {
                    compile_only = true;
                    break;
                }
                goto normal_switch;
            case 'o':
                have_output = true;
                // "-ofile" and "-o file" count as output to a file; "-o -", or a closing "-o" with
                // no word after it, does not.
                if ((more ? word.substr(2) : i + 1 < argv.size() ? argv[i + 1] : "-") != "-")
                    output_to_file = true;
                goto normal_switch;
            case 'E':
            case 'M':
                // "-MD" and "-MMD" fail this test, so they do not turn on the second check after
                // the loop.
                if (!more || word == "-MM")
                    preprocess_only = true;
                goto normal_switch;
            default:
            normal_switch:
                // Skips a separate argument, so that "x" in "-o x" is not counted as an input.
                if (takes_argument_word(word.substr(1)))
                    i++;
            }
        } else {
            // A lone "-" arrives here too, being too short for the option branch above.
            input_count++;
            real_input_count++;
        }
    }
    if (compile_only && have_output && real_input_count > 1)
        die("cannot specify -o with -c or -S and multiple compilations");
    if (preprocess_only && output_to_file && real_input_count > 1)
        die("cannot specify -o with -E, -M or -MM and multiple compilations");
}

void add_standard_directories() {
    insert_prefix(exec_prefixes, "/usr/lib/zorc-lib/", "LINKTOOLS", false, 2, warn_std_ptr);
    insert_prefix(exec_prefixes, "/usr/lib/zorc/", "LINKTOOLS", false, 2, warn_std_ptr);
    insert_prefix(startfile_prefixes, "/usr/lib/zorc-lib/", "LINKTOOLS", false, 1, warn_std_ptr);
    insert_prefix(startfile_prefixes, "/usr/lib/zorc/", "LINKTOOLS", false, 1, warn_std_ptr);
    // Uses the machine that -b may have set in the first pass; with the default it is
    // "/usr/i686-pc-linux-norq/".
    std::string tool_dir = "/usr/" + spec_machine + "/";
    insert_prefix(exec_prefixes, tool_dir + "bin/", "LINKTOOLS", false, 0, nullptr);
    insert_prefix(startfile_prefixes, tool_dir + "lib/", "LINKTOOLS", false, 0, nullptr);
}

void second_pass(const std::vector<std::string> &argv) {
    // Only a size hint: an unreadable file is counted in the first pass but never added here.
    inputs.reserve(input_count);
    std::optional<std::string> language;
    size_t last_language_inputs = 0;

    for (size_t i = 1; i < argv.size(); i++) {
        const std::string &word = argv[i];
        if (starts_with(word, "-Wa,") || starts_with(word, "-Wp,") || word == "-print-search-dirs" ||
            word == "-print-libzorc-file-name" || starts_with(word, "-print-file-name=") ||
            starts_with(word, "-print-prog-name=") || word == "-print-multi-lib" ||
            word == "-print-multi-directory") {
            continue;
        } else if (word == "-fhelp") {
            // verbose_flag is final after the first pass, so -v may also come after the help word.
            if (verbose_flag) {
                inputs.push_back({"help-dummy", std::string("c")});
                switches.push_back({"--help", {}, 0, false});
            }
        } else if (starts_with(word, "+e")) {
            switches.push_back({word, {}, 0, false});
        } else if (starts_with(word, "-Wl,")) {
            // Linker words join the same list as the files, which keeps their order: in "a.o -lm
            // b.o" the library stays between the two.
            for (const std::string &piece : comma_pieces(word))
                inputs.push_back({piece, std::string("*")});
        } else if (word == "-Xlinker") {
            if (i + 1 == argv.size())
                die("argument to `-Xlinker' is missing");
            inputs.push_back({argv[++i], std::string("*")});
        } else if (starts_with(word, "-l")) {
            inputs.push_back({word, std::string("*")});
        } else if (word == "-specs") {
            // The first pass has made sure that a word follows and has taken it.
            i++;
        } else if (starts_with(word, "-specs=")) {
            continue;
        } else if (save_temps_flag && word == "-pipe") {
            report_error("Warning: -pipe ignored since -save-temps specified");
        } else if (word.size() >= 2 && word[0] == '-') {
            std::string name = word.substr(1);
            char c = name[0];
            bool more = name.size() > 1;
            if (c == 'x') {
                if (!more && i + 1 == argv.size())
                    die("argument to `-x' is missing");
                std::string lang = more ? name.substr(1) : argv[++i];
                if (lang == "none") {
                    language.reset();
                } else {
                    language = lang;
                    // Notes how many inputs came before this -x, for the check after the loop.
                    last_language_inputs = inputs.size();
                }
                continue;
            }
            SwitchEntry sw;
            sw.name = name;
            if (takes_argument_word(name)) {
                if (i + 1 == argv.size())
                    die("argument to `-%s' is missing", name.c_str());
                sw.args.push_back(argv[++i]);
            } else if (switches_need_spaces.find(c) != std::string::npos) {
                // For a letter in switches_need_spaces the joined text becomes a separate
                // argument. If 'L' is one, "-Ldir" is stored just like "-L dir".
                sw.name = std::string(1, c);
                sw.args.push_back(name.substr(1));
            }
            // These need no spec to name them; other switches stay unmarked until
            // check_all_switches runs.
            sw.valid = name == "save-temps" || c == 'V' || c == 'b' || c == 'B';
            switches.push_back(std::move(sw));
        } else {
            // "-" is taken without looking for a file. An unreadable file is reported and counted
            // but left out, and the scan goes on so that later ones are reported as well.
            if (word != "-" && access(word.c_str(), R_OK) < 0) {
                report_errno(word);
                error_count++;
            } else {
                inputs.push_back({word, language});
            }
        }
    }
    // True when no input was added since the last -x: "a.c -x c" warns, "-x c a.c" does not.
    if (language && inputs.size() == last_language_inputs)
        report_error("Warning: `-x %s' after last input file has no effect", language->c_str());
}

// Marks the switches that the group test at `p` names.
void validate_group(const std::string &text, size_t p) {
    // Gives '\0' past the end, so a spec that stops right after "%{" is not read beyond its text.
    auto at = [&](size_t i) { return i < text.size() ? text[i] : '\0'; };
    if (at(p) == '|')
        p++;
    if (at(p) == '!')
        p++;
    // A group that starts with "." marks no switch.
    if (at(p) == '.')
        return;
    size_t filter = p;
    while (p < text.size() && text[p] != ':' && text[p] != '}')
        p++;
    // "%{f*}" marks the switches beginning with "f"; "%{*}" leaves len at 0 and marks them all.
    if (p > filter && text[p - 1] == '*') {
        size_t len = p - 1 - filter;
        for (SwitchEntry &sw : switches)
            if (sw.name.compare(0, len, text, filter, len) == 0)
                sw.valid = true;
    } else {
        // The sizes must be equal here, or "%{c}" would also mark a switch named "cx".
        size_t len = p - filter;
        for (SwitchEntry &sw : switches)
            if (sw.name.size() == len && sw.name.compare(0, len, text, filter, len) == 0)
                sw.valid = true;
    }
}

void validate_spec(const std::string &text) {
    // Written as i + 1 because size() - 1 would wrap for an empty spec. The scan goes on inside a
    // group, so nested groups are found too.
    for (size_t i = 0; i + 1 < text.size(); i++)
        if (text[i] == '%' && text[i + 1] == '{')
            validate_group(text, i + 2);
}

} // namespace

// `name` comes without its "-". In "DX" the argument is already joined: the name is longer than
// one letter and not in the list, so no further word is taken.
bool takes_argument_word(const std::string &name) {
    // The test for '\0' is needed because strchr would find the closing NUL of the letter string.
    if (name.size() == 1)
        return name[0] != '\0' && std::strchr("DUoeTuImxLAVBbhz", name[0]);
    static const char *const words[] = {"include",     "imacros",           "aux-info", "idirafter", "iprefix",
                                        "iwithprefix", "iwithprefixbefore", "isystem",  "specs"};
    for (const char *w : words)
        if (name == w)
            return true;
    return false;
}

void queue_preprocessor_option(const std::string &option) { preprocessor_options.push_back(option); }
void queue_assembler_option(const std::string &option) { assembler_options.push_back(option); }
void queue_linker_option(const std::string &option) { linker_options.push_back(option); }

std::vector<std::string> expand_long_options(const std::vector<std::string> &argv) {
    std::vector<std::string> out;
    out.reserve(argv.size() * 2 + 4);
    if (argv.empty())
        return out;
    out.push_back(argv[0]);
    size_t i = 1;
    while (i < argv.size()) {
        const std::string &word = argv[i];
        if (word.size() >= 2 && word[0] == '-' && word[1] == '-') {
            translate_long_option(argv, i, out);
            i++;
        } else if (!word.empty() && word[0] == '-') {
            std::string name = word.substr(1);
            // An argument is copied unread, so in "-o --x" the second word is not rewritten as a
            // long option. Xlinker is named here because takes_argument_word does not list it.
            size_t take = takes_argument_word(name) || name == "Xlinker" ? 2 : 1;
            // The option may be the last word, with no argument left to copy.
            take = std::min(take, argv.size() - i);
            for (; take > 0; take--)
                out.push_back(argv[i++]);
        } else {
            out.push_back(argv[i++]);
        }
    }
    return out;
}

void scan_command_line(const std::vector<std::string> &original) {
    read_environment();
    std::vector<std::string> argv = expand_long_options(original);
    first_pass(argv);
    add_standard_directories();
    second_pass(argv);
}

// Only sets marks: a switch that no spec names keeps `valid` as second_pass left it. It must run
// after the scan and with the specs in their final form, since it looks at both just once.
void check_all_switches() {
    for (const CompilerEntry &row : compilers)
        for (const std::string &spec : row.spec)
            validate_spec(spec);
    for (const SpecEntry &entry : spec_list)
        validate_spec(*entry.value);
    validate_spec(link_command_spec);
}

void reset_options() {
    switches.clear();
    inputs.clear();
    input_count = real_input_count = 0;
    preprocessor_options.clear();
    assembler_options.clear();
    linker_options.clear();
    user_specs_files.clear();
    save_temps_flag = help_flag = compile_only = have_output = false;
    print_search_dirs = print_multi_lib = print_multi_directory = false;
    print_file_name.reset();
    print_prog_name.reset();
    // The scan itself sets these two only for -V and -b, so this reset must come before the first
    // scan as well.
    spec_version = builtin_compiler_version();
    spec_machine = "i686-pc-linux-norq";
    exec_prefix_text.reset();
    error_count = 0;
}
