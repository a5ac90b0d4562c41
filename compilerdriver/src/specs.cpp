// Built-in specs, the spec list and the specs-file reader.
#include "specs.h"

#include "compilers.h"
#include "diag.h"
#include "options.h"
#include "prefix.h"
#include "tempfiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

// Specs are named text templates kept in a list whose entries point at the strings holding their
// values. For many built-in entries that string is one of the globals here, so a redefinition
// changes what direct readers of the global see. reset_specs fills the globals and must run before
// anything links them into the list. After that, load_specs_file parses a file and passes its
// definitions to define_spec, to add_compiler_row or to the link command, while load_builtin_specs
// fills the list if nothing has been defined yet. The list and its name index share entry
// addresses and are cleared together.
std::string asm_spec, asm_final_spec, qprep_spec, qcomp_spec, qcompxx_spec, endfile_spec, link_spec,
    lib_spec, libzorc_spec, startfile_spec, switches_need_spaces, signed_char_spec, predefines_spec,
    cross_compile, multilib_select, multilib_defaults, multilib_extra, multilib_matches,
    linker_name_spec;
std::string compiler_version;
std::string link_command_spec;

// A std::list keeps each element at a fixed address as others are added, which the pointers in
// spec_index and the one held across define_spec in rename_spec rely on.
std::list<SpecEntry> spec_list;
// Name -> entry, so that %(name) costs the same however many specs exist.
static std::unordered_map<std::string, SpecEntry *> spec_index;

namespace {

// A row without a holder must have a value, because link_builtins builds the entry's own string
// from it. A row without a value must have a holder that reset_specs fills by name.
struct BuiltinSpec {
    const char *name;
    std::string *holder; // null: a target spec, kept in its own entry
    const char *value;   // null: the holder is set elsewhere (version, multilib texts)
};

// The 20 built-in specs, then the 6 target specs, in list order.
const BuiltinSpec builtin_specs[] = {
    {"asm", &asm_spec, "%{v:-V} %{Qy:} %{!Qn:-Qy} %{n} %{T} %{Ym,*} %{Yd,*} %{Wa,*:%*}"},
    {"asm_final", &asm_final_spec, "%|"},
    {"qprep", &qprep_spec,
     "%(qprep_cpu) %{fPIC:-D__PIC__ -D__pic__} %{fpic:-D__PIC__ -D__pic__} "
     "%{posix:-D_POSIX_SOURCE} %{pthread:-D_REENTRANT}"},
    {"qcomp", &qcomp_spec, "%(qcomp_cpu) %{profile:-p}"},
    {"qcompxx", &qcompxx_spec, ""},
    {"endfile", &endfile_spec, "%{!shared:crtend.o%s} %{shared:crtendS.o%s} crtn.o%s"},
    {"link", &link_spec,
     "-m elf_i386 %{shared:-shared}   %{!shared:     %{!ibcs:       %{!static: \t%{rdynamic:-export-dynamic} "
     "\t%{!dynamic-linker:-dynamic-linker /lib/ld-linux.so.2}} \t%{static:-static}}}"},
    {"lib", &lib_spec,
     "%{shared: -lc}    %{!shared: %{mieee-fp:-lieee} %{pthread:-lpthread} \t%{profile:-lc_p} "
     "%{!profile: -lc}}"},
    {"libzorc", &libzorc_spec, "-lzorc"},
    {"startfile", &startfile_spec,
     "%{!shared:      %{pg:gcrt1.o%s} %{!pg:%{p:gcrt1.o%s} \t\t       %{!p:%{profile:gcrt1.o%s} "
     "\t\t\t %{!profile:crt1.o%s}}}}    crti.o%s %{!shared:crtbegin.o%s} %{shared:crtbeginS.o%s}"},
    {"switches_need_spaces", &switches_need_spaces, ""},
    {"signed_char", &signed_char_spec, "%{funsigned-char:-D__CHAR_UNSIGNED__}"},
    {"predefines", &predefines_spec, "-D__ELF__ -Dunix -Di386 -D__i386__ -Dlinux -Asystem(posix)"},
    {"cross_compile", &cross_compile, "0"},
    {"version", &compiler_version, nullptr},
    {"multilib", &multilib_select, nullptr},
    {"multilib_defaults", &multilib_defaults, nullptr},
    {"multilib_extra", &multilib_extra, ""},
    {"multilib_matches", &multilib_matches, nullptr},
    {"linker", &linker_name_spec, "bindery"},

    {"qprep_486", nullptr, "%{!ansi:-Di486} -D__i486 -D__i486__"},
    {"qprep_586", nullptr, "%{!ansi:-Di586 -Dpentium} \t-D__i586 -D__i586__ -D__pentium -D__pentium__"},
    {"qprep_686", nullptr,
     "%{!ansi:-Di686 -Dpentiumpro} \t-D__i686 -D__i686__ -D__pentiumpro -D__pentiumpro__"},
    {"qprep_cpu_default", nullptr, "%(qprep_686)"},
    {"qprep_cpu", nullptr,
     "-Asystem(unix) -Acpu(i386) -Amachine(i386) %{!ansi:-Di386} -D__i386 -D__i386__ "
     "%{mcpu=i486:%(qprep_486)} %{m486:%(qprep_486)} %{mk5:-Dk5 -D__pentium -D__i586} "
     "%{mcpu=k5:-D__pentium -D__i586} %{mk6:-Dk6 -D__pentium -D__i586} %{mcpu=k6:-D__pentium -D__i586} "
     "%{m6x86:-D__pentium -Di586} %{mcpu=6x86:-D__pentium -Di586} %{m6x86mx:-D__pentium -Di586} "
     "%{mcpu=6x86mx:-D__pentium -D__i586} %{mpentium:%(qprep_586)} %{mcpu=pentium:%(qprep_586)} "
     "%{mpentiumpro:%(qprep_686)} %{mcpu=pentiumpro:%(qprep_686)} "
     "%{!mcpu*:%{!m486:%{!mpentium*:%(qprep_cpu_default)}}}"},
    {"qcomp_cpu", nullptr,
     "%{!mcpu*: %{m386:-mcpu=i386 -march=i386} %{mno-486:-mcpu=i386 -march=i386} "
     "%{m486:-mcpu=i486 -march=i486} %{mno-386:-mcpu=i486 -march=i486} "
     "%{mno-pentium:-mcpu=i486 -march=i486} %{mpentium:-mcpu=pentium} %{mno-pentiumpro:-mcpu=pentium} "
     "%{mamdk5:-mcpu=amdk5 -march=i486} %{mamdk6:-mcpu=amdk6 -march=i486} "
     "%{mcyrix6x86:-mcpu=cyrix6x86 -march=i486} %{mcyrix6x86mx:-mcpu=cyrix6x86 -march=pentiumpro} "
     "%{mpentiumpro:-mcpu=pentiumpro}} %{ffast-math:%{!mieee-fp:-mno-ieee-fp}}"},
};
// Splits the table by position: rows before this index are the ones define_spec links by itself.
// Adding a built-in row above the target rows means raising this number, or the last built-in
// would be counted as a target spec.
constexpr size_t builtin_count = 20;
constexpr size_t target_count = sizeof builtin_specs / sizeof builtin_specs[0] - builtin_count;

// The opening conditions are nested, so the linker command inside is produced only when none of
// -fsyntax-only, -c, -M, -MM, -E and -S was given. It names the linker through %(linker), so
// redefining that spec changes the program without replacing this text.
const char builtin_link_command[] =
    "%{!fsyntax-only:  %{!c:%{!M:%{!MM:%{!E:%{!S:%(linker) %l %X %{o*} %{A} %{d} %{e*} %{m} %{N} %{n} "
    "\t\t\t%{r} %{s} %{t} %{u*} %{x} %{z} %{Z}\t\t\t%{!A:%{!nostdlib:%{!nostartfiles:%S}}}\t\t\t%{static:} "
    "%{L*} %D %o\t\t\t%{!nostdlib:%{!nodefaultlibs:%G %L %G}}\t\t\t%{!A:%{!nostdlib:%{!nostartfiles:%E}}}"
    "\t\t\t%{T*}\t\t\t\n }}}}}}";

// Appends the first `count` table rows to the list and indexes them. Holder rows take whatever
// text the holder has at that moment and later, since only the pointer is stored. Called only when
// the list is empty; a second run would add duplicate names.
void link_builtins(size_t count) {
    for (size_t i = 0; i < count; i++) {
        const BuiltinSpec &b = builtin_specs[i];
        SpecEntry entry;
        entry.name = b.name;
        if (b.holder) {
            entry.value = b.holder;
        } else {
            entry.own = std::make_unique<std::string>(b.value);
            entry.value = entry.own.get();
        }
        // Moving the entry hands over the unique_ptr but leaves its string where it is on the
        // heap, so `value` still points at the right text.
        spec_list.push_back(std::move(entry));
        spec_index[spec_list.back().name] = &spec_list.back();
    }
}

// Number of specs files being parsed at this moment, one inside the other.
int include_depth = 0;

// Reading past the end gives '\0', so the parser can look ahead without bounds checks. This also
// marks the end of the text unambiguously, because read_whole_file cuts the text at its first zero
// byte.
char at(const std::string &text, size_t i) { return i < text.size() ? text[i] : '\0'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Skips blanks, newlines and comment lines; a fully blank line delimits a
// definition, so three newlines in a row stop at the second.
size_t skip_whitespace(const std::string &text, size_t p) {
    for (;;) {
        char c = at(text, p);
        // Stopping here is what allows an empty definition. In "*x:\n\n\n*y:" the scan after the
        // first colon returns the second newline, the value loop in read_specs_text ends there at
        // once, and x becomes empty instead of swallowing "*y:".
        if (c == '\n' && at(text, p + 1) == '\n' && at(text, p + 2) == '\n')
            return p + 1;
        if (c == '\n' || c == ' ' || c == '\t') {
            p++;
        } else if (c == '#') {
            while (p < text.size() && text[p] != '\n')
                p++;
            // The comment's own newline is consumed too, so the blank-line test starts afresh on
            // the following line.
            if (p < text.size())
                p++;
        } else {
            return p;
        }
    }
}

size_t skip_blanks(const std::string &text, size_t p) {
    while (at(text, p) == ' ' || at(text, p) == '\t')
        p++;
    return p;
}

std::string read_whole_file(const std::string &path) {
    // Without O_NONBLOCK, opening a named pipe would wait for a writer forever.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        die_with_errno(path);
    struct stat st;
    if (fstat(fd, &st) < 0) {
        // close may overwrite errno, so the value is saved and put back for the message.
        int err = errno;
        close(fd);
        errno = err;
        die_with_errno(path);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        die("%s: not a regular file", path.c_str());
    }
    // The size from fstat bounds the read: text added to the file meanwhile is ignored, and a file
    // that shrank ends the loop early with n == 0.
    std::string buffer(st.st_size > 0 ? (size_t)st.st_size : 0, '\0');
    size_t done = 0;
    while (done < buffer.size()) {
        ssize_t n = read(fd, &buffer[done], buffer.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int err = errno;
            close(fd);
            errno = err;
            die_with_errno(path);
        }
        if (n == 0)
            break;
        done += n;
    }
    close(fd);
    // The text ends at its first zero byte, as a C string would.
    buffer.resize(std::min(done, buffer.find('\0')));
    return buffer;
}

// The blank required after the word keeps "%include" from matching a "%include_noerr" line, so the
// order of the tests does not matter.
bool directive_is(const std::string &text, size_t p, const char *word) {
    size_t n = std::char_traits<char>::length(word);
    return text.compare(p, n, word) == 0 && (at(text, p + n) == ' ' || at(text, p + n) == '\t');
}

// "%include <name>" and "%include_noerr <name>": returns the bracketed name.
std::string include_name(const std::string &text, size_t line, size_t keyword_length, size_t eol) {
    size_t q = skip_blanks(text, line + keyword_length + 1);
    // The '>' must be the last character before the newline, so trailing blanks are an error. For
    // "%include <a.specs>" at offset 0, q is 9 and eol is 18, giving substr(10, 7), "a.specs".
    if (at(text, q) != '<' || eol == 0 || at(text, eol - 1) != '>' || eol - 1 <= q)
        die("specs %%include syntax malformed after %ld characters", (long)(q + 2));
    return text.substr(q + 1, eol - 1 - (q + 1));
}

// Parses "%rename old new", where both names start with a letter and the new one runs right up to
// the end of the line. The text is copied to the new name and the old entry stays in the list,
// emptied, ready to be defined again, perhaps in terms of the new name.
void rename_spec(const std::string &text, size_t line, size_t eol) {
    size_t p1 = skip_blanks(text, line + 8);
    if (!is_alpha(at(text, p1)))
        die("specs %%rename syntax malformed after %ld characters", (long)p1);
    size_t p2 = p1;
    while (at(text, p2) && !is_space(at(text, p2)))
        p2++;
    if (at(text, p2) != ' ' && at(text, p2) != '\t')
        die("specs %%rename syntax malformed after %ld characters", (long)p2);
    std::string old_name = text.substr(p1, p2 - p1);
    p2 = skip_blanks(text, p2 + 1);
    if (!is_alpha(at(text, p2)))
        die("specs %%rename syntax malformed after %ld characters", (long)p2);
    size_t p3 = p2;
    while (at(text, p3) && !is_space(at(text, p3)))
        p3++;
    if (p3 != eol)
        die("specs %%rename syntax malformed after %ld characters", (long)p3);
    std::string new_name = text.substr(p2, p3 - p2);

    SpecEntry *old_entry = find_spec(old_name);
    if (!old_entry)
        die("specs %s spec was not found to be renamed", old_name.c_str());
    // Without this return, the clear at the end would wipe the spec being kept.
    if (old_name == new_name)
        return;
    if (verbose_flag)
        std::fprintf(stderr, "rename spec %s to %s\n", old_name.c_str(), new_name.c_str());
    define_spec(new_name, *old_entry->value);
    // For a built-in this empties the global holder as well, so code that reads the holder
    // directly sees an empty spec until it is redefined.
    old_entry->value->clear();
}

// A definition's value: backslash-newline pairs and "#" comments removed.
std::string clean_value(const std::string &raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size();) {
        if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == '\n') {
            i += 2;
        } else if (raw[i] == '#') {
            // The newline after a comment is kept, so the lines around it are not joined. A '#'
            // starts a comment anywhere in a value, not just at the start of a line.
            while (i < raw.size() && raw[i] != '\n')
                i++;
        } else {
            out += raw[i++];
        }
    }
    return out;
}

// Applies definitions in the order they appear, each taking effect before the next is read. An
// entry is a name, a colon and a value that runs to a blank line or the end of the text.
void read_specs_text(const std::string &text, bool main_file) {
    size_t p = 0;
    for (;;) {
        p = skip_whitespace(text, p);
        if (p >= text.size())
            break;

        // Directives are recognised only outside the main file; there, a line starting with '%' is
        // parsed as an ordinary name.
        if (text[p] == '%' && !main_file) {
            size_t line = p;
            size_t eol = text.find('\n', p);
            if (eol == std::string::npos)
                eol = text.size();
            p = eol < text.size() ? eol + 1 : eol;
            if (directive_is(text, line, "%include")) {
                std::string name = include_name(text, line, 8, eol);
                auto found = search_prefix_list(startfile_prefixes, name, R_OK);
                // The included file is processed completely before the next line here, so later
                // definitions override its own. A name not found on the prefixes is tried as
                // given, and failing to open it is fatal, whereas "%include_noerr" skips it.
                load_specs_file(found ? *found : name, false);
            } else if (directive_is(text, line, "%include_noerr")) {
                std::string name = include_name(text, line, 14, eol);
                auto found = search_prefix_list(startfile_prefixes, name, R_OK);
                if (found)
                    load_specs_file(*found, false);
                else if (verbose_flag)
                    std::fprintf(stderr, "Could not find specs file %s\n", name.c_str());
            } else if (directive_is(text, line, "%rename")) {
                rename_spec(text, line, eol);
            } else {
                die("specs unknown %% command after %ld characters", (long)line);
            }
            continue;
        }

        size_t colon = p;
        while (at(text, colon) && at(text, colon) != ':' && at(text, colon) != '\n')
            colon++;
        if (at(text, colon) != ':')
            die("specs file malformed after %ld characters", (long)colon);
        size_t name_end = colon;
        while (name_end > p && (text[name_end - 1] == ' ' || text[name_end - 1] == '\t'))
            name_end--;
        std::string name = text.substr(p, name_end - p);

        p = skip_whitespace(text, colon + 1);
        // At least two characters must remain from the start of the value, so a name with nothing
        // after its colon at the end of the file is fatal.
        if (at(text, p) == '\0' || at(text, p + 1) == '\0')
            die("specs file malformed after %ld characters", (long)p);
        // The value ends at a newline that is followed by another newline or by the end of the
        // text; a single newline inside it is kept.
        size_t end = p;
        while (at(text, end) && !(text[end] == '\n' && (at(text, end + 1) == '\n' || at(text, end + 1) == '\0')))
            end++;
        std::string value = clean_value(text.substr(p, end - p));
        p = end;

        // A leading '*' marks a named spec. Other names go to the compiler table, and an empty one
        // also replaces the link command. Both link command forms assign directly, so the "+"
        // append form of define_spec does not apply to them.
        if (!name.empty() && name[0] == '*') {
            if (name == "*link_command")
                link_command_spec = value;
            else
                define_spec(name.substr(1), value);
        } else {
            add_compiler_row(name, value);
            if (name.empty())
                link_command_spec = value;
        }
    }
}

} // namespace

SpecEntry *find_spec(const std::string &name) {
    auto it = spec_index.find(name);
    return it == spec_index.end() ? nullptr : it->second;
}

// Does nothing once the list has entries. If a specs file was read first, define_spec has linked
// only the built-in rows, and the target specs exist only if that file defined them.
void load_builtin_specs() {
    if (!spec_list.empty())
        return;
    if (verbose_flag)
        std::fputs("Using builtin specs.\n", stderr);
    link_builtins(builtin_count + target_count);
}

// Replaces the text of an existing spec in place, keeping its position, or adds a new one at the
// front.
void define_spec(const std::string &name, const std::string &value) {
    if (spec_list.empty())
        link_builtins(builtin_count);
    SpecEntry *entry = find_spec(name);
    if (!entry) {
        SpecEntry fresh;
        fresh.name = name;
        fresh.own = std::make_unique<std::string>();
        fresh.value = fresh.own.get();
        spec_list.push_front(std::move(fresh));
        entry = &spec_list.front();
        spec_index[name] = entry;
    }
    // '+' followed by white space appends, and that white space stays as the separator: "+ -lm"
    // applied to "-lc" gives "-lc -lm". "+x" or a lone "+" replaces the text like any other value.
    if (value.size() >= 2 && value[0] == '+' && is_space(value[1]))
        *entry->value += value.substr(1);
    else
        *entry->value = value;
}

void load_specs_file(const std::string &path, bool main_file) {
    if (verbose_flag)
        std::fprintf(stderr, "Reading specs from %s\n", path.c_str());
    // Checked before the file is opened, so a file that includes itself stops with this message
    // after 100 nested loads.
    if (include_depth >= max_include_depth)
        die("specs file %s: %%include nested more than %d deep", path.c_str(), max_include_depth);
    std::string text = read_whole_file(path);
    // Counted only while this file's text is processed, so includes that follow one another do not
    // add up.
    include_depth++;
    read_specs_text(text, main_file);
    include_depth--;
}

// Fills the list first, so there is something to print when no specs file was read. The link
// command is not in the list and is not printed.
void dump_specs() {
    load_builtin_specs();
    for (const SpecEntry &entry : spec_list)
        std::printf("*%s:\n%s\n\n", entry.name.c_str(), entry.value->c_str());
}

// Returns the holders to their built-in text and empties the list, which the next
// load_builtin_specs or define_spec fills again. Clearing frees only the strings that entries own;
// holders are globals and survive.
void reset_specs() {
    spec_list.clear();
    spec_index.clear();
    for (size_t i = 0; i < builtin_count; i++)
        if (builtin_specs[i].holder && builtin_specs[i].value)
            *builtin_specs[i].holder = builtin_specs[i].value;
    compiler_version = builtin_compiler_version();
    multilib_select = ". ;";
    multilib_defaults.clear();
    multilib_matches.clear();
    link_command_spec = builtin_link_command;
    include_depth = 0;
}
