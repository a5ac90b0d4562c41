// The spec interpreter: do_spec_1, the group evaluator handle_braces and
// run_spec.
#include "spec_lang.h"

#include "diag.h"
#include "execute.h"
#include "options.h"
#include "prefix.h"
#include "specs.h"
#include "tempfiles.h"

#include <cstring>
#include <unordered_map>

// Spec text is expanded character by character into words in argbuf, and a newline hands the words
// to execute as a command. run_spec enters do_spec_1, whose expand loop sends "%" sequences to
// escape; escape and handle_braces call do_spec_1 again for nested text, so these levels build the
// same pending word and share its flags. finish_argument moves that word to argbuf through
// push_argument. plan_files takes the same path without running anything, to list files.
// set_input_file must come before a spec that refers to the input, and reset_spec_language before
// another set of switches, because liveness is cached.
std::vector<std::string> argbuf;
std::string input_filename;
size_t input_file_number;
std::string input_basename;
size_t basename_length;
std::string input_suffix;
std::vector<std::string> output_names;
size_t spec_work_limit = size_t(1) << 24;

namespace {

// The argument under construction and its flags.
std::string arg_text;
// True once a word has begun, even with empty text, which arg_text alone could not show.
bool arg_going;
// 1 for a temporary name, 2 for %d; push_argument tests just for non-zero.
int delete_this_arg;
bool this_is_output_file;
bool this_is_library_file;
// The argument names an intermediate file that -save-temps keeps.
bool this_is_kept_file;
// The argument names a temporary file, which is the driver's own.
bool this_is_temp_file;
// The pending word is the pipeline separator that "|" started.
bool arg_is_separator;
// Set when a line ended in "|" and -pipe was given: the next command reads its predecessor's
// output, and %| stands for "-".
bool input_from_pipe;

// Kept from one run_spec to the next, so %g with the same suffix names the same file in a later
// spec until reset_spec_language.
std::vector<TempNameEntry> temp_names;

// While a spec is planned, nothing runs, nothing is noted for removal,
// nothing is reported and no temporary file is made (the real run does
// that); the files it would write are listed.
bool planning;
PlannedFiles planned_files;

int spec_depth;
size_t spec_work;
// What %* stands for, or null. It points into the caller's string and is valid during that one
// do_spec_1 call.
const char *soft_part;

// A plan that comes to where the run ends (a spec that runs away or is
// malformed) stops there: the run itself comes to the same place and ends
// before anything after it is written, and says why.
struct PlanEnded {};

// Returns in a real run, so the caller must go on to its own fatal error.
void end_plan_here() {
    if (planning)
        throw PlanEnded();
}

[[noreturn]] void expansion_failure(int line, const char *function) {
    end_plan_here();
    internal_failure(__FILE__, line, function);
}
#define EXPANSION_FAILURE(function) expansion_failure(__LINE__, function)

// Liveness answers need "is there a later switch named X"; an index of the
// last position of each name keeps that constant-time for long command lines.
bool live_index_built;
std::unordered_map<std::string, size_t> last_switch_index;
size_t last_O_index; // one past the last switch beginning with "O", 0 if none

// Later positions overwrite earlier ones in the map, which leaves the last of each name. The index
// is not updated when switches change; live_index_built must be cleared for that.
void build_live_index() {
    last_switch_index.clear();
    last_O_index = 0;
    for (size_t i = 0; i < switches.size(); i++) {
        last_switch_index[switches[i].name] = i;
        if (!switches[i].name.empty() && switches[i].name[0] == 'O')
            last_O_index = i + 1;
    }
    live_index_built = true;
}

bool named_later(const std::string &name, size_t index) {
    auto it = last_switch_index.find(name);
    return it != last_switch_index.end() && it->second > index;
}

// arg_text is not touched here: finish_argument has already swapped it out.
void clear_argument_flags() {
    arg_going = false;
    delete_this_arg = 0;
    this_is_output_file = false;
    this_is_library_file = false;
    this_is_kept_file = false;
    this_is_temp_file = false;
}

// Leaves arg_going and the other flags as they are; callers clear or set them straight afterwards,
// or the next blank would push an empty word.
void finish_argument() {
    if (!arg_going)
        return;
    std::string word;
    word.swap(arg_text);
    if (arg_is_separator && word == "|") {
        // The pipeline separator is never a file to remove or an output.
        push_argument(word, 0, false);
    } else {
        // The lookup comes first, so the lists below and argbuf get the path that was found.
        if (this_is_library_file)
            word = find_startfile(word);
        if (planning && this_is_kept_file)
            planned_files.kept.push_back(word);
        // argbuf.back() is still the preceding word here, as this one is pushed further down. A
        // word after one of these options names a file that the command writes, and "-" means
        // standard output.
        if (planning && !this_is_temp_file && word != "-" && !argbuf.empty() &&
            (argbuf.back() == "-o" || argbuf.back() == "-MD" || argbuf.back() == "-MMD"))
            planned_files.written.push_back(word);
        push_argument(word, delete_this_arg, this_is_output_file);
        // The input's slot now names the file made from it, which %o later passes on.
        if (this_is_output_file && input_file_number < output_names.size())
            output_names[input_file_number] = word;
    }
    arg_is_separator = false;
}

void append_text(const std::string &text) {
    arg_text += text;
    arg_going = true;
}

// Expands a spec value; the non-zero result of a command or an error ends the caller.
#define EXPAND(text)                                                                                   \
    do {                                                                                               \
        int value_ = do_spec_1((text), false, nullptr);                                                \
        if (value_ != 0)                                                                               \
            return value_;                                                                             \
    } while (0)

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// %g, %u, %U: one name per suffix (%g), a fresh one (%u), the latest %u (%U).
const char *temp_name_escape(char escape, const char *p) {
    // The text after the escape is left for expand, which appends it as ordinary characters: for
    // "foo.c", "%g.s" gives "foo" here and then ".s".
    if (save_temps_flag) {
        append_text(input_basename.substr(0, basename_length));
        delete_this_arg = 0;
        this_is_kept_file = true;
        return p;
    }
    std::string suffix;
    if (p[0] == '%' && p[1] == 'O') {
        p += 2;
        // More suffix text after "%O" is refused, since the name made here must already end in its
        // whole suffix.
        if (*p == '.' || is_letter(*p))
            EXPANSION_FAILURE("do_spec_1");
        suffix = ".o";
    } else {
        const char *start = p;
        while (*p == '.' || is_letter(*p))
            p++;
        suffix.assign(start, p - start);
    }
    this_is_temp_file = true;
    delete_this_arg = 1;
    // A new name in the temporary directory is never an input nor a file of
    // the user's, so a plan needs none.
    if (planning) {
        append_text(suffix);
        return p;
    }
    // %u and %U share an entry for each suffix, while %g has its own. In "%u.s %U.s %g.s" the
    // first two words are the same name and the third comes from another entry.
    bool unique = escape != 'g';
    TempNameEntry *entry = nullptr;
    for (TempNameEntry &t : temp_names)
        if (t.suffix == suffix && t.unique == unique) {
            entry = &t;
            break;
        }
    // %u replaces the stored name each time, so a following %U sees the newest; %U makes one
    // itself if there was no %u before it.
    if (!entry || escape == 'u') {
        if (!entry) {
            temp_names.insert(temp_names.begin(), TempNameEntry{suffix, unique, ""});
            entry = &temp_names.front();
        }
        entry->filename = make_temp_name(suffix);
    }
    append_text(entry->filename);
    return p;
}

// %v1, %v2: a number of the compiler version; a malformed version is an
// internal consistency failure.
const char *version_escape(const char *p) {
    char which = *p;
    // A terminator is not stepped over, so that expand still finds the end of the spec.
    if (which)
        p++;
    const std::string &v = compiler_version;
    size_t i = 0;
    while (i < v.size() && !is_digit(v[i]))
        i++;
    // The number must open the version or follow a "-". For "trovik-2.91.66", %v1 gives "2" and
    // %v2 gives "91".
    if (i == v.size() || (i > 0 && v[i - 1] != '-'))
        EXPANSION_FAILURE("do_spec_1");
    if (which == '2') {
        while (i < v.size() && is_digit(v[i]))
            i++;
        if (i == v.size() || v[i] != '.')
            EXPANSION_FAILURE("do_spec_1");
        i++;
    }
    size_t end = i;
    while (end < v.size() && is_digit(v[end]))
        end++;
    if (end < v.size() && v[end] != ' ' && v[end] != '.' && v[end] != '-')
        EXPANSION_FAILURE("do_spec_1");
    append_text(v.substr(i, end - i));
    return p;
}

// Splits the predefines into words, blanks and tabs kept as separators.
template <typename Fn> void for_each_word(const std::string &text, std::string &out, Fn word_fn) {
    size_t i = 0;
    while (i < text.size()) {
        // Blanks are copied even when the word beside them is dropped; a run of them makes no
        // empty arguments, because finish_argument ignores a blank without a word.
        if (is_blank(text[i])) {
            out += text[i++];
            continue;
        }
        size_t end = i;
        while (end < text.size() && !is_blank(text[end]))
            end++;
        word_fn(text.substr(i, end - i));
        i = end;
    }
}

// "__unix" and "_X" are reserved, "_unix" is not.
bool reserved_name(const std::string &name) {
    return name.size() >= 2 && name[0] == '_' && (name[1] == '_' || (name[1] >= 'A' && name[1] <= 'Z'));
}

// %p: the "-D" words of the predefines.
std::string plain_predefines() {
    std::string out;
    for_each_word(predefines_spec, out, [&](const std::string &word) {
        if (word.compare(0, 2, "-D") == 0)
            out += word;
    });
    return out;
}

// %P: the predefines forced into the reserved name space, the changed ones
// again with leading underscores only, then the assertions.
std::string reserved_predefines() {
    // Three passes over the same text. "-Dunix -D__ELF__ -Asystem(unix)" gives "-D__unix__
    // -D__ELF__", then "-D__unix", then "-Asystem(unix)".
    std::string out;
    auto split = [](const std::string &word, std::string &name, std::string &rest) {
        // The search starts after "-D", and the rest keeps its "=": "-Dvax=1" splits into "vax"
        // and "=1".
        size_t eq = word.find('=', 2);
        name = word.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        rest = eq == std::string::npos ? std::string() : word.substr(eq);
    };
    for_each_word(predefines_spec, out, [&](const std::string &word) {
        if (word.compare(0, 2, "-D") != 0)
            return;
        std::string name, rest;
        split(word, name, rest);
        if (reserved_name(name))
            out += word;
        else
            out += "-D__" + name + "__" + rest;
    });
    out += ' ';
    for_each_word(predefines_spec, out, [&](const std::string &word) {
        if (word.compare(0, 2, "-D") != 0)
            return;
        std::string name, rest;
        split(word, name, rest);
        if (!reserved_name(name))
            out += "-D__" + name + rest;
    });
    out += ' ';
    for_each_word(predefines_spec, out, [&](const std::string &word) {
        if (word.compare(0, 2, "-A") == 0)
            out += word;
    });
    return out;
}

// %[name]: "__" after every "-D" and at the end of each word so marked.
std::string reserved_form(const std::string &value) {
    std::string out;
    bool flag = false;
    for (size_t i = 0;; ) {
        if (value.compare(i, 2, "-D") == 0) {
            out += "-D__";
            i += 2;
            flag = true;
            continue;
        }
        // The end of the text is treated as a terminator character, so a last word is closed like
        // the others: "-Dunix=1 -Dvax" becomes "-D__unix__=1 -D__vax__".
        char c = i < value.size() ? value[i] : '\0';
        if (flag && (c == ' ' || c == '\t' || c == '=' || c == '}' || c == '\0')) {
            out += "__";
            flag = false;
        }
        if (c == '\0')
            break;
        out += c;
        i++;
    }
    return out;
}

// Appends `text` as it is to the argument under construction and ends the
// argument; an empty text on its own makes no word.
void literal_word(const std::string &text) {
    // Literal, so that a "%" or a blank within a directory or option is not interpreted; the blank
    // after it is expanded, which ends the word.
    do_spec_1(text.c_str(), true, nullptr);
    do_spec_1(" ", false, nullptr);
}

std::string without_final_slash(std::string directory) {
    if (!directory.empty() && directory.back() == '/')
        directory.pop_back();
    return directory;
}

// %D: "-L" options for the startfile directories that exist.
void library_directories() {
    for (const SearchDir &dir : startfile_prefixes.dirs) {
        // The multilib directories go ahead of the general ones of the same prefix, because the
        // linker searches -L directories in the order given.
        if (multilib_dir) {
            if (is_search_dir(dir.directory + machine_suffix, *multilib_dir))
                literal_word("-L" + dir.directory + machine_suffix + *multilib_dir);
            if (dir.suffix_rule == 0 && is_search_dir(dir.directory, *multilib_dir))
                literal_word("-L" + dir.directory + *multilib_dir);
        }
        if (is_search_dir(dir.directory, machine_suffix))
            literal_word("-L" + without_final_slash(dir.directory + machine_suffix));
        if (dir.suffix_rule == 0 && is_search_dir(dir.directory, ""))
            literal_word("-L" + without_final_slash(dir.directory));
    }
}

// %I: the exec prefix for the preprocessor, then every include directory.
void include_directories() {
    if (exec_prefix_text) {
        literal_word("-iprefix");
        literal_word(*exec_prefix_text);
    }
    for (const SearchDir &dir : include_prefixes.dirs) {
        literal_word("-isystem");
        literal_word(dir.directory);
    }
}

// %X, %Y, %Z: each queued option as its own argument.
void queued_options(const std::vector<std::string> &queue) {
    for (const std::string &option : queue)
        literal_word(option);
}

// Null tells escape that the letter names no spec, which it treats as a malformed spec.
const std::string *spec_for_escape(char c) {
    switch (c) {
    case '1': return &qcomp_spec;
    case '2': return &qcompxx_spec;
    case 'a': return &asm_spec;
    case 'A': return &asm_final_spec;
    case 'c': return &signed_char_spec;
    case 'C': return &qprep_spec;
    case 'E': return &endfile_spec;
    case 'G': return &libzorc_spec;
    case 'l': return &link_spec;
    case 'L': return &lib_spec;
    case 'S': return &startfile_spec;
    default: return nullptr;
    }
}

// Takes the position by reference and leaves it after the whole sequence. Zero means go on; any
// other result ends the caller's loop.
int escape(const char *&p);

// What escape returns when %x found its option queued already: the rest of
// the spec text is not expanded.
constexpr int stop_expansion = 1;

// Counts the nesting of do_spec_1. When the constructor throws, its destructor does not run and
// the count stays one too high, which is why plan_files restores it.
class DepthGuard {
public:
    DepthGuard() {
        if (++spec_depth > max_spec_depth) {
            end_plan_here();
            die("specs nested more than %d deep: a spec expands itself", max_spec_depth);
        }
    }
    ~DepthGuard() { spec_depth--; }
};

// Catches specs that stay shallow but multiply: if each level names the next twice, 24 levels make
// 2^24 expansions, the default limit, before a single character is counted.
void count_work() {
    if (++spec_work > spec_work_limit) {
        end_plan_here();
        die("spec expansion exceeds %zu steps: specs expand each other without end", spec_work_limit);
    }
}

// Returns 0 at the end of the text, otherwise the first failure. Words finished before a failure
// stay in argbuf until run_spec clears it.
int expand(const char *spec) {
    count_work();
    const char *p = spec;
    while (char c = *p++) {
        count_work();
        switch (c) {
        case '\n': {
            finish_argument();
            arg_going = false;
            // With -pipe the separator stays in argbuf and the next line's words are added behind
            // it, so execute receives the whole pipeline at once. Without -pipe the separator is
            // dropped and the command runs by itself.
            if (!argbuf.empty() && argbuf.back() == "|") {
                bool piped = false;
                for (SwitchEntry &sw : switches)
                    if (sw.name == "pipe") {
                        input_from_pipe = true;
                        sw.valid = true;
                        piped = true;
                        break;
                    }
                if (piped)
                    break;
                argbuf.pop_back();
            }
            // A line whose groups all expanded to nothing runs no command.
            if (!argbuf.empty() && !planning) {
                int value = execute(argbuf);
                if (value)
                    return value;
            }
            argbuf.clear();
            clear_argument_flags();
            input_from_pipe = false;
            break;
        }
        case '|':
            // The bar ends the word before it and starts one of its own. Text directly behind it
            // joins that word, which finish_argument then treats as an ordinary argument.
            finish_argument();
            arg_text += '|';
            arg_going = true;
            arg_is_separator = true;
            break;
        case ' ':
        case '\t':
            finish_argument();
            clear_argument_flags();
            break;
        case '%': {
            int value = escape(p);
            // Success for the caller: just the rest of this text is skipped, and an enclosing spec
            // goes on after the sequence that led here.
            if (value == stop_expansion)
                return 0;
            if (value)
                return value;
            break;
        }
        case '\\':
            if (*p == '\0')
                break; // a final backslash escapes nothing
            // The escaped character goes to the word directly, so a blank, "%", "|" or newline
            // loses its special meaning.
            c = *p++;
            [[fallthrough]];
        default:
            arg_text += c;
            arg_going = true;
        }
    }
    return 0;
}

int escape(const char *&p) {
    char c = *p++;
    switch (c) {
    case '\0':
        // A spec string may not end in a lone '%'; the text is the
        // driver's traditional complaint about such a spec.
        end_plan_here();
        die("Invalid specification!  Bug in cc.");
    case 'b':
        append_text(input_basename.substr(0, basename_length));
        break;
    case 'd':
        delete_this_arg = 2;
        break;
    case 'D':
        library_directories();
        break;
    case 'e': {
        // The message runs to the end of the line and is not expanded. The -1 then abandons the
        // enclosing expansions too, so the pending command is not run.
        const char *start = p;
        while (*p && *p != '\n')
            p++;
        if (!planning)
            report_error("%s", std::string(start, p - start).c_str());
        return -1;
    }
    case 'g':
    case 'u':
    case 'U':
        p = temp_name_escape(c, p);
        break;
    case 'i':
        append_text(input_filename);
        break;
    case 'I':
        include_directories();
        break;
    case 'o':
        // The names go straight to argbuf, past the pending word. A spec needs a blank before %o,
        // or text already begun would land behind the names.
        for (const std::string &name : output_names)
            push_argument(name, 0, false);
        break;
    case 'O':
        append_text(".o");
        break;
    case 's':
        // Like %w, this marks the whole word wherever it stands in it, since the flags last until
        // the next blank.
        this_is_library_file = true;
        break;
    case 'w':
        this_is_output_file = true;
        break;
    case 'W': {
        if (*p != '{')
            EXPANSION_FAILURE("do_spec_1");
        // The group may emit nothing, and argbuf.back() would then be a word from before it. For
        // "%W{o*}" with "-o foo" the group adds "-o" and "foo", and "foo" is noted.
        size_t before = argbuf.size();
        p = handle_braces(p + 1);
        if (!p)
            return -1;
        // "-o -" writes to standard output: a file named "-" is not the step's.
        if (argbuf.size() != before && argbuf.back() != "-" && !planning)
            note_temp_file(argbuf.back(), false, true);
        break;
    }
    case 'x': {
        if (*p != '{')
            EXPANSION_FAILURE("do_spec_1");
        // The option is taken as it stands up to the first "}", without expansion.
        const char *close = std::strchr(p, '}');
        if (!close)
            EXPANSION_FAILURE("do_spec_1");
        std::string option(p + 1, close - p - 1);
        p = close + 1;
        // An option queued before also ends the text that follows it, so a spec can use %x as a
        // once-only guard for the words behind it.
        for (const std::string &queued : linker_options)
            if (queued == option)
                return stop_expansion;
        queue_linker_option(option);
        break;
    }
    case 'X':
        queued_options(linker_options);
        break;
    case 'Y':
        queued_options(assembler_options);
        break;
    case 'Z':
        queued_options(preprocessor_options);
        break;
    case 'v':
        p = version_escape(p);
        break;
    case 'p':
        // The result is expanded as a spec in its turn, so a "%" in the predefines keeps its
        // meaning. The temporary string lives until do_spec_1 returns.
        EXPAND(plain_predefines().c_str());
        break;
    case 'P':
        EXPAND(reserved_predefines().c_str());
        break;
    case '[':
        if (!planning)
            report_error("Warning: use of obsolete %%[ operator in specs");
        [[fallthrough]];
    case '(': {
        const char *name = p;
        // Either bracket ends the name, whichever one opened it. A name that find_spec does not
        // know expands to nothing.
        while (*p && *p != ')' && *p != ']')
            p++;
        const SpecEntry *entry = find_spec(std::string(name, p - name));
        if (*p)
            p++;
        if (entry) {
            if (c == '(')
                EXPAND(entry->value->c_str());
            else
                EXPAND(reserved_form(*entry->value).c_str());
        }
        break;
    }
    case '{':
        // Null means that a body failed; its own error code is lost and becomes -1.
        p = handle_braces(p);
        if (!p)
            return -1;
        break;
    case '%':
        arg_text += '%';
        break;
    case '*':
        // Outside a "%{S*:...}" body there is nothing to substitute.
        if (soft_part)
            literal_word(soft_part);
        break;
    case '|':
        if (input_from_pipe)
            do_spec_1("-", false, nullptr);
        break;
    default:
        // Reached after the letters with a case of their own, so a spec letter added to
        // spec_for_escape must not be one of those.
        if (const std::string *spec = spec_for_escape(c)) {
            EXPAND(spec->c_str());
            break;
        }
        EXPANSION_FAILURE("do_spec_1");
    }
    return 0;
}

} // namespace

// No blank is implied at either end, so nested text joins the word around it. Literal text
// bypasses the parser, and an empty one does not begin a word.
int do_spec_1(const char *spec, bool literal, const char *soft_matched_part) {
    DepthGuard depth;
    if (literal) {
        if (*spec) {
            arg_text += spec;
            arg_going = true;
        }
        return 0;
    }
    // Only this expansion sees the soft-matched part, not the ones it nests.
    const char *outer = soft_part;
    // Set anew for every expansion, usually to null, so a spec named inside a "%{S*:...}" body
    // does not see the outer %*. The old value is put back even when the expansion fails.
    soft_part = soft_matched_part;
    int value = expand(spec);
    soft_part = outer;
    return value;
}

// Expects p just after the "{" and returns the position just after the matching "}", or null when
// a body fails. Alternatives separated by "|" are tested in turn against one common body, and a
// match does not end the search: with -a and -b both given, "%{a|b:X}" expands X twice.
const char *handle_braces(const char *p) {
    const char *body = nullptr, *endbody = nullptr;
    bool include_blanks = true, pipe_p = false;
    // "^" writes a switch and its arguments as one word: "-o foo" passes through "%{^o}" as
    // "-ofoo".
    if (*p == '^') {
        include_blanks = false;
        ++p;
    }
    // A leading bar asks for "-" when the condition fails. "%{|!pipe:%g.s}" gives a temporary name
    // without -pipe and "-" with it.
    if (*p == '|') {
        pipe_p = true;
        ++p;
    }
    for (;;) {
        bool negate = false, suffix = false;
        if (*p == '!') {
            negate = true;
            ++p;
        }
        // "!" must come before ".", as in "%{!.c:X}", because the two are read in this order.
        if (*p == '.') {
            if (pipe_p)
                EXPANSION_FAILURE("handle_braces");
            suffix = true;
            ++p;
        }
        const char *filter = p;
        while (*p != ':' && *p != '}' && *p != '|') {
            if (*p == '\0')
                EXPANSION_FAILURE("handle_braces");
            p++;
        }
        if (*p == '|' && pipe_p)
            EXPANSION_FAILURE("handle_braces");
        // Found once, at the first alternative, by scanning over the others to the ":"; later
        // alternatives reuse it.
        if (!body) {
            if (*p != '}') {
                const char *q = p;
                while (*q != ':') {
                    if (*q == '\0')
                        EXPANSION_FAILURE("handle_braces");
                    q++;
                }
                body = ++q;
                // Starts at 1 for the brace already open, so nested groups are passed over and
                // endbody lands one past the matching "}".
                int count = 1;
                while (count > 0) {
                    if (*q == '{')
                        count++;
                    else if (*q == '}')
                        count--;
                    else if (*q == '\0')
                        EXPANSION_FAILURE("handle_braces");
                    q++;
                }
                endbody = q;
            } else {
                // Without a ":" the body is the closing brace itself: body_text is then empty, and
                // body[0] tells this form apart.
                body = p;
                endbody = p + 1;
            }
        }
        std::string filter_text(filter, p - filter);
        bool star = !filter_text.empty() && filter_text.back() == '*';
        std::string prefix = star ? filter_text.substr(0, filter_text.size() - 1) : filter_text;
        auto body_text = [&] { return std::string(body, endbody - body - 1); };
        // A lone "*" leaves an empty prefix, which matches any switch.
        auto matches_prefix = [&](const SwitchEntry &sw) { return sw.name.compare(0, prefix.size(), prefix) == 0; };

        if (suffix) {
            // The suffix is compared without its dot and in full; "*" has no special meaning here.
            bool found = input_suffix == filter_text;
            if (body[0] == '}')
                EXPANSION_FAILURE("handle_braces");
            if (negate != found && do_spec_1(body_text().c_str(), false, nullptr) < 0)
                return nullptr;
        } else if (star && *p == '}') {
            // "%{S*}" passes on the matching live switches in command-line order.
            for (size_t i = 0; i < switches.size(); i++)
                if (matches_prefix(switches[i]) && switch_is_live(i, (int)prefix.size()))
                    emit_switch(i, false, include_blanks);
            return endbody;
        } else {
            if (star && !negate) {
                bool substitution = false;
                // The search covers the text of nested groups as well, although a %* in there is
                // expanded with its own soft part.
                for (const char *r = body; r + 1 < endbody; r++)
                    if (r[0] == '%' && r[1] == '*')
                        substitution = true;
                if (substitution) {
                    std::string text = body_text();
                    // The body is expanded once for each match, with the rest of the name for %*.
                    // With "-Dfoo", "%{D*:-X%*}" gives "-Xfoo"; the switch's separate arguments
                    // follow as words of their own.
                    for (size_t i = 0; i < switches.size(); i++) {
                        if (matches_prefix(switches[i]) && switch_is_live(i, -1)) {
                            std::string soft = switches[i].name.substr(prefix.size());
                            if (do_spec_1(text.c_str(), false, soft.c_str()) < 0)
                                return nullptr;
                            emit_switch(i, true, true);
                        }
                    }
                    if (*p++ == '|')
                        continue;
                    return endbody;
                }
            }
            bool present = false;
            // An index past the end means that no single switch was matched, so "%{!S}" finds
            // nothing to emit.
            size_t which = switches.size();
            if (star) {
                // Here the body is expanded at most once, however many switches match.
                for (size_t i = 0; i < switches.size(); i++)
                    if (matches_prefix(switches[i]) && switch_is_live(i, (int)prefix.size()))
                        present = true;
            } else {
                // The first live switch of that name is taken, so a repeated "-c" is passed on
                // once.
                for (size_t i = 0; i < switches.size(); i++)
                    if (switches[i].name == filter_text && switch_is_live(i, -1)) {
                        present = true;
                        which = i;
                        break;
                    }
            }
            if (present != negate) {
                if (*p == '}') {
                    if (which < switches.size())
                        emit_switch(which, false, include_blanks);
                } else if (do_spec_1(body_text().c_str(), false, nullptr) < 0) {
                    return nullptr;
                }
            } else if (pipe_p) {
                // The condition failed: the word becomes "-", standard input or output in place of
                // a file.
                do_spec_1("-", false, nullptr);
                return endbody;
            }
        }
        if (*p++ == '|')
            continue;
        return endbody;
    }
}

// Patterns with a prefix of one letter or none, such as "f*", count everything as live, so both
// "-fx" and "-fno-x" are passed on in order. A longer prefix, or -1 for an exact name, asks
// whether a later switch overrides this one.
bool switch_is_live(size_t index, int prefix_length) {
    if (prefix_length >= 0 && prefix_length <= 1)
        return true;
    SwitchEntry &sw = switches[index];
    // The answer is cached in the entry, so switches must not be added or reordered once a spec
    // has asked.
    if (sw.live != 0)
        return sw.live > 0;
    if (!live_index_built)
        build_live_index();
    const std::string &name = sw.name;
    bool overridden = false;
    if (!name.empty() && name[0] == 'O') {
        // last_O_index is one past the position. For "-O -O2" it is 2: index 0 is overridden as 2
        // > 1, index 1 is live as 2 > 2 fails.
        overridden = last_O_index > index + 1;
    } else if (!name.empty() && (name[0] == 'W' || name[0] == 'f' || name[0] == 'm')) {
        // The opposite form is looked up: "Wno-foo" is overridden by a later "Wfoo", and "ffoo" by
        // a later "fno-foo".
        if (name.compare(1, 3, "no-") == 0)
            overridden = named_later(name.substr(0, 1) + name.substr(4), index);
        else
            overridden = named_later(name.substr(0, 1) + "no-" + name.substr(1), index);
    }
    if (overridden) {
        // An overridden switch counts as recognized, though specs that ask for it by name will
        // pass it over.
        sw.valid = true;
        sw.live = -1;
        return false;
    }
    sw.live = 1;
    return true;
}

// Name and arguments are appended literally, so a "%" or blank typed by the user stays as it is.
// The final blank ends the word, and marking the switch valid records that a spec has used it.
void emit_switch(size_t index, bool omit_name, bool blanks) {
    const SwitchEntry &sw = switches[index];
    if (!omit_name) {
        do_spec_1("-", false, nullptr);
        do_spec_1(sw.name.c_str(), true, nullptr);
    }
    for (const std::string &arg : sw.args) {
        if (blanks)
            do_spec_1(" ", false, nullptr);
        do_spec_1(arg.c_str(), true, nullptr);
    }
    do_spec_1(" ", false, nullptr);
    switches[index].valid = true;
}

void push_argument(const std::string &word, int delete_flag, bool output_flag) {
    argbuf.push_back(word);
    // Files are noted as their words are finished, before the command that makes them is started.
    if ((delete_flag || output_flag) && !planning)
        note_temp_file(word, delete_flag != 0, output_flag);
}

// Clears what a failed expansion may have left behind. Temporary names and queued linker options
// are kept, as later specs refer to them.
int run_spec(const std::string &spec) {
    argbuf.clear();
    arg_text.clear();
    arg_is_separator = false;
    clear_argument_flags();
    input_from_pipe = false;
    // The work limit applies to one run, not to the sum of them.
    spec_work = 0;
    int value = do_spec_1(spec.c_str(), false, nullptr);
    if (value == 0) {
        // A last word without a newline after it still belongs to the command.
        finish_argument();
        // No command follows the separator, so the last one is run without it.
        if (!argbuf.empty() && argbuf.back() == "|")
            argbuf.pop_back();
        if (!argbuf.empty() && !planning)
            value = execute(argbuf);
    }
    return value;
}

PlannedFiles plan_files(const std::string &spec) {
    // What the expansion changes beside its words is put back afterwards:
    // %x queues linker options, %w names outputs, %s marks -B directories
    // used, and a plan that stopped where the run ends left its nesting.
    struct Saved {
        // The "::" is needed: without it the initializer would name the member itself.
        std::vector<std::string> linker_options = ::linker_options;
        std::vector<std::string> output_names = ::output_names;
        bool warn_B = ::warn_B, warn_std = ::warn_std;
        int spec_depth = ::spec_depth;
        const char *soft_part = ::soft_part;
        // A destructor, so the state is put back on any way out, and after the return value has
        // been built.
        ~Saved() {
            ::spec_depth = spec_depth;
            ::soft_part = soft_part;
            ::linker_options.swap(linker_options);
            ::output_names.swap(output_names);
            ::warn_B = warn_B;
            ::warn_std = warn_std;
            planning = false;
        }
    } saved;
    planning = true;
    planned_files = {};
    // A plan cut short still returns the files listed up to that point.
    try {
        run_spec(spec);
    } catch (const PlanEnded &) {
    }
    // Moving leaves planned_files unspecified, which is harmless because the next plan assigns it
    // afresh.
    return std::move(planned_files);
}

// index must be a valid position in inputs. "src/foo.tar.c" gives the basename "foo.tar.c", a
// length of 7 and the suffix "c".
void set_input_file(size_t index) {
    input_file_number = index;
    input_filename = inputs[index].name;
    size_t slash = input_filename.rfind('/');
    input_basename = slash == std::string::npos ? input_filename : input_filename.substr(slash + 1);
    size_t dot = input_basename.rfind('.');
    // A leading dot starts a hidden file's name, not a suffix: ".profile" keeps its full length
    // and has no suffix.
    if (dot != std::string::npos && dot != 0) {
        basename_length = dot;
        input_suffix = input_basename.substr(dot + 1);
    } else {
        basename_length = input_basename.size();
        input_suffix.clear();
    }
}

void reset_spec_language() {
    argbuf.clear();
    argbuf.reserve(10);
    input_filename.clear();
    input_file_number = 0;
    input_basename.clear();
    basename_length = 0;
    input_suffix.clear();
    output_names.clear();
    arg_text.clear();
    clear_argument_flags();
    arg_is_separator = false;
    input_from_pipe = false;
    temp_names.clear();
    planning = false;
    planned_files = {};
    spec_depth = 0;
    spec_work = 0;
    soft_part = nullptr;
    // Forces a rebuild from the new switches at the next liveness question; last_O_index is
    // cleared in that rebuild.
    live_index_built = false;
    last_switch_index.clear();
}
