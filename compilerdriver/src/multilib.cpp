// Multilib selection, "-print-..." requests and the help listing.
#include "multilib.h"

#include "diag.h"
#include "options.h"
#include "prefix.h"
#include "specs.h"
#include "tempfiles.h"

#include <cstdio>
#include <optional>
#include <vector>

namespace {

// Picks the library subdirectory that fits the recorded switches and prints the answers to the
// help and "-print-..." requests. next_element reads the selection text one element at a time,
// both for set_multilib_dir, which stops at the first fitting element, and for
// print_multilib_info, which lists them. Whether an option is in use comes from a table that
// used_arg builds from the switches on its first call and then keeps, so the switches must be
// complete by then. reset_multilib drops that table before another command line.
bool used_table_built;
std::vector<std::string> used_options;

// Reads multilib_matches as "option replacement" pairs split by ";" and keeps the replacements
// whose option was given. With "mbig m64;m64 m64" and the switch "mbig", used_options receives
// "m64".
void build_used_table() {
    struct Match {
        std::string option, replacement;
    };
    std::vector<Match> matches;
    const std::string &text = multilib_matches;
    size_t q = 0;
    while (q < text.size()) {
        size_t blank = text.find(' ', q);
        size_t semi = text.find(';', q);
        // The blank must come before the ";", otherwise it belongs to a later pair and this one
        // has no replacement.
        if (blank == std::string::npos || (semi != std::string::npos && semi < blank))
            ZORC_INTERNAL_FAILURE("used_arg");
        size_t end = semi == std::string::npos ? text.size() : semi;
        Match m{text.substr(q, blank - q), text.substr(blank + 1, end - blank - 1)};
        if (m.replacement.find(' ') != std::string::npos)
            ZORC_INTERNAL_FAILURE("used_arg");
        matches.push_back(std::move(m));
        // A closing ";" is optional: with or without it, q ends up at the size of the text and the
        // loop stops.
        q = semi == std::string::npos ? end : end + 1;
    }
    for (const SwitchEntry &sw : switches)
        for (const Match &m : matches)
            if (sw.name == m.option) {
                used_options.push_back(m.replacement);
                // The first pair that names the switch wins, so a switch adds at most one
                // replacement.
                break;
            }
    used_table_built = true;
}

// One "directory option option;" entry of multilib_select; negated options still carry their
// leading "!".
struct MultilibElement {
    std::string directory;
    std::vector<std::string> options;
};

// Reads the next element of the selection text at `p` (newlines between
// elements skipped); false at the end of the text. An element without its
// blank or its ";" is an internal consistency failure of `caller`.
bool next_element(size_t &p, const char *caller, MultilibElement &element) {
    // From ". !m64;64 m64;" the first call yields "." with "!m64" and leaves p at 7, just past the
    // ";". The second yields "64" with "m64".
    const std::string &text = multilib_select;
    while (p < text.size() && text[p] == '\n')
        p++;
    if (p == text.size())
        return false;
    size_t start = p;
    while (p < text.size() && text[p] != ' ')
        p++;
    if (p == text.size())
        ZORC_INTERNAL_FAILURE(caller);
    element.directory = text.substr(start, p - start);
    p++;
    // Callers pass the same element again for the next entry, so the previous options must go.
    element.options.clear();
    while (p < text.size() && text[p] != ';') {
        start = p;
        while (p < text.size() && text[p] != ' ' && text[p] != ';')
            p++;
        element.options.push_back(text.substr(start, p - start));
        // One blank is skipped per option: a blank right before the ";" adds nothing, while two in
        // a row give an empty option.
        if (p < text.size() && text[p] == ' ')
            p++;
    }
    if (p == text.size())
        ZORC_INTERNAL_FAILURE(caller);
    p++; // the ";"
    return true;
}

} // namespace

// `option` is compared with the replacements from multilib_matches, not with the switches as
// typed.
bool used_arg(const std::string &option) {
    if (!used_table_built)
        build_used_table();
    for (const std::string &used : used_options)
        if (used == option)
            return true;
    return false;
}

bool is_default_multilib_option(const std::string &option) {
    const std::string &text = multilib_defaults;
    size_t p = 0;
    while (p < text.size()) {
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
            p++;
        size_t start = p;
        while (p < text.size() && text[p] != ' ' && text[p] != '\t')
            p++;
        // The whole word must agree, so "m6" does not match the default "m64", and an empty option
        // never matches.
        if (p > start && text.compare(start, p - start, option) == 0)
            return true;
    }
    return false;
}

void set_multilib_dir() {
    MultilibElement element;
    size_t p = 0;
    // With "m64" in use and no defaults, ". !m64;64 m64;" fails at its first element and sets
    // multilib_dir to "64" at its second. If no element fits, multilib_dir stays as it was.
    while (next_element(p, "set_multilib_dir", element)) {
        bool ok = true;
        for (std::string &option : element.options) {
            if (!ok)
                break;
            bool negated = !option.empty() && option[0] == '!';
            if (negated)
                option.erase(0, 1);
            // A default option counts as met whether it is negated or not, so it cannot rule an
            // element out.
            if (is_default_multilib_option(option))
                continue;
            ok = used_arg(option) != negated;
        }
        if (ok) {
            // The "." element leaves multilib_dir alone; print_informational prints "." when it is
            // unset.
            if (element.directory != ".")
                multilib_dir = element.directory;
            return;
        }
    }
}

// Prints lines of the form "directory;@option@option". With multilib_extra empty, "64 m64 !mbig;"
// becomes "64;@m64", since negated options are left out.
void print_multilib_info() {
    MultilibElement element;
    std::optional<std::string> last_directory;
    size_t p = 0;
    while (next_element(p, "print_multilib_info", element)) {
        // Only a repeat directly after the same directory is skipped; last_directory is updated
        // for skipped elements too.
        bool skip = last_directory && *last_directory == element.directory;
        last_directory = element.directory;
        if (!skip)
            for (const std::string &option : element.options)
                if (!option.empty() && option[0] != '!' && is_default_multilib_option(option))
                    skip = true;
        if (skip)
            continue;
        std::string line = element.directory + ";";
        for (const std::string &option : element.options)
            if (option.empty() || option[0] != '!')
                line += "@" + option;
        bool at = true;
        // The words of multilib_extra go on every printed line, each with one "@" in front however
        // many blanks separate them: "fa fb" adds "@fa@fb".
        for (char c : multilib_extra) {
            if (c == ' ') {
                at = true;
            } else {
                if (at)
                    line += '@';
                line += c;
                at = false;
            }
        }
        std::printf("%s\n", line.c_str());
    }
}

void print_help() {
    // This points into program_name, which must not change before the last printf below uses it.
    const char *name = program_name.c_str();
    std::printf("Usage: %s [options] file...\n", name);
    std::fputs("Options:\n", stdout);
    std::fputs("  --help                   Display this information\n", stdout);
    if (!verbose_flag)
        std::fputs("  (Use '-v --help' to display command line options of sub-processes)\n", stdout);
    std::fputs(
        "  -dumpspecs               Display all of the built in spec strings\n"
        "  -dumpversion             Display the version of the compiler\n"
        "  -dumpmachine             Display the compiler's target processor\n"
        "  -print-search-dirs       Display the directories in the compiler's search path\n"
        "  -print-libzorc-file-name  Display the name of the compiler's companion library\n"
        "  -print-file-name=<lib>   Display the full path to library <lib>\n"
        "  -print-prog-name=<prog>  Display the full path to compiler component <prog>\n"
        "  -print-multi-directory   Display the root directory for versions of libzorc\n"
        "  -print-multi-lib         Display the mapping between command line options and\n"
        "                            multiple library search directories\n"
        "  -Wa,<options>            Pass comma-separated <options> on to the assembler\n"
        "  -Wp,<options>            Pass comma-separated <options> on to the preprocessor\n"
        "  -Wl,<options>            Pass comma-separated <options> on to the linker\n"
        "  -Xlinker <arg>           Pass <arg> on to the linker\n"
        "  -save-temps              Do not delete intermediate files\n"
        "  -pipe                    Use pipes rather than intermediate files\n"
        "  -specs=<file>            Override builtin specs with the contents of <file>\n"
        "  -B <directory>           Add <directory> to the compiler's search paths\n"
        "  -b <machine>             Run zorc for target <machine>, if installed\n"
        "  -V <version>             Run zorc version number <version>, if installed\n"
        "  -v                       Display the programs invoked by the compiler\n"
        "  -E                       Preprocess only; do not compile, assemble or link\n"
        "  -S                       Compile only; do not assemble or link\n"
        "  -c                       Compile and assemble, but do not link\n"
        "  -o <file>                Place the output into <file>\n"
        "  -x <language>            Specify the language of the following input files\n"
        "                            Permissable languages include: c c++ assembler none\n"
        "                            'none' means revert to the default behaviour of\n"
        "                            guessing the language based on the file's extension\n",
        stdout);
    std::printf("\nOptions starting with -g, -f, -m, -O or -W are automatically passed on to\n"
                "the various sub-processes invoked by %s.  In order to pass other options\n"
                "on to these processes the -W<letter> options must be used.\n",
                name);
}

void print_bug_report_lines() {
    std::fputs("Report bugs to the Quenrith bug tracker <bugs@quenrith.org>.\n", stdout);
    std::fputs("Please see the file BUGS (included with the sources) first.\n", stdout);
}

// At most one request is answered, and the order of these tests decides which, not the order on
// the command line.
bool print_informational() {
    if (print_search_dirs) {
        std::printf("install: %s%s\n", "/usr/lib/zorc-lib/", machine_suffix.c_str());
        std::printf("programs: %s\n", join_prefix_list(exec_prefixes).c_str());
        std::printf("libraries: %s\n", join_prefix_list(startfile_prefixes).c_str());
        return true;
    }
    if (print_file_name) {
        std::printf("%s\n", find_startfile(*print_file_name).c_str());
        return true;
    }
    if (print_prog_name) {
        // If the search finds nothing, the bare name is printed, so the caller still gets a line.
        auto found = search_prefix_list(exec_prefixes, *print_prog_name, X_OK);
        std::printf("%s\n", found ? found->c_str() : print_prog_name->c_str());
        return true;
    }
    if (print_multi_lib) {
        print_multilib_info();
        return true;
    }
    if (print_multi_directory) {
        std::printf("%s\n", multilib_dir ? multilib_dir->c_str() : ".");
        return true;
    }
    return false;
}

// Both steps are needed: build_used_table appends, so replacements left from an earlier run would
// still count as used.
void reset_multilib() {
    used_table_built = false;
    used_options.clear();
}
