// The child command lines that the built-in specs give for real zorc runs,
// recorded by the stand-in programs.
#include "zorc_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

using Args = std::vector<std::string>;

namespace {

// Concatenates the parts in order. An empty part adds nothing, so a case can pass {} for a switch
// group without putting an empty word into the expected vector.
Args join(std::initializer_list<Args> parts) {
    Args out;
    for (const Args &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The order counts here and in the two lists below: recorded and expected vectors are compared
// element by element.
const Args kPredefinesD = {"-D__ELF__", "-Dunix", "-Di386", "-D__i386__", "-Dlinux"};
// The second -D__i386__ is part of the expectation; a list without it would be one word short and
// fail the comparison.
const Args kPredefinesP = {"-D__ELF__", "-D__unix__", "-D__i386__", "-D__i386__", "-D__linux__",
                           "-D__unix",  "-D__i386",   "-D__linux",  "-Asystem(posix)"};
// qprep puts these after the `mid` switches and before the `late` ones, so the -D and -U of the
// command line follow them.
const Args kCpu = {"-Asystem(unix)", "-Acpu(i386)", "-Amachine(i386)", "-Di386", "-D__i386", "-D__i386__",
                   "-Di686", "-Dpentiumpro", "-D__i686", "-D__i686__", "-D__pentiumpro", "-D__pentiumpro__"};

// Filled by position: a case writes early, mid, late and tail, and may stop there to get C and
// version 2.91. Reordering the members would silently change what the cases below mean.
struct QprepParts {
    Args early;  // %{C} %{v} %{A*} %{I*} %{P}
    Args mid;    // from %{trigraphs} to %{d*}
    Args late;   // %{D*} %{U*} %{i*} %Z
    Args tail;   // input and output
    std::string lang = "-lang-c";
    std::string version = "2", minor = "91";
};

// Weaves the four groups between the fixed words. With version "3" and minor "4", as after `-V
// 3.4`, the words after -undef become -D__NORQC__=3 and -D__NORQC_MINOR__=4, while the other
// predefines stay the same.
Args qprep(const QprepParts &p) {
    return join({{"@T/qprep", p.lang}, p.early, {"-isystem", "@T/include"},
                 {"-undef", "-D__NORQC__=" + p.version, "-D__NORQC_MINOR__=" + p.minor}, kPredefinesD,
                 kPredefinesP, p.mid, kCpu, p.late, p.tail});
}

// Shorthand for a C run without switches of its own: the first three groups are empty, so `tail`
// follows directly on the last word of kCpu.
Args qprep_c(const Args &tail) { return qprep({{}, {}, {}, tail}); }

// `input` is empty in a pipeline, where no file name is passed. `base` defaults to a.c, so a case
// with another source must name it; x.zz, compiled as C through a specs row, is expected as x.c.
Args qcomp(const Args &input, const Args &options, const Args &output, const char *base = "a.c") {
    return join({{"@T/qcomp"}, input, {"-quiet", "-dumpbase", base}, options, output});
}

// `options`: what %a and %Y give; "-Qy" when empty.
Args as(const Args &options, const Args &output, const Args &input) {
    // Given options replace the default instead of joining it, which is why the case with -v
    // spells out both -V and -Qy.
    return join({{"@T/as"}, options.empty() ? Args{"-Qy"} : options, output, input});
}

const Args kLinkHead = {"@T/bindery", "-m", "elf_i386", "-dynamic-linker", "/lib/ld-linux.so.2"};
// The start files carry a path under @T because the test's -B prefix is the directory in which
// they are found.
const Args kStart = {"@T/crt1.o", "@T/crti.o", "@T/crtbegin.o"};
const Args kEnd = {"@T/crtend.o", "@T/crtn.o"};

// `options` land before the start files and `objects` after -L@T, in command-line order. A case
// that puts a word among the closing libraries, as specs_file_rename does with -lextra, cannot use
// this and joins the pieces itself.
Args link(const Args &options, const Args &objects) {
    return join({kLinkHead, options, kStart, {"-L@T"}, objects, {"-lzorc", "-lc", "-lzorc"}, kEnd});
}

// One run and the commands it must record. `args` leaves out the -B prefix, which the test adds.
// The members are filled by position, so the `pipe` case writes {} for env and files to reach the
// flag behind them.
struct CommandCase {
    const char *title;
    Args args;
    std::vector<Args> expected;
    std::vector<std::string> env = {};
    std::vector<std::pair<std::string, std::string>> files = {};
    bool pipeline = false; // members run at once: their records come in any order
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// CommandCase; a failure then names the case instead of dumping its bytes.
void PrintTo(const CommandCase &c, std::ostream *os) { *os << c.title; }

class Commands : public ::testing::TestWithParam<CommandCase> {};

// Runs one case in a sandbox of its own and compares the full argument vectors of the programs
// that ran. A command too many, one too few or one out of place fails as much as a wrong word.
TEST_P(Commands, RecordsTheChildArgumentVectors) {
    const CommandCase &c = GetParam();
    Sandbox box;
    box.write_file("a.c", "int main(void) { return 0; }\n");
    box.write_file("b.c", "int b;\n");
    box.write_file("x.txt", "int x;\n");
    box.write_file("y.s", "nop\n");
    box.write_file("z.S", "nop\n");
    box.write_file("q.cc", "int q;\n");
    box.write_file("r.f", "      end\n");
    box.write_file("m.m", "int m;\n");
    box.write_file("obj.o", "");
    // Written after the common sources, so a case's own file wins when the names are equal.
    for (const auto &file : c.files)
        box.write_file(file.first, file.second);
    // -B comes first and names the sandbox's tools directory, which is what makes the @T paths in
    // the expectations come true.
    Args args = join({{"-B", box.tools + "/"}, c.args});
    RunResult r = box.run(args, c.env);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<Args> got = box.argvs(), expected = c.expected;
    // Both sides are sorted as lists of whole commands: the order of the members no longer
    // matters, but the order of the words inside a command still does, and a command recorded
    // twice is still noticed.
    if (c.pipeline) {
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(got, expected) << r.err;
    // Success must clean up too: the intermediates and the object made for a link are gone once
    // the driver has ended.
    EXPECT_TRUE(box.tmp_files().empty());
}

// In <tN> the number counts temporary names by first use, so a repeated number demands the same
// file again. With a.c and b.c linked into prog, both compiles use <t1>.i and <t2>.s, since an
// intermediate is finished with after its step, while the objects are <t3>.o and <t4>.o, because
// the link needs both at once.
const CommandCase command_cases[] = {
    {"compile_only",
     {"-c", "a.c"},
     {qprep_c({"a.c", "<t1>.i"}), qcomp({"<t1>.i"}, {}, {"-o", "<t2>.s"}), as({}, {"-o", "a.o"}, {"<t2>.s"})}},
    {"compile_and_link",
     {"a.c"},
     {qprep_c({"a.c", "<t1>.i"}), qcomp({"<t1>.i"}, {}, {"-o", "<t2>.s"}), as({}, {"-o", "<t3>.o"}, {"<t2>.s"}),
      link({}, {"<t3>.o"})}},
    {"two_inputs_share_the_g_names",
     {"-c", "a.c", "b.c"},
     {qprep_c({"a.c", "<t1>.i"}), qcomp({"<t1>.i"}, {}, {"-o", "<t2>.s"}), as({}, {"-o", "a.o"}, {"<t2>.s"}),
      qprep_c({"b.c", "<t1>.i"}), qcomp({"<t1>.i"}, {}, {"-o", "<t2>.s"}, "b.c"),
      as({}, {"-o", "b.o"}, {"<t2>.s"})}},
    {"two_objects_get_fresh_u_names",
     {"a.c", "b.c", "-o", "prog"},
     {qprep_c({"a.c", "<t1>.i"}), qcomp({"<t1>.i"}, {}, {"-o", "<t2>.s"}), as({}, {"-o", "<t3>.o"}, {"<t2>.s"}),
      qprep_c({"b.c", "<t1>.i"}), qcomp({"<t1>.i"}, {}, {"-o", "<t2>.s"}, "b.c"),
      as({}, {"-o", "<t4>.o"}, {"<t2>.s"}), link({"-o", "prog"}, {"<t3>.o", "<t4>.o"})}},
    {"assemble_only",
     {"-S", "a.c"},
     {qprep_c({"a.c", "<t1>.i"}), qcomp({"<t1>.i"}, {}, {"-o", "a.s"})}},
    {"assemble_only_named",
     {"-S", "a.c", "-o", "out.s"},
     {qprep_c({"a.c", "<t1>.i"}), qcomp({"<t1>.i"}, {}, {"-o", "out.s"})}},
    {"preprocess_only", {"-E", "a.c"}, {qprep_c({"a.c"})}},
    {"preprocess_to_file", {"-E", "a.c", "-o", "a.i"}, {qprep_c({"a.c", "-o", "a.i"})}},
    {"pipe",
     {"-pipe", "-c", "a.c"},
     {qprep_c({"a.c"}), qcomp({}, {}, {"-o", "-"}), as({}, {"-o", "a.o"}, {"-"})},
     {},
     {},
     true},
    {"save_temps",
     {"-save-temps", "-c", "a.c"},
     {qprep_c({"a.c", "a.i"}), qcomp({"a.i"}, {}, {"-o", "a.s"}), as({}, {"-o", "a.o"}, {"a.s"})}},
    {"language_cxx_on_any_file",
     {"-c", "-x", "c++", "x.txt"},
     {join({{"@T/qprep", "-lang-c++", "-isystem", "@T/include", "-undef", "-D__NORQC__=2", "-D__NORQG__=2",
             "-D__cplusplus", "-D__NORQC_MINOR__=91"},
            kPredefinesD, kPredefinesP, {"-D__EXCEPTIONS"}, kCpu, {"x.txt", "<t1>.ii"}}),
      {"@T/qcompxx", "<t1>.ii", "-quiet", "-dumpbase", "x.cc", "-o", "<t2>.s"},
      as({}, {"-o", "x.o"}, {"<t2>.s"})}},
    {"cxx_by_suffix",
     {"-c", "q.cc"},
     {join({{"@T/qprep", "-lang-c++", "-isystem", "@T/include", "-undef", "-D__NORQC__=2", "-D__NORQG__=2",
             "-D__cplusplus", "-D__NORQC_MINOR__=91"},
            kPredefinesD, kPredefinesP, {"-D__EXCEPTIONS"}, kCpu, {"q.cc", "<t1>.ii"}}),
      {"@T/qcompxx", "<t1>.ii", "-quiet", "-dumpbase", "q.cc", "-o", "<t2>.s"},
      as({}, {"-o", "q.o"}, {"<t2>.s"})}},
    {"language_none_goes_back_to_suffixes",
     {"-c", "-x", "assembler", "y.s", "-x", "none", "a.c"},
     {as({}, {"-o", "y.o"}, {"y.s"}), qprep_c({"a.c", "<t1>.i"}), qcomp({"<t1>.i"}, {}, {"-o", "<t2>.s"}),
      as({}, {"-o", "a.o"}, {"<t2>.s"})}},
    {"assembler_with_qprep",
     {"-c", "z.S"},
     {join({{"@T/qprep", "-lang-asm", "-isystem", "@T/include", "-undef", "-$"}, kPredefinesD, kPredefinesP,
            {"-D__ASSEMBLER__"}, kCpu, {"z.S", "<t1>.s"}}),
      as({}, {"-o", "z.o"}, {"<t1>.s"})}},
    {"fortran",
     {"-c", "r.f"},
     {{"@T/qcompnum", "r.f", "-quiet", "-dumpbase", "r.f", "-o", "<t1>.s"}, as({}, {"-o", "r.o"}, {"<t1>.s"})}},
    {"objective_c",
     {"-c", "m.m"},
     {join({{"@T/qprep", "-lang-objc", "-isystem", "@T/include", "-undef", "-D__OBJC__", "-D__NORQC__=2",
             "-D__NORQC_MINOR__=91"},
            kPredefinesD, kPredefinesP, kCpu, {"m.m", "<t1>.i"}}),
      {"@T/qcompoc", "<t1>.i", "-quiet", "-dumpbase", "m.m", "-lang-objc", "-o", "<t2>.s"},
      as({}, {"-o", "m.o"}, {"<t2>.s"})}},
    {"switches_reach_their_groups",
     {"-c", "-O2", "-g", "-Wall", "-DX=1", "-UY", "-I", "inc", "-Idir2", "-v", "-fPIC", "-Wa,-x,,y", "-Wp,-P1",
      "a.c"},
     {qprep({{"-v", "-I", "inc", "-Idir2"},
             {"-D__OPTIMIZE__", "-g", "-Wall"},
             {"-D__PIC__", "-D__pic__", "-DX=1", "-UY", "-P1"},
             {"a.c", "<t1>.i"}}),
      qcomp({"<t1>.i"}, {"-g", "-O2", "-Wall", "-version", "-fPIC"}, {"-o", "<t2>.s"}),
      // An empty assembler option makes no word.
      as({"-V", "-Qy", "-x", "y"}, {"-o", "a.o"}, {"<t2>.s"})}},
    {"later_optimisation_overrides",
     {"-c", "-O2", "-O0", "a.c"},
     // qprep tests liveness (no -D__OPTIMIZE__); "%{O*}" passes both.
     {qprep_c({"a.c", "<t1>.i"}), qcomp({"<t1>.i"}, {"-O2", "-O0"}, {"-o", "<t2>.s"}),
      as({}, {"-o", "a.o"}, {"<t2>.s"})}},
    {"long_options",
     {"--compile", "--output=a.o", "--define-macro=X=1", "--optimize=2", "a.c"},
     {qprep({{}, {"-D__OPTIMIZE__"}, {"-DX=1"}, {"a.c", "<t1>.i"}}),
      qcomp({"<t1>.i"}, {"-O2"}, {"-o", "<t2>.s"}), as({}, {"-o", "a.o"}, {"<t2>.s"})}},
    {"long_option_with_separate_argument",
     {"--compile", "--output", "a.o", "a.c"},
     {qprep_c({"a.c", "<t1>.i"}), qcomp({"<t1>.i"}, {}, {"-o", "<t2>.s"}), as({}, {"-o", "a.o"}, {"<t2>.s"})}},
    {"version_and_machine",
     {"-V", "3.4", "-b", "other", "-c", "a.c"},
     {qprep({{}, {}, {}, {"a.c", "<t1>.i"}, "-lang-c", "3", "4"}), qcomp({"<t1>.i"}, {}, {"-o", "<t2>.s"}),
      as({}, {"-o", "a.o"}, {"<t2>.s"})}},
    {"linker_inputs_in_order",
     {"a.c", "-lm", "-Wl,-s,-x", "-Xlinker", "--gc", "obj.o"},
     {qprep_c({"a.c", "<t1>.i"}), qcomp({"<t1>.i"}, {}, {"-o", "<t2>.s"}), as({}, {"-o", "<t3>.o"}, {"<t2>.s"}),
      link({}, {"<t3>.o", "-lm", "-s", "-x", "--gc", "obj.o"})}},
    {"specs_file_appends_to_qprep",
     {"-specs=more.specs", "-c", "a.c"},
     {qprep({{}, {}, {"-DFOO"}, {"a.c", "<t1>.i"}}), qcomp({"<t1>.i"}, {}, {"-o", "<t2>.s"}),
      as({}, {"-o", "a.o"}, {"<t2>.s"})},
     {},
     {{"more.specs", "*qprep:\n+ -DFOO\n"}}},
    {"specs_file_suffix_row",
     {"-specs=zz.specs", "-c", "x.zz"},
     {qprep_c({"x.zz", "<t1>.i"}), qcomp({"<t1>.i"}, {}, {"-o", "<t2>.s"}, "x.c"),
      as({}, {"-o", "x.o"}, {"<t2>.s"})},
     {},
     {{"zz.specs", ".zz:\n@c\n"}, {"x.zz", "int x;\n"}}},
    {"specs_file_rename",
     {"-specs=lib.specs", "obj.o"},
     {join({kLinkHead, kStart, {"-L@T", "obj.o", "-lzorc", "-lc", "-lextra", "-lzorc"}, kEnd})},
     {},
     {{"lib.specs", "%rename lib oldlib\n*lib:\n%(oldlib) -lextra\n"}}},
};

// The title becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Zorc, Commands, ::testing::ValuesIn(command_cases),
                         [](const ::testing::TestParamInfo<CommandCase> &info) { return info.param.title; });

} // namespace
