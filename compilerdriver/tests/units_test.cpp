// In-process tests of the driver's units: the spec language, long options,
// the compilers table, search lists, specs files and multilib selection.
// Commands are captured instead of run, and temporary names are made up.
#include "compilers.h"
#include "diag.h"
#include "driver.h"
#include "execute.h"
#include "multilib.h"
#include "options.h"
#include "prefix.h"
#include "spec_lang.h"
#include "specs.h"
#include "tempfiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using Args = std::vector<std::string>;

namespace {

std::vector<std::vector<Args>> executed; // one entry per execute: its members
// Number in the last made-up name. SetUp sets it to 0, so the first name a test gets is
// /nonexistent/tmp1 plus the suffix; a value still 0 at the end shows that no temporary name was
// asked for.
int temp_counter;

// Returning 0 tells run_spec that the command succeeded, so it goes on to the next one. Members of
// one pipeline arrive in a single call.
int capture(const std::vector<std::vector<std::string>> &members) {
    executed.push_back(members);
    return 0;
}

std::string fake_temp_name(const std::string &suffix) {
    return "/nonexistent/tmp" + std::to_string(++temp_counter) + suffix;
}

// Reads and writes the driver's global state, so each test starts and ends with a reset, and its
// commands go to `executed` instead of being run.
class Units : public ::testing::Test {
protected:
    void SetUp() override {
        // Values from the caller's shell would make results depend on the machine: LINKTOOLS_ROOT,
        // for one, changes what relocate_path returns. They are not put back afterwards.
        for (const char *v : {"LIBRARY_PATH", "LPATH", "COMPILER_PATH", "ZORC_EXEC_PREFIX", "LINKTOOLS_ROOT",
                              "ZORC_ROOT"})
            unsetenv(v);
        reset_driver_state();
        executed.clear();
        temp_counter = 0;
        // The hooks are set after the reset, so they are in place whatever the reset does to them.
        execute_hook = capture;
        temp_name_hook = fake_temp_name;
    }
    void TearDown() override { reset_driver_state(); }

    // The driver's start-up up to the specs, for `args` after the program name.
    void setup(const Args &args) {
        Args argv = {"zorc"};
        argv.insert(argv.end(), args.begin(), args.end());
        read_command_line_and_specs(argv, false);
        // Keeps output_names in step with inputs, index for index. An entry starts as the input's
        // own name, and %w in a spec later replaces the one of the current input.
        output_names.clear();
        for (const InputEntry &input : inputs)
            output_names.push_back(input.name);
    }

    // The words of the one command `spec` runs.
    Args words(const std::string &spec) {
        executed.clear();
        // EXPECT and not ASSERT, since gtest's ASSERT macros need a function that returns void.
        // The run therefore goes on after a failure, and the check for an empty list below keeps
        // executed[0] from being read when nothing ran.
        EXPECT_EQ(run_spec(spec), 0);
        if (executed.empty())
            return {};
        EXPECT_EQ(executed.size(), 1u);
        EXPECT_EQ(executed[0].size(), 1u);
        return executed[0][0];
    }
};

struct ExpansionCase {
    Args args;
    std::string spec;
    Args expected;
};

TEST_F(Units, SpecExpansionTable) {
    // Rows worth tracing: with -O0 -O2 the last -O counts, so the macro is defined, and in the
    // other order it is not. In %{a|b1:hit} both alternatives match and the body is put out twice
    // with no blank between, giving the one word hithit. %g.s repeats one name per suffix (tmp1,
    // tmp1), %u.s makes a new one at each use (tmp2, tmp3), %U.s repeats the latest %u.s (tmp3),
    // and %g.i has another suffix, so it gets tmp4.
    const ExpansionCase cases[] = {
        {{"-v"}, "x %{v:-V}\n", {"x", "-V"}},
        {{}, "x %{v:-V}\n", {"x"}},
        {{"-Ifoo", "-I", "bar"}, "x %{I*}\n", {"x", "-Ifoo", "-I", "bar"}},
        {{"-Ifoo", "-I", "bar"}, "x %{^I*}\n", {"x", "-Ifoo", "-Ibar"}},
        {{"-O0", "-O2"}, "x %{O*:%{!O0:-D__OPTIMIZE__}}\n", {"x", "-D__OPTIMIZE__"}},
        {{"-O2", "-O0"}, "x %{O*:%{!O0:-D__OPTIMIZE__}}\n", {"x"}},
        {{"-Wfoo", "-Wno-foo"}, "x %{Wfoo:on} %{Wno-foo:off}\n", {"x", "off"}},
        {{"-fno-bar", "-fbar"}, "x %{fbar:on} %{fno-bar:off}\n", {"x", "on"}},
        {{"-a", "-b1"}, "x %{a|b1:hit}\n", {"x", "hithit"}},
        {{"-b1"}, "x %{!a:na} %{!b1:nb}\n", {"x", "na"}},
        {{"-mfoo=3"}, "x %{mfoo=*:%*!}\n", {"x", "3", "!"}},
        {{}, "x %p\n", {"x", "-D__ELF__", "-Dunix", "-Di386", "-D__i386__", "-Dlinux"}},
        {{},
         "x %P\n",
         {"x", "-D__ELF__", "-D__unix__", "-D__i386__", "-D__i386__", "-D__linux__", "-D__unix", "-D__i386",
          "-D__linux", "-Asystem(posix)"}},
        {{}, "x %v1 %v2\n", {"x", "2", "91"}},
        {{}, "a %% b\n", {"a", "%b"}},
        {{}, "a\\ b\n", {"a b"}},
        {{}, "x %(nosuch) y\n", {"x", "y"}},
        {{}, "x %x{-lfoo} a %x{-lfoo} b\n", {"x", "a"}},
        {{"-pipe"}, "x %{|!pipe:%g.s}\n", {"x", "-"}},
        {{}, "x %{|!pipe:%g.s}\n", {"x", "/nonexistent/tmp1.s"}},
        {{}, "x %g.s %g.s %u.s %u.s %U.s %g.i\n",
         {"x", "/nonexistent/tmp1.s", "/nonexistent/tmp1.s", "/nonexistent/tmp2.s", "/nonexistent/tmp3.s",
          "/nonexistent/tmp3.s", "/nonexistent/tmp4.i"}},
        {{"-save-temps"}, "x %g.s %g%O\n", {"x", "_.s", "_.o"}},
        {{}, "no newline at the end", {"no", "newline", "at", "the", "end"}},
    };
    for (const ExpansionCase &c : cases) {
        // gtest calls SetUp once per test, not per row. Without this call switches would pile up
        // and the temporary numbers would run on, so a later row could not expect tmp1 again.
        SetUp();
        setup(c.args);
        // The rows name no input file, so the base name is set by hand; -save-temps builds _.s and
        // _.o from it. The length must agree with the string.
        input_basename = "_";
        basename_length = 1;
        EXPECT_EQ(words(c.spec), c.expected) << c.spec;
    }
}

TEST_F(Units, SoftMatchedSwitchFromTheTable) {
    setup({});
    // Put into the table directly because the command line scan sends -Wa, words to
    // assembler_options instead. %* is what the star matched: Wa,-x against Wa,* leaves -x.
    switches.push_back({"Wa,-x", {}, 0, false});
    EXPECT_EQ(words("x %{Wa,*:%*}\n"), (Args{"x", "-x"}));
}

TEST_F(Units, LinkerOptionQueueStopsAtRepeat) {
    setup({});
    words("x %x{-lfoo} a %x{-lfoo} b\n");
    // The second %x{-lfoo} adds nothing to the queue. The same spec in the table above also ends
    // there, with b not among its words.
    EXPECT_EQ(linker_options, Args{"-lfoo"});
}

TEST_F(Units, ObsoleteBracketFormReservesNames) {
    setup({});
    // Each -D name gets two underscores on both sides and a value stays as it is: bar becomes
    // __bar__ and baz=1 becomes __baz__=1.
    define_spec("foo", "-Dbar -Dbaz=1");
    testing::internal::CaptureStderr();
    EXPECT_EQ(words("x %[foo]\n"), (Args{"x", "-D__bar__", "-D__baz__=1"}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "zorc: Warning: use of obsolete %[ operator in specs\n");
}

TEST_F(Units, PipelineOrTwoCommands) {
    setup({"-pipe"});
    executed.clear();
    EXPECT_EQ(run_spec("one a |\ntwo b\n"), 0);
    ASSERT_EQ(executed.size(), 1u);
    // With -pipe the bar at the end of a line joins both commands into one call with two members.
    // Without it, as below, the same spec makes two calls with one member each.
    EXPECT_EQ(executed[0], (std::vector<Args>{{"one", "a"}, {"two", "b"}}));

    // Drops the -pipe switch and empties `executed` before the second half.
    SetUp();
    setup({});
    EXPECT_EQ(run_spec("one a |\ntwo b\n"), 0);
    EXPECT_EQ(executed, (std::vector<std::vector<Args>>{{{"one", "a"}}, {{"two", "b"}}}));
}

TEST_F(Units, OutputFlagReplacesTheOutputName) {
    setup({"-c", "/dev/null"});
    // Makes /dev/null the current input, from which %i and %b take their values: %b is null, so
    // %b%O becomes null.o. %w records that name in output_names, where %o finds it for the link.
    set_input_file(0);
    EXPECT_EQ(words("as -o %w%b%O %i\n"), (Args{"as", "-o", "null.o", "/dev/null"}));
    EXPECT_EQ(output_names, Args{"null.o"});
    EXPECT_EQ(words("ld %o\n"), (Args{"ld", "null.o"}));
}

// Planning a spec learns the files -save-temps keeps and those a command is
// told to write, and leaves the run that follows as it would have been:
// nothing ran, nothing was noted for removal or reported, no linker option
// queued, no output renamed and no temporary file made.
TEST_F(Units, PlanningListsKeptFilesAndChangesNothingElse) {
    setup({"-save-temps", "-c", "/dev/null"});
    set_input_file(0);
    testing::internal::CaptureStderr();
    PlannedFiles plan =
        plan_files("one %g.i %x{-lfoo} %[qcomp] |\ntwo %g.i -o %w%b%O %W{c}\nthree %u%O %{c:%ebad}");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // A name is listed at each use, so the two %g.i give null.i twice, and %u%O in the third
    // command gives null.o. The obsolete %[ and the %e error are passed over without a message.
    EXPECT_EQ(plan.kept, (Args{"null.i", "null.i", "null.o"}));
    EXPECT_EQ(plan.written, Args{"null.o"});
    EXPECT_TRUE(executed.empty());
    EXPECT_TRUE(linker_options.empty());
    EXPECT_EQ(output_names, Args{"/dev/null"});

    // The same spec run for real: its first two commands, and what the
    // plan left out is there.
    testing::internal::CaptureStderr();
    // %[qcomp] is left out here because it would add its warning to the captured text. The
    // commands run as the spec is read, so the first two have run by the time %ebad in the third
    // makes the result -1.
    EXPECT_EQ(run_spec("one %g.i %x{-lfoo} |\ntwo %g.i -o %w%b%O %W{c}\nthree %u%O %{c:%ebad}"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "zorc: bad\n");
    EXPECT_EQ(executed, (std::vector<std::vector<Args>>{{{"one", "null.i"}}, {{"two", "null.i", "-o", "null.o", "-c"}}}));
    EXPECT_EQ(linker_options, Args{"-lfoo"});
    EXPECT_EQ(output_names, Args{"null.o"});
}

TEST_F(Units, PlanningLeavesTemporaryFilesOut) {
    setup({"-c", "/dev/null"});
    set_input_file(0);
    PlannedFiles plan = plan_files("one %i -o %g.i |\ntwo %g.i -o - |\nthree -o %d%w%u%O\nfour -o %b.s -MD %b.d");
    EXPECT_TRUE(plan.kept.empty());
    // The files after -o in the first and third commands are temporary and the - in the second is
    // no file, so they are not listed. The fourth names real files, one after -o and one after
    // -MD.
    EXPECT_EQ(plan.written, (Args{"null.s", "null.d"}));
    EXPECT_EQ(temp_counter, 0);
    EXPECT_TRUE(executed.empty());
    EXPECT_EQ(output_names, Args{"/dev/null"});
}

TEST_F(Units, ErrorEscapeFailsTheSpec) {
    setup({});
    testing::internal::CaptureStderr();
    executed.clear();
    // The error comes before the newline that would run the command, so x is never executed. The
    // message is the text from %e up to the closing brace.
    EXPECT_EQ(run_spec("x %{!E:%eneeds -E} y\n"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "zorc: needs -E\n");
    EXPECT_TRUE(executed.empty());
}

TEST_F(Units, MalformedSpecsEndTheRun) {
    setup({});
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the tests, and
    // matches the pattern against the child's error output. An incomplete escape ends with status
    // 1, the internal errors with 33.
    EXPECT_EXIT(run_spec("x %"), ::testing::ExitedWithCode(1), "Invalid specification!  Bug in cc.");
    EXPECT_EXIT(run_spec("x %q"), ::testing::ExitedWithCode(33), "Internal compiler error in function do_spec_1");
    EXPECT_EXIT(run_spec("x %{a"), ::testing::ExitedWithCode(33), "Internal compiler error in function handle_braces");
    EXPECT_EXIT(run_spec("x %{a:b"), ::testing::ExitedWithCode(33), "Internal compiler error");
    EXPECT_EXIT(run_spec("x %x{open"), ::testing::ExitedWithCode(33), "Internal compiler error");
    EXPECT_EXIT(run_spec("x %Wfoo"), ::testing::ExitedWithCode(33), "Internal compiler error");
    EXPECT_EXIT(run_spec("x %{.c}"), ::testing::ExitedWithCode(33), "Internal compiler error");
    // Normally %v1 gives the first number of the version; abc has no number to give.
    compiler_version = "abc";
    EXPECT_EXIT(run_spec("x %v1"), ::testing::ExitedWithCode(33), "Internal compiler error");
}

// Both word lists leave out the program name, and `err` is the whole error output, empty where
// nothing may be reported.
struct LongCase {
    Args in;
    Args out;
    std::string err;
};

TEST_F(Units, LongOptionTable) {
    // An abbreviation is accepted when it fits one option, as --verb does, and reported when it
    // fits several, as --pe does. A reported option is dropped, except that --compile=x still
    // yields -c. Words after -o, -include and -Xlinker are arguments and pass through unchanged
    // even when they begin with two dashes.
    const LongCase cases[] = {
        {{"--output=a.out"}, {"-o", "a.out"}, ""},
        {{"--output", "a.out"}, {"-o", "a.out"}, ""},
        {{"--define-macro=X=1"}, {"-DX=1"}, ""},
        {{"--optimize"}, {"-O"}, ""},
        {{"--optimize=2"}, {"-O2"}, ""},
        {{"--warn-unused"}, {"-Wunused"}, ""},
        {{"--fast-math"}, {"-ffast-math"}, ""},
        {{"--"}, {}, "zorc: Ambiguous abbreviation --\n"},
        {{"--verb"}, {"-v"}, ""},
        {{"--pe"}, {}, "zorc: Ambiguous abbreviation --pe\n"},
        {{"--compile=x"}, {"-c"}, "zorc: Extraneous argument to `--compile' option\n"},
        {{"--machine-486"}, {"-m486"}, ""},
        {{"--machine"}, {}, "zorc: Missing argument to `--machine' option\n"},
        {{"--machine", "486"}, {"-m486"}, ""},
        {{"--help"}, {"-fhelp"}, ""},
        {{"--specs=x"}, {"-specs=x"}, ""},
        {{"--for-linker", "--x"}, {"-Xlinker", "--x"}, ""},
        {{"-Xlinker", "--keep"}, {"-Xlinker", "--keep"}, ""},
        {{"-o", "--not-an-option"}, {"-o", "--not-an-option"}, ""},
        {{"-include", "--f.h"}, {"-include", "--f.h"}, ""},
        {{"-Tdata", "0x100"}, {"-Tdata", "0x100"}, ""},
        {{"-I"}, {"-I"}, ""},
    };
    for (const LongCase &c : cases) {
        Args in = {"zorc"};
        in.insert(in.end(), c.in.begin(), c.in.end());
        Args expected = {"zorc"};
        expected.insert(expected.end(), c.out.begin(), c.out.end());
        testing::internal::CaptureStderr();
        EXPECT_EQ(expand_long_options(in), expected) << c.in[0];
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.in[0];
    }
}

TEST_F(Units, SwitchArgumentRules) {
    setup({"-I", "dir", "-Idir2", "-include", "f.h", "-Tdata", "-Wl,-s,-x", "-Wa,,a", "-lm", "-Xlinker", "y"});
    // Four, because the -Wl, -Wa, -lm and -Xlinker words are filed elsewhere.
    ASSERT_EQ(switches.size(), 4u);
    EXPECT_EQ(switches[0].name, "I");
    EXPECT_EQ(switches[0].args, Args{"dir"});
    EXPECT_EQ(switches[1].name, "Idir2");
    EXPECT_TRUE(switches[1].args.empty());
    EXPECT_EQ(switches[2].name, "include");
    EXPECT_EQ(switches[2].args, Args{"f.h"});
    EXPECT_EQ(switches[3].name, "Tdata");
    EXPECT_TRUE(switches[3].args.empty());
    // The text after -Wa, is split at commas and an empty piece is kept, so -Wa,,a gives an empty
    // word and a.
    EXPECT_EQ(assembler_options, (Args{"", "a"}));
    Args names;
    for (const InputEntry &input : inputs) {
        names.push_back(input.name);
        // For this language find_compiler_entry returns no entry, as CompilersTableSearch shows,
        // so no compiler is chosen for these words.
        EXPECT_EQ(input.language, std::optional<std::string>("*"));
    }
    // Linker words share the list with input files because their order on the command line matters
    // to a linker.
    EXPECT_EQ(names, (Args{"-s", "-x", "-lm", "y"}));
}

TEST_F(Units, SwitchesNeedingSpaces) {
    // Set before the scan, which then splits -Lfoo into the switch L and its argument foo, as if
    // they had been two words.
    switches_need_spaces = "L";
    Args argv = {"zorc", "-Lfoo"};
    scan_command_line(argv);
    ASSERT_EQ(switches.size(), 1u);
    EXPECT_EQ(switches[0].name, "L");
    EXPECT_EQ(switches[0].args, Args{"foo"});
}

TEST_F(Units, ValidationMarksNamedSwitchesOnly) {
    setup({"-Wall", "-qq", "-Ifoo", "-zz", "/dev/null"});
    define_spec("t1", "%{^qq} %{a|zz:x}");
    // Cleared so that the marks tested below come from check_all_switches and not from setup.
    // /dev/null is an input, so the four switches have indexes 0 to 3.
    for (SwitchEntry &sw : switches)
        sw.valid = false;
    check_all_switches();
    EXPECT_TRUE(switches[0].valid);  // %{W*}
    EXPECT_FALSE(switches[1].valid); // only after "^"
    EXPECT_TRUE(switches[2].valid);  // %{I*}
    EXPECT_FALSE(switches[3].valid); // only inside an alternative
}

// A `key` without a value means that no entry may be found, and `spec_start` is then not looked
// at.
struct CompilerCase {
    std::string name;
    std::optional<std::string> language;
    std::optional<std::string> key;
    std::string spec_start;
};

TEST_F(Units, CompilersTableSearch) {
    reset_compilers();
    // A given language goes before the suffix: x.txt as c++ finds @c++. A name that is nothing but
    // a suffix, such as .c, finds no entry, and a.b- matches the key - by its last character.
    const CompilerCase cases[] = {
        {"x.cc", std::nullopt, ".cc", "qprep -lang-c++"},
        {"x.cp", std::nullopt, ".cp", "qprep -lang-c++"},
        {"x.c", std::nullopt, ".c", "qprep -lang-c%{ansi:89}"},
        {"x.ada", std::nullopt, ".ada", "#Ada"},
        {"x.F", std::nullopt, ".F", "qprep -lang-c "},
        {".c", std::nullopt, std::nullopt, ""},
        {"a.b-", std::nullopt, "-", "%{E:qprep"},
        {"-", std::nullopt, "-", "%{E:qprep"},
        {"x.txt", std::string("c++"), "@c++", "qprep -lang-c++"},
        {"x.o", std::string("*"), std::nullopt, ""},
        {"x.o", std::nullopt, std::nullopt, ""},
    };
    for (const CompilerCase &c : cases) {
        std::optional<CompilerEntry> entry = find_compiler_entry(c.name, c.language);
        // ASSERT, because *c.key below is valid only when both sides agree that there is an entry.
        ASSERT_EQ(entry.has_value(), c.key.has_value()) << c.name;
        if (entry) {
            EXPECT_EQ(entry->key, *c.key) << c.name;
            EXPECT_EQ(entry->joined().compare(0, c.spec_start.size(), c.spec_start), 0) << c.name;
        }
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(find_compiler_entry("x.p", std::string("pascal")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "zorc: language pascal not recognized\n");
}

TEST_F(Units, Relocation) {
    // The key LINKTOOLS is looked up as LINKTOOLS_ROOT, whose value takes the place of /usr/:
    // /usr/lib/ becomes /opt/t/lib/. /lib/ does not lie under /usr/ and stays, as does a path
    // given with a null key.
    setenv("LINKTOOLS_ROOT", "/opt/t/", 1);
    EXPECT_EQ(relocate_path("/usr/lib/zorc-lib/", "LINKTOOLS"), "/opt/t/lib/zorc-lib/");
    EXPECT_EQ(relocate_path("/usr/lib/", "LINKTOOLS"), "/opt/t/lib/");
    EXPECT_EQ(relocate_path("/lib/", "LINKTOOLS"), "/lib/");
    EXPECT_EQ(relocate_path("/usr/lib/", nullptr), "/usr/lib/");
    unsetenv("LINKTOOLS_ROOT");
    EXPECT_EQ(relocate_path("/usr/lib/", "LINKTOOLS"), "/usr/lib/");
    setenv("ZORC_HOME", "/h/", 1);
    // The slash that ends the value and the one after the name become one. When the variable is
    // unset, /usr stands in for it.
    EXPECT_EQ(expand_path_prefix("$ZORC_HOME/x"), "/h/x");
    unsetenv("ZORC_HOME");
    EXPECT_EQ(expand_path_prefix("$ZORC_HOME/x"), "/usr/x");
    EXPECT_EQ(expand_path_prefix("plain"), "plain");
    // A value starting with @ names another key, here its own, so the lookup has to stop with an
    // error instead of going round for ever.
    setenv("LOOP_ROOT", "@LOOP", 1);
    EXPECT_EXIT(relocate_path("/usr/x", "LOOP"), ::testing::ExitedWithCode(1), "refer to each other");
    unsetenv("LOOP_ROOT");
}

class SpecsFiles : public Units {
protected:
    std::string write(const std::string &text) {
        // The process id keeps test runs at the same time apart. A second call in one test
        // overwrites the file, and the temporary stream is closed at the end of its statement, so
        // the reader finds the whole text.
        path = std::filesystem::temp_directory_path() / ("zorc-units-" + std::to_string(getpid()) + ".specs");
        std::ofstream(path) << text;
        return path;
    }
    void TearDown() override {
        // A test that wrote no file has an empty path here; removing a file that does not exist
        // returns false and does not throw.
        std::filesystem::remove(path);
        Units::TearDown();
    }
    std::string path;
};

TEST_F(SpecsFiles, DefinitionsAppendReplaceAndRename) {
    load_builtin_specs();
    // A leading + appends to the old text, while asm is replaced. The backslash joins its two
    // lines, and the trailing comment goes but the blank before it stays, hence "new asm " with a
    // blank at the end.
    load_specs_file(write("# comment\n*qprep:\n+ -DFOO\n\n*asm:\nnew \\\nasm # trailing\n\n*mine:\nv\n"), false);
    EXPECT_EQ(qprep_spec, "%(qprep_cpu) %{fPIC:-D__PIC__ -D__pic__} %{fpic:-D__PIC__ -D__pic__} "
                          "%{posix:-D_POSIX_SOURCE} %{pthread:-D_REENTRANT} -DFOO");
    EXPECT_EQ(asm_spec, "new asm ");
    ASSERT_NE(find_spec("mine"), nullptr);
    EXPECT_EQ(spec_list.front().name, "mine");

    // The old text moves to oldlib first, so the new lib can refer to it without referring to
    // itself.
    load_specs_file(write("%rename lib oldlib\n*lib:\n%(oldlib) -lextra\n"), false);
    EXPECT_EQ(*find_spec("oldlib")->value, "%{shared: -lc}    %{!shared: %{mieee-fp:-lieee} %{pthread:-lpthread} "
                                            "\t%{profile:-lc_p} %{!profile: -lc}}");
    EXPECT_EQ(lib_spec, "%(oldlib) -lextra");
}

TEST_F(SpecsFiles, LinkCommandAndRows) {
    load_builtin_specs();
    reset_compilers();
    size_t rows = compilers.size();
    load_specs_file(write("*link_command:\nmylink %o\n\n.zz:\n@c\n"), false);
    EXPECT_EQ(link_command_spec, "mylink %o");
    // One row more: .zz adds a row, *link_command sets a variable instead.
    ASSERT_EQ(compilers.size(), rows + 1);
    EXPECT_EQ(compilers.back().key, ".zz");
    EXPECT_EQ(find_compiler_entry("x.zz", std::nullopt)->key, ".zz");
    // A line with an empty key does both: it sets the link command and adds a row whose key is
    // empty.
    load_specs_file(write(":\nall %i\n"), false);
    EXPECT_EQ(link_command_spec, "all %i");
    EXPECT_EQ(compilers.back().key, "");
}

TEST_F(SpecsFiles, DefineSpecOnAnEmptyListLinksOnlyTheBuiltins) {
    define_spec("x", "y");
    // This count has to be changed along with the built-in specs. qprep_cpu, which the text of
    // qprep refers to, is not among those define_spec brings in.
    EXPECT_EQ(spec_list.size(), 21u);
    EXPECT_EQ(find_spec("qprep_cpu"), nullptr);
}

TEST_F(SpecsFiles, OddFilesDoNotReadPastTheirEnd) {
    load_builtin_specs();
    for (const char *text : {"# only a comment", "  :value\n", "%include <", "%rename a", "*x:\\", "*x:\n#c"}) {
        std::string file = write(text);
        // Both reading the file and refusing it with status 1 are accepted; death by a signal or
        // any other status fails.
        auto finished_or_fatal = [](int status) {
            return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1);
        };
        // The statement must end the process itself, hence the exit(0): gtest counts a statement
        // that returns as a failure.
        EXPECT_EXIT(
            {
                load_specs_file(file, false);
                exit(0);
            },
            finished_or_fatal, "")
            << text;
    }
}

TEST_F(Units, MultilibSelection) {
    setup({"-msoft-float"});
    // An entry is a directory and the options it needs, where ! means the option must be absent.
    // With -msoft-float given, the first entry is ruled out and soft is chosen.
    multilib_select = ". !msoft-float;\nsoft msoft-float;";
    multilib_matches = "msoft-float msoft-float;";
    reset_multilib();
    multilib_dir.reset();
    set_multilib_dir();
    EXPECT_EQ(multilib_dir, std::optional<std::string>("soft"));
    testing::internal::CaptureStdout();
    print_multilib_info();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ".;\nsoft;@msoft-float\n");

    // Without a match pair the switch no longer counts as the option, so the entry for . fits and
    // no directory is set. After each change of these strings the state is reset and the old
    // result cleared before selecting again.
    multilib_matches.clear();
    reset_multilib();
    multilib_dir.reset();
    set_multilib_dir();
    EXPECT_FALSE(multilib_dir);

    multilib_matches = "msoft-float msoft-float;";
    multilib_defaults = "msoft-float";
    reset_multilib();
    multilib_dir.reset();
    set_multilib_dir();
    EXPECT_FALSE(multilib_dir); // "." fits first: the default option is ignored
    testing::internal::CaptureStdout();
    print_multilib_info();
    // soft is no longer listed, since the option it needs is now the default.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ".;\n");

    // Lacks the second word and the semicolon of a pair. The error appears when used_arg reads the
    // string, so reset_multilib can stand outside the death test.
    multilib_matches = "broken";
    reset_multilib();
    EXPECT_EXIT(used_arg("x"), ::testing::ExitedWithCode(33), "Internal compiler error");
}

TEST_F(Units, MultilibDirectoryInLibrarySearch) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("zorc-ml-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "soft");
    setup({"-B", dir.string() + "/"});
    multilib_dir = "soft";
    Args got = words("ld %D\n");
    // Removed before the check, so a mismatch leaves no directory behind.
    std::filesystem::remove_all(dir);
    // The multilib subdirectory comes before the plain directory, so a linker looks there first;
    // the slash that ended the -B value is dropped.
    EXPECT_EQ(got, (Args{"ld", "-L" + dir.string() + "/soft", "-L" + dir.string()}));
}

} // namespace
