// The compilers table: for each file suffix, "-" (standard input) or
// "@language", the spec that compiles such an input, an alias to a language,
// or a "#Name" marking a compiler that is not installed.
#include "compilers.h"

#include "diag.h"

#include <iterator>

// The working table, empty until reset_compilers fills it; a lookup before that finds nothing.
// Order carries meaning, because both searches run from the end and the last matching row wins.
// Adding a row may move the storage, so a pointer to a row must not be kept across
// add_compiler_row or reset_compilers.
std::vector<CompilerEntry> compilers;

namespace {

// A built-in row: texts only, so that the table is in the program image
// before anything runs; the working table is built from it in main, where
// running out of memory is reported like anywhere else.
struct BuiltinCompiler {
    // The same key may stand in several rows: ".cc" appears first with "#C++" and later with
    // "@c++", and the later one is found.
    const char *key;
    // Up to four pieces of one spec; those a row leaves out are null pointers. Adjacent literals
    // without a comma between them form a single piece, so "@c" has two: the qprep command up to
    // its "|" and newline, then the qcomp and as commands. A comma lost or added between literals
    // changes the number of pieces, and a fifth would not compile.
    const char *spec[4];
};

// Built-in rows, in table order. Later rows win: the table is searched from
// its end, so rows 1-5 and 9-12 are reached only through their languages.
constexpr BuiltinCompiler builtin_compilers[] = {
    {".cc", {"#C++"}},
    {".cxx", {"#C++"}},
    {".cpp", {"#C++"}},
    {".c++", {"#C++"}},
    {".C", {"#C++"}},
    {".ads", {"#Ada"}},
    {".adb", {"#Ada"}},
    {".ada", {"#Ada"}},
    {".f", {"#Fortran"}},
    {".for", {"#Fortran"}},
    {".F", {"#Fortran"}},
    {".fpp", {"#Fortran"}},
    {".p", {"#Pascal"}},
    {".pas", {"#Pascal"}},
    {".c", {"@c"}},
    {"@c",
     {"qprep -lang-c%{ansi:89} %{nostdinc*} %{C} %{v} %{A*} %{I*} %{P} %I %{C:%{!E:%eNORQ C does "
      "not support -C without using -E}} %{M} %{MM} %{MD:-MD %b.d} %{MMD:-MMD %b.d} %{MG} -undef "
      "-D__NORQC__=%v1 -D__NORQC_MINOR__=%v2 %{ansi:-trigraphs -D__STRICT_ANSI__} %{!undef:%{!ansi:%p} "
      "%P} %{trigraphs} %c %{Os:-D__OPTIMIZE_SIZE__} %{O*:%{!O0:-D__OPTIMIZE__}} %{traditional} "
      "%{ftraditional:-traditional} %{traditional-qprep:-traditional} %{g*} %{W*} %{w} %{pedantic*} "
      "%{H} %{d*} %C %{D*} %{U*} %{i*} %Z %i %{!M:%{!MM:%{!E:%{!pipe:%g.i}}}}%{E:%W{o*}}%{M:%W{o*}}%{MM:%W{o*}} "
      "|\n",
      "%{!M:%{!MM:%{!E:qcomp %{!pipe:%g.i} %1 %{!Q:-quiet} -dumpbase %b.c %{d*} %{m*} %{a*} %{g*} "
      "%{O*} %{W*} %{w} %{pedantic*} %{ansi} %{traditional} %{v:-version} %{pg:-p} %{p} %{f*} %{aux-info*} "
      "%{--help:--help} %{pg:%{fomit-frame-pointer:%e-pg and -fomit-frame-pointer are incompatible}} "
      "%{S:%W{o*}%{!o*:-o %b.s}}%{!S:-o %{|!pipe:%g.s}} |\n"
      " %{!S:as %a %Y %{c:%W{o*}%{!o*:-o %w%b%O}}%{!c:-o %d%w%u%O} %{!pipe:%g.s} %A\n"
      " }}}}"}},
    {"-",
     {"%{E:qprep -lang-c%{ansi:89} %{nostdinc*} %{C} %{v} %{A*} %{I*} %{P} %I %{C:%{!E:%eNORQ C "
      "does not support -C without using -E}} %{M} %{MM} %{MD:-MD %b.d} %{MMD:-MMD %b.d} %{MG} -undef "
      "-D__NORQC__=%v1 -D__NORQC_MINOR__=%v2 %{ansi:-trigraphs -D__STRICT_ANSI__} %{!undef:%{!ansi:%p} "
      "%P} %{trigraphs} %c %{Os:-D__OPTIMIZE_SIZE__} %{O*:%{!O0:-D__OPTIMIZE__}} %{traditional} "
      "%{ftraditional:-traditional} %{traditional-qprep:-traditional} %{g*} %{W*} %{w} %{pedantic*} "
      "%{H} %{d*} %C %{D*} %{U*} %{i*} %Z %i %W{o*}} %{!E:%e-E required when input is from standard "
      "input}"}},
    {".m", {"@objective-c"}},
    {"@objective-c",
     {"qprep -lang-objc %{nostdinc*} %{C} %{v} %{A*} %{I*} %{P} %I %{C:%{!E:%eNORQ C does not support "
      "-C without using -E}} %{M} %{MM} %{MD:-MD %b.d} %{MMD:-MMD %b.d} %{MG} -undef -D__OBJC__ "
      "-D__NORQC__=%v1 -D__NORQC_MINOR__=%v2 %{ansi:-trigraphs -D__STRICT_ANSI__} %{!undef:%{!ansi:%p} "
      "%P} %{trigraphs} %c %{Os:-D__OPTIMIZE_SIZE__} %{O*:%{!O0:-D__OPTIMIZE__}} %{traditional} "
      "%{ftraditional:-traditional} %{traditional-qprep:-traditional} %{g*} %{W*} %{w} %{pedantic*} "
      "%{H} %{d*} %C %{D*} %{U*} %{i*} %Z %i %{!M:%{!MM:%{!E:%{!pipe:%g.i}}}}%{E:%W{o*}}%{M:%W{o*}}%{MM:%W{o*}} "
      "|\n",
      "%{!M:%{!MM:%{!E:qcompoc %{!pipe:%g.i} %1 %{!Q:-quiet} -dumpbase %b.m %{d*} %{m*} %{a*} %{g*} "
      "%{O*} %{W*} %{w} %{pedantic*} %{ansi} %{traditional} %{v:-version} %{pg:-p} %{p} %{f*} -lang-objc "
      "%{gen-decls} %{aux-info*} %{pg:%{fomit-frame-pointer:%e-pg and -fomit-frame-pointer are incompatible}} "
      "%{S:%W{o*}%{!o*:-o %b.s}}%{!S:-o %{|!pipe:%g.s}} |\n"
      " %{!S:as %a %Y %{c:%W{o*}%{!o*:-o %w%b%O}}%{!c:-o %d%w%u%O} %{!pipe:%g.s} %A\n"
      " }}}}"}},
    {".h", {"@c-header"}},
    {"@c-header",
     {"%{!E:%eCompilation of header file requested} qprep %{nostdinc*} %{C} %{v} %{A*} %{I*} %{P} "
      "%I %{C:%{!E:%eNORQ C does not support -C without using -E}} %{M} %{MM} %{MD:-MD %b.d} %{MMD:-MMD "
      "%b.d} %{MG} -undef -D__NORQC__=%v1 -D__NORQC_MINOR__=%v2 %{ansi:-trigraphs -D__STRICT_ANSI__} "
      "%{!undef:%{!ansi:%p} %P} %{trigraphs} %c %{Os:-D__OPTIMIZE_SIZE__} %{O*:%{!O0:-D__OPTIMIZE__}} "
      "%{traditional} %{ftraditional:-traditional} %{traditional-qprep:-traditional} %{g*} %{W*} "
      "%{w} %{pedantic*} %{H} %{d*} %C %{D*} %{U*} %{i*} %Z %i %W{o*}"}},
    {".i", {"@qprep-output"}},
    {"@qprep-output",
     {"%{!M:%{!MM:%{!E:qcomp %i %1 %{!Q:-quiet} %{d*} %{m*} %{a*} %{g*} %{O*} %{W*} %{w} %{pedantic*} "
      "%{ansi} %{traditional} %{v:-version} %{pg:-p} %{p} %{f*} %{aux-info*} %{pg:%{fomit-frame-pointer:%e-pg "
      "and -fomit-frame-pointer are incompatible}} %{S:%W{o*}%{!o*:-o %b.s}}%{!S:-o %{|!pipe:%g.s}} "
      "|\n"
      " %{!S:as %a %Y %{c:%W{o*}%{!o*:-o %w%b%O}}%{!c:-o %d%w%u%O} %{!pipe:%g.s} %A\n"
      " }}}}"}},
    {".s", {"@assembler"}},
    {"@assembler",
     {"%{!M:%{!MM:%{!E:%{!S:as %a %Y %{c:%W{o*}%{!o*:-o %w%b%O}}%{!c:-o %d%w%u%O} %i %A\n"
      " }}}}"}},
    {".S", {"@assembler-with-qprep"}},
    {"@assembler-with-qprep",
     {"qprep -lang-asm %{nostdinc*} %{C} %{v} %{A*} %{I*} %{P} %I %{C:%{!E:%eNORQ C does not support "
      "-C without using -E}} %{M} %{MM} %{MD:-MD %b.d} %{MMD:-MMD %b.d} %{MG} %{trigraphs} -undef "
      "-$ %{!undef:%p %P} -D__ASSEMBLER__ %c %{Os:-D__OPTIMIZE_SIZE__} %{O*:%{!O0:-D__OPTIMIZE__}} "
      "%{traditional} %{ftraditional:-traditional} %{traditional-qprep:-traditional} %{g*} %{W*} "
      "%{w} %{pedantic*} %{H} %{d*} %C %{D*} %{U*} %{i*} %Z %i %{!M:%{!MM:%{!E:%{!pipe:%g.s}}}}%{E:%W{o*}}%{M:%W{o*}}%{MM:%W{o*}} "
      "|\n",
      "%{!M:%{!MM:%{!E:%{!S:as %a %Y %{c:%W{o*}%{!o*:-o %w%b%O}}%{!c:-o %d%w%u%O} %{!pipe:%g.s} "
      "%A\n"
      " }}}}"}},
    {".cc", {"@c++"}},
    {".cp", {"@c++"}},
    {".cxx", {"@c++"}},
    {".cpp", {"@c++"}},
    {".c++", {"@c++"}},
    {".C", {"@c++"}},
    {"@c++",
     {"qprep -lang-c++ %{nostdinc*} %{C} %{v} %{A*} %{I*} %{P} %I %{C:%{!E:%eNORQ C++ does not support "
      "-C without using -E}} %{M} %{MM} %{MD:-MD %b.d} %{MMD:-MMD %b.d} %{MG} -undef -D__NORQC__=%v1 "
      "-D__NORQG__=%v1 -D__cplusplus -D__NORQC_MINOR__=%v2 %{ansi:-trigraphs -D__STRICT_ANSI__} "
      "%{!undef:%{!ansi:%p} %P} %{!fno-exceptions:-D__EXCEPTIONS} %{fhonor-std:-D__HONOR_STD} %{fnew-abi:-D__HONOR_STD} "
      "%c %{Os:-D__OPTIMIZE_SIZE__} %{O*:%{!O0:-D__OPTIMIZE__}} %{trigraphs} %{g*} %{W*} %{w} %{pedantic*} "
      "%{H} %{d*} %C %{D*} %{U*} %{i*} %Z %i %{!M:%{!MM:%{!E:%{!pipe:%g.ii}}}}%{E:%W{o*}}%{M:%W{o*}}%{MM:%W{o*}} "
      "|\n",
      "%{!M:%{!MM:%{!E:qcompxx %{!pipe:%g.ii} %1 %2 %{!Q:-quiet} -dumpbase %b.cc %{d*} %{m*} %{a} "
      "%{g*} %{O*} %{W*} %{w} %{pedantic*} %{ansi} %{v:-version} %{pg:-p} %{p} %{f*} %{+e*} %{aux-info*} "
      "%{pg:%{fomit-frame-pointer:%e-pg and -fomit-frame-pointer are incompatible}} %{S:%W{o*}%{!o*:-o "
      "%b.s}}%{!S:-o %{|!pipe:%g.s}}|\n"
      " %{!S:as %a %Y %{c:%W{o*}%{!o*:-o %w%b%O}}%{!c:-o %d%w%u%O} %{!pipe:%g.s} %A\n"
      " }}}}"}},
    {".ii", {"@c++-qprep-output"}},
    {"@c++-qprep-output",
     {"%{!M:%{!MM:%{!E:qcompxx %i %1 %2 %{!Q:-quiet} %{d*} %{m*} %{a} %{g*} %{O*} %{W*} %{w} %{pedantic*} "
      "%{ansi} %{v:-version} %{pg:-p} %{p} %{f*} %{+e*} %{aux-info*} %{pg:%{fomit-frame-pointer:%e-pg "
      "and -fomit-frame-pointer are incompatible}} %{S:%W{o*}%{!o*:-o %b.s}}%{!S:-o %{|!pipe:%g.s}} "
      "|\n"
      " %{!S:as %a %Y %{c:%W{o*}%{!o*:-o %w%b%O}}%{!c:-o %d%w%u%O} %{!pipe:%g.s} %A\n"
      " }}}}"}},
    {".F", {"@f77-qprep-input"}},
    {".fpp", {"@f77-qprep-input"}},
    {"@f77-qprep-input",
     {"qprep -lang-c %{nostdinc*} %{C} %{v} %{A*} %{I*} %{P} %I %{C:%{!E:%eNORQ C does not support "
      "-C without using -E}} %{M} %{MM} %{MD:-MD %b.d} %{MMD:-MMD %b.d} %{MG} -undef -D__NORQC__=%v1 "
      "-D__NORQC_MINOR__=%v2 %{ansi:-trigraphs -$ -D__STRICT_ANSI__} %{!undef:%P} -D_LANGUAGE_FORTRAN "
      "%{trigraphs} %c %{Os:-D__OPTIMIZE_SIZE__} %{O*:%{!O0:-D__OPTIMIZE__}} -traditional %{g*} "
      "%{W*} %{w} %{pedantic*} %{H} %{d*} %C %{D*} %{U*} %{i*} %Z %i %{!M:%{!MM:%{!E:%{!pipe:%g.i}}}}%{E:%W{o*}}%{M:%W{o*}}%{MM:%W{o*}} "
      "|\n",
      "%{!M:%{!MM:%{!E:qcompnum %{!pipe:%g.i} %(qcompnum) %{!Q:-quiet} -dumpbase %b.F %{d*} %{m*} "
      "%{a} %{g*} %{O*} %{W*} %{w} %{pedantic*} %{v:-version -fversion} %{pg:-p} %{p} %{f*} %{I*} "
      "%{aux-info*} %{pg:%{fomit-frame-pointer:%e-pg and -fomit-frame-pointer are incompatible}} "
      "%{S:%W{o*}%{!o*:-o %b.s}}%{!S:-o %{|!pipe:%g.s}} |\n"
      " %{!S:as %a %Y %{c:%W{o*}%{!o*:-o %w%b%O}}%{!c:-o %d%w%u%O} %{!pipe:%g.s} %A\n"
      " }}}}"}},
    {".r", {"@ratfor"}},
    {"@ratfor",
     {"ratfor %{C} %{v} %{C:%{!E:%eNORQ C does not support -C without using -E}} %{!E:%{!pipe:-o "
      "%g.f}}%{E:%W{o*}} %i |\n",
      "%{!E:qcompnum %{!pipe:%g.f} %(qcompnum) %{!Q:-quiet} -dumpbase %b.r %{d*} %{m*} %{a} %{g*} "
      "%{O*} %{W*} %{w} %{pedantic*} %{v:-version -fversion} %{pg:-p} %{p} %{f*} %{I*} %{aux-info*} "
      "%{pg:%{fomit-frame-pointer:%e-pg and -fomit-frame-pointer are incompatible}} %{S:%W{o*}%{!o*:-o "
      "%b.s}}%{!S:-o %{|!pipe:%g.s}} |\n"
      " %{!S:as %a %Y %{c:%W{o*}%{!o*:-o %w%b%O}}%{!c:-o %d%w%u%O} %{!pipe:%g.s} %A\n"
      " }}"}},
    {".f", {"@f77"}},
    {".for", {"@f77"}},
    {"@f77",
     {"%{!M:%{!MM:%{!E:qcompnum %i %(qcompnum) %{!Q:-quiet} -dumpbase %b.f %{d*} %{m*} %{a} %{g*} "
      "%{O*} %{W*} %{w} %{pedantic*} %{v:-version -fversion} %{pg:-p} %{p} %{f*} %{I*} %{aux-info*} "
      "%{pg:%{fomit-frame-pointer:%e-pg and -fomit-frame-pointer are incompatible}} %{S:%W{o*}%{!o*:-o "
      "%b.s}}%{!S:-o %{|!pipe:%g.s}} |\n"
      " %{!S:as %a %Y %{c:%W{o*}%{!o*:-o %w%b%O}}%{!c:-o %d%w%u%O} %{!pipe:%g.s} %A\n"
      " }}}}"}},
    {"@f77-version",
     {"qprep -lang-c %{nostdinc*} %{C} %{v} %{A*} %{I*} %{P} %I %{C:%{!E:%eNORQ C does not support "
      "-C without using -E}} %{M} %{MM} %{MD:-MD %b.d} %{MMD:-MMD %b.d} %{MG} -undef -D__NORQC__=%v1 "
      "-D__NORQC_MINOR__=%v2 %{ansi:-trigraphs -$ -D__STRICT_ANSI__} %{!undef:%P} -D_LANGUAGE_FORTRAN "
      "%{trigraphs} %c %{Os:-D__OPTIMIZE_SIZE__} %{O*:%{!O0:-D__OPTIMIZE__}} -traditional %{g*} "
      "%{W*} %{w} %{pedantic*} %{H} %{d*} %C %{D*} %{U*} %{i*} %Z /dev/null /dev/null \n"
      " qcompnum -fnull-version %(qcompnum) %{!Q:-quiet} -dumpbase fulvo-version.f %{d*} %{m*} %{a} "
      "%{g*} %{O*} %{W*} %{w} %{pedantic*} -version -fversion %{f*} %{I*} -o %g.s /dev/null \n"
      " as %a %Y -o %g%O %g.s %A \n"
      " ld %l %X -o %g %g%O %{A} %{d} %{e*} %{m} %{N} %{n} %{r} %{s} %{t} %{u*} %{x} %{z} %{Z} %{!A:%{!nostdlib:%{!nostartfiles:%S}}} "
      "%{static:} %{L*} %D -lvorl -lm %{!nostdlib:%{!nodefaultlibs:%G %L %G}} %{!A:%{!nostdlib:%{!nostartfiles:%E}}} "
      "%{T*} \n"
      " %g \n"}},
};

// Finds the last row whose key is "@" plus the language, so "c++" looks for "@c++". It returns
// that row as it stands, without following an alias in its spec. The pointer is into the table and
// holds only until the table changes. When nothing matches the result is null, with an error
// message only if report is set.
const CompilerEntry *find_language(const std::string &language, bool report) {
    std::string key = "@" + language;
    // The test compares i before lowering it, so the body sees size - 1 down to 0 and an empty
    // table skips the loop. A plain i >= 0 test would never fail, as size_t has no negative
    // values.
    for (size_t i = compilers.size(); i-- > 0;)
        if (compilers[i].key == key)
            return &compilers[i];
    if (report)
        report_error("language %s not recognized", language.c_str());
    return nullptr;
}

} // namespace

// Puts the table back to the built-in rows alone, dropping whatever add_compiler_row appended. It
// must therefore run before rows are added, not after.
void reset_compilers() {
    compilers.clear();
    // Reserves room for all built-in rows at once, so the loop does not reallocate; rows added
    // later may still do so.
    compilers.reserve(std::size(builtin_compilers));
    for (const BuiltinCompiler &row : builtin_compilers) {
        CompilerEntry entry;
        entry.key = row.key;
        // Null pieces are skipped because building a std::string from a null pointer is undefined;
        // the entry's own strings stay empty instead. The bound 4 must agree with the array in
        // BuiltinCompiler and with the pieces that joined adds up.
        for (size_t i = 0; i < 4; i++)
            if (row.spec[i])
                entry.spec[i] = row.spec[i];
        compilers.push_back(std::move(entry));
    }
}

// Appends at the end, so the new row takes precedence over each earlier one with the same key,
// built-in rows included. The text goes whole into the first piece, the one checked for a leading
// "@": adding ".c" with "@c++" makes main.c compile as C++ from then on. Nothing is checked here;
// an alias to an unknown language shows up only when a lookup follows it.
void add_compiler_row(const std::string &key, const std::string &spec) {
    CompilerEntry row;
    row.key = key;
    row.spec[0] = spec;
    compilers.push_back(std::move(row));
}

// Joins the pieces with nothing between them, so each must bring its own spaces and newlines; the
// first piece of "@c", for instance, ends in "|" and a newline. Empty pieces add nothing, and a
// "#Name" row gives just that text.
std::string CompilerEntry::joined() const {
    return spec[0] + spec[1] + spec[2] + spec[3];
}

// Chooses the row for an input: a given language decides by itself and the name is not looked at;
// otherwise the name's ending does, with one alias step to a language row. The result is a copy,
// so it stays valid when the table changes. An empty result means the language "*", an unknown
// language or no matching ending; report produces a message only for the unknown language, so the
// caller must deal with the other two.
std::optional<CompilerEntry> find_compiler_entry(const std::string &name,
                                                 const std::optional<std::string> &language, bool report) {
    // Tested before the lookup, which would otherwise search for "@*" and could report it as
    // unknown. Unlike an absent language, "*" also keeps the name's ending from being tried.
    if (language && *language == "*")
        return std::nullopt;
    if (language) {
        // The row found here keeps its own "@language" key, whereas a row reached through a suffix
        // gets the suffix as its key.
        const CompilerEntry *row = find_language(*language, report);
        if (!row)
            return std::nullopt;
        return *row;
    }
    const CompilerEntry *match = nullptr;
    // The search stops at the first hit from the end, so position in the table decides, not the
    // length of the suffix. For x.cc that is the later row with "@c++", and the "#C++" row near
    // the top is not reached.
    for (size_t i = compilers.size(); i-- > 0;) {
        const std::string &key = compilers[i].key;
        // For main.c and ".c" the sizes are 6 and 2, so the two characters from position 4 are
        // compared. Requiring the key to be shorter keeps the subtraction from wrapping round and
        // means that a file named just ".c" does not match that row; this is why "-" needs a test
        // of its own. Case counts: a.c leads to "@c" but a.C to "@c++".
        if ((key == "-" && name == "-") ||
            (key.size() < name.size() && name.compare(name.size() - key.size(), key.size(), key) == 0)) {
            match = &compilers[i];
            break;
        }
    }
    if (!match)
        return std::nullopt;
    // Only the first piece is examined. For x.cc it is "@c++": dropping the "@" leaves "c++", and
    // find_language puts it back to find the row with the real commands. A single step is taken,
    // so an alias must name a row that holds a spec, not another alias.
    if (!match->spec[0].empty() && match->spec[0][0] == '@') {
        const CompilerEntry *row = find_language(match->spec[0].substr(1), report);
        if (!row)
            return std::nullopt;
        // Copied before its key is changed, since row points into the shared table and writing
        // through it would rename the language row, hiding it from later lookups.
        CompilerEntry alias = *row;
        // Carries the matched suffix, so x.cc yields the key ".cc" with the specs of "@c++".
        alias.key = match->key;
        return alias;
    }
    // Reached by rows that are not aliases: "-" with its own spec, and markers such as "#Ada" for
    // x.ads. A marker comes back like any other spec, so the caller has to look for the leading
    // "#" before treating the text as commands.
    return *match;
}
