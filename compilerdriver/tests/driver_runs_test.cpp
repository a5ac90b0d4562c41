// Whole runs of zorc: informational output, environment variables, failure
// paths with their texts and statuses, fatal signals, specs-file errors.
#include "zorc_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

using Args = std::vector<std::string>;

namespace {

// QN_SOURCE_DIR must be set before the test program starts: output_cases calls this while the
// namespace-scope tables are initialised, ahead of the first test.
std::string data_file(const char *name) {
    return read_text_file(std::string(std::getenv("QN_SOURCE_DIR")) + "/compilerdriver/tests/data/" + name);
}

// The words of a command line, for telling which case of a table failed.
std::string command_line(const Args &args) {
    // A space follows each word, the last one too, so text streamed after the result stays apart
    // from it.
    std::string line;
    for (const std::string &arg : args)
        line += arg + " ";
    return line;
}

// Waits up to 30 seconds for a stand-in to say it hangs.
bool wait_for_file(const std::string &path) {
    // 3000 looks with 10 ms between them make the 30 seconds. Running out gives false, which the
    // callers assert on, so a driver that never reaches the awaited pass fails the test instead of
    // blocking it.
    for (int i = 0; i < 3000; i++) {
        if (std::filesystem::exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// All three end in a slash and are simply strung together. They must stay above output_cases,
// whose initialisers read them: within one source file, such objects are initialised from top to
// bottom.
const std::string kStd = "/usr/lib/zorc-lib/", kMachine = "i686-pc-linux-norq/", kVersion = "trovik-2.91.66/";

// `root` has no trailing slash. For "/opt/t" the list starts with
// /opt/t/lib/zorc-lib/i686-pc-linux-norq/trovik-2.91.66/ and goes on to the same directory without
// the version.
std::string std_programs(const std::string &root = "/usr") {
    std::string z = root + "/lib/zorc-lib/", y = root + "/lib/zorc/", t = root + "/i686-pc-linux-norq/bin/";
    // For the two lib roots the versioned directory precedes the machine's own; the last root is
    // listed with machine and version and then bare.
    return z + kMachine + kVersion + ":" + z + kMachine + ":" + y + kMachine + kVersion + ":" + y + kMachine +
           ":" + t + kMachine + kVersion + ":" + t;
}

// Unlike the program list, this one has entries that ignore `root`: the /lib/ pair stays as it is
// when the rest moves to /opt/t.
std::string std_libraries(const std::string &root = "/usr") {
    std::string z = root + "/lib/zorc-lib/", y = root + "/lib/zorc/", t = root + "/i686-pc-linux-norq/lib/";
    std::string ul = root + "/lib/";
    // The pair under `ul` is expected twice, before and after the /lib/ pair. Folding the two into
    // one would break the exact comparison.
    return z + kMachine + kVersion + ":" + y + kMachine + kVersion + ":" + t + kMachine + kVersion + ":" + t +
           ":" + ul + kMachine + kVersion + ":" + ul + ":/lib/" + kMachine + kVersion + ":/lib/:" + ul + kMachine +
           kVersion + ":" + ul;
}

// One informational or refused command with all it prints. `status` has no default, so each case
// has to state it; env entries have the form NAME=value.
struct OutputCase {
    const char *title;
    Args args;
    std::string out;
    std::string err;
    int status;
    Args env = {};
};

void PrintTo(const OutputCase &c, std::ostream *os) { *os << c.title; }

class Output : public ::testing::TestWithParam<OutputCase> {};

// No -B is passed here, unlike in the Runs tests, so the search lists are the built-in ones plus
// what the case's environment adds. Both streams are compared whole: a stray notice fails a case
// even when its answer is right.
TEST_P(Output, IsExact) {
    const OutputCase &c = GetParam();
    Sandbox box;
    RunResult r = box.run(c.args, c.env);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
}

// COMPILER_PATH=/a::/b shows how a path is split: the pieces become /a/, ./ and /b/, the empty one
// meaning the current directory, and each is listed first with machine and version and then bare.
// The long-option cases at the end expect a complaint and status 0 together, since the driver
// reports the bad option and still answers the one beside it.
const OutputCase output_cases[] = {
    {"dumpversion", {"-dumpversion"}, "trovik-2.91.66\n", "", 0},
    {"dumpversion_after_V", {"-V", "3.1", "-dumpversion"}, "3.1\n", "", 0},
    {"dumpmachine", {"-dumpmachine"}, "i686-pc-linux-norq\n", "", 0},
    {"dumpmachine_after_b", {"-b", "m68k-sun", "-dumpmachine"}, "m68k-sun\n", "", 0},
    {"multi_lib", {"-print-multi-lib"}, ".;\n", "", 0},
    {"multi_directory", {"-print-multi-directory"}, ".\n", "", 0},
    {"search_dirs",
     {"-print-search-dirs"},
     "install: " + kStd + kMachine + kVersion + "\nprograms: " + std_programs() + "\nlibraries: " + std_libraries() +
         "\n",
     "",
     0},
    {"search_dirs_relocated",
     {"-print-search-dirs"},
     "install: " + kStd + kMachine + kVersion + "\nprograms: " + std_programs("/opt/t") +
         "\nlibraries: " + std_libraries("/opt/t") + "\n",
     "",
     0,
     {"LINKTOOLS_ROOT=/opt/t/"}},
    {"search_dirs_exec_prefix",
     {"-print-search-dirs"},
     "install: " + kStd + kMachine + kVersion + "\nprograms: /r/lib/zorc-lib/" + kMachine + kVersion +
         ":/r/lib/zorc-lib/:" + std_programs() + "\nlibraries: /r/lib/zorc-lib/" + kMachine + kVersion +
         ":/r/lib/zorc-lib/:" + std_libraries() + "\n",
     "",
     0,
     {"ZORC_EXEC_PREFIX=/opt/z/lib/zorc-lib/", "ZORC_ROOT=/r"}},
    {"search_dirs_empty_path_pieces",
     {"-print-search-dirs"},
     "install: " + kStd + kMachine + kVersion + "\nprograms: /a/" + kMachine + kVersion + ":/a/:./" + kMachine +
         kVersion + ":./:/b/" + kMachine + kVersion + ":/b/:" + std_programs() + "\nlibraries: ./" + kMachine +
         kVersion + ":./:" + std_libraries() + "\n",
     "",
     0,
     {"COMPILER_PATH=/a::/b", "LIBRARY_PATH="}},
    {"prog_name_not_found", {"-print-prog-name=nothere"}, "nothere\n", "", 0},
    {"prog_name_absolute", {"-print-prog-name=/no/such/as"}, "/no/such/as\n", "", 0},
    {"file_name_not_found", {"-print-file-name=libnothere.a"}, "libnothere.a\n", "", 0},
    {"help", {"-fhelp"}, data_file("help.expected"), "", 0},
    {"help_long_option", {"--help"}, data_file("help.expected"), "", 0},
    {"dumpspecs", {"-dumpspecs", "-c", "whatever.c"}, data_file("dumpspecs.expected"), "", 0},
    {"verbose_alone", {"-v"}, "", "Using builtin specs.\nzorc version trovik-2.91.66 19990314 (velk-1.1.2 release)\n", 0},
    {"verbose_other_version",
     {"-v", "-V", "2.95.2"},
     "",
     "Using builtin specs.\nzorc driver version trovik-2.91.66 19990314 (velk-1.1.2 release) executing zorc version "
     "2.95.2\n",
     0},
    {"no_arguments", {}, "", "zorc: No input files\n", 1},
    {"only_linker_options", {"-lm"}, "", "zorc: No input files\n", 1},
    {"unreadable_input", {"nothere.c"}, "", "zorc: nothere.c: No such file or directory\nzorc: No input files\n", 1},
    {"o_with_c_and_two_inputs",
     {"-c", "-o", "x.o", "a.c", "b.c"},
     "",
     "zorc: cannot specify -o with -c or -S and multiple compilations\n",
     1},
    // Each run would write the one output, and only the last would be left.
    {"o_with_E_and_two_inputs",
     {"-E", "a.c", "b.c", "-o", "out.i"},
     "",
     "zorc: cannot specify -o with -E, -M or -MM and multiple compilations\n",
     1},
    {"o_with_M_and_two_inputs",
     {"-M", "-oa.d", "a.c", "-"},
     "",
     "zorc: cannot specify -o with -E, -M or -MM and multiple compilations\n",
     1},
    {"o_with_MM_and_two_inputs",
     {"-MM", "a.c", "b.c", "--output=a.d"},
     "",
     "zorc: cannot specify -o with -E, -M or -MM and multiple compilations\n",
     1},
    {"bad_version", {"-V", "three"}, "", "zorc: invalid version number format\n", 1},
    {"missing_B_argument", {"-B"}, "", "zorc: argument to `-B' is missing\n", 1},
    {"missing_x_argument", {"-x"}, "", "zorc: argument to `-x' is missing\n", 1},
    {"missing_o_argument", {"-o"}, "", "zorc: argument to `-o' is missing\n", 1},
    {"missing_Xlinker_argument", {"-Xlinker"}, "", "zorc: argument to `-Xlinker' is missing\n", 1},
    {"missing_specs_argument", {"-specs="}, "", "zorc: argument to `-specs=' is missing\n", 1},
    {"ambiguous_abbreviation", {"--pe", "-v"}, "",
     "zorc: Ambiguous abbreviation --pe\nUsing builtin specs.\nzorc version trovik-2.91.66 19990314 (velk-1.1.2 "
     "release)\n",
     0},
    {"two_dashes", {"--", "-dumpmachine"}, "i686-pc-linux-norq\n", "zorc: Ambiguous abbreviation --\n", 0},
    {"incomplete", {"--warn", "-dumpmachine"}, "i686-pc-linux-norq\n", "zorc: Incomplete `--warn-' option\n", 0},
    {"missing_long_argument", {"-dumpmachine", "--output"}, "i686-pc-linux-norq\n",
     "zorc: Missing argument to `--output' option\n", 0},
    {"extraneous_long_argument", {"--compile=x", "-dumpmachine"}, "i686-pc-linux-norq\n",
     "zorc: Extraneous argument to `--compile' option\n", 0},
};

// ValuesIn copies the table, and the titles become test names, so they may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Zorc, Output, ::testing::ValuesIn(output_cases),
                         [](const ::testing::TestParamInfo<OutputCase> &info) { return info.param.title; });

// What a full disk does to the answers of the informational options: they
// are not there, and the status says so.
TEST(InformationalOutput, ThatCannotBeWrittenIsAFailure) {
    Sandbox box;
    // /dev/full opens like any file but fails each write with ENOSPC, so the error appears only
    // once the text is really written out, not when it is put into a buffer.
    box.stdout_path = "/dev/full";
    // The last set pairs -v with -fhelp, which has the passes print their help as well, and so
    // needs -B to find them.
    for (const Args &args : {Args{"-dumpspecs"}, Args{"-dumpversion"}, Args{"-dumpmachine"}, Args{"--help"},
                             Args{"-fhelp"}, Args{"-print-search-dirs"}, Args{"-print-file-name=crt1.o"},
                             Args{"-print-libzorc-file-name"}, Args{"-print-prog-name=as"}, Args{"-print-multi-lib"},
                             Args{"-print-multi-directory"}, Args{"-v", "-fhelp", "-B", box.tools + "/"}}) {
        RunResult r = box.run(args);
        EXPECT_EQ(r.status, 1) << args[0];
        // The search starts at size - 2 to step over the final newline. In "a\nb\n" it starts at
        // 2, finds the newline at 1 and cuts out "b\n". With a single line nothing is found, and
        // npos + 1 wraps to 0, which takes the whole text.
        std::string last_line = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
        // Just the last line is compared, because -v puts other text on the error stream first.
        EXPECT_EQ(last_line, "zorc: write error on standard output: No space left on device\n") << args[0] << r.err;
    }
}

// A sandbox with sources, the stand-ins found through -B.
class Runs : public ::testing::Test {
protected:
    // googletest builds a new fixture for each test, so the files start out afresh and a test may
    // overwrite or delete them.
    void SetUp() override {
        box.write_file("a.c", "int main(void) { return 0; }\n");
        box.write_file("b.c", "int b;\n");
        box.write_file("x.o", "");
        box.write_file("h.h", "int h;\n");
    }
    // zorc with the stand-ins found through -B, run to its end or started.
    RunResult run(const Args &args, const Args &env = {}) { return box.run(with_tools(args), env); }
    // Returns while zorc is still running. The caller must hand the process id to box.wait, and
    // can use its negative to reach the whole process group, the passes included.
    int start(const Args &args, const Args &env, bool ignore_sigint = false) {
        return box.start(with_tools(args), env, ignore_sigint);
    }
    // The prefix goes in front as two words, so it also heads the option list zorc hands to its
    // children; EnvironmentOfTheChildren expects it there.
    Args with_tools(const Args &args) {
        Args all = {"-B", box.tools + "/"};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }
    // Names in the order of the records. Members of a pipeline run at once, so with -pipe only the
    // number of names can be relied on.
    std::vector<std::string> programs() {
        std::vector<std::string> names;
        for (const RecordedRun &r : box.runs())
            names.push_back(r.name);
        return names;
    }
    // A command zorc must refuse before anything runs: status 1 and the
    // one line "zorc: <err>".
    void expect_refused(const Args &args, const std::string &err) {
        // Callers run many commands in one sandbox; without this, records of an earlier one would
        // be taken for programs started by this one. Removing a log that does not exist is no
        // error.
        std::filesystem::remove(box.log);
        RunResult r = run(args);
        std::string what = command_line(args);
        EXPECT_EQ(r.status, 1) << what;
        // The whole error text is compared, so a second message after the refusal fails the check.
        EXPECT_EQ(r.err, "zorc: " + err + "\n") << what;
        EXPECT_TRUE(box.runs().empty()) << what;
    }
    Sandbox box;
};

// Nothing in the file stops the inclusion, so only the depth limit ends the reading. Specs are
// read before the first step, hence no recorded program.
TEST_F(Runs, IncludeSelfEndsWithStatusOne) {
    box.write_file("self.specs", "%include <self.specs>\n");
    RunResult r = run({"-specs=self.specs", "-c", "a.c"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zorc: specs file self.specs: %include nested more than 100 deep\n");
    EXPECT_TRUE(box.runs().empty());
}

TEST_F(Runs, SpecThatExpandsItselfDiesAndRemovesTemporaryFiles) {
    // Reading this file raises no error: the reference to itself matters only when the asm spec is
    // expanded.
    box.write_file("loop.specs", "*asm:\n%(asm)\n");
    RunResult r = run({"-specs=loop.specs", "-c", "a.c"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zorc: specs nested more than 1000 deep: a spec expands itself\n");
    // Expansion waits until the assembler's step is due. Two passes have run by then, so there are
    // temporary files that the dying driver has to remove.
    EXPECT_EQ(programs(), (std::vector<std::string>{"qprep", "qcomp"}));
    EXPECT_TRUE(box.tmp_files().empty());
}

// Each spec names the one before it twice: s0 is one x, s1 two, s2 four, and s40 would be 2^40,
// about a million million. The nesting is only some forty deep, far below the limit of 1000, so it
// takes a limit on size to stop it.
TEST_F(Runs, SpecsThatDoubleEachOtherStop) {
    std::string specs = "*s0:\nx\n\n";
    for (int i = 1; i <= 40; i++)
        specs += "*s" + std::to_string(i) + ":\n%(s" + std::to_string(i - 1) + ")%(s" + std::to_string(i - 1) +
                 ")\n\n";
    // Hooked to the assembler's spec, since a spec that no step refers to would not show the
    // growth.
    specs += "*asm:\n%(s40)\n";
    box.write_file("double.specs", specs);
    RunResult r = run({"-specs=double.specs", "-c", "a.c"});
    EXPECT_EQ(r.status, 1);
    // A fragment of the message is enough, which keeps the value of the limit out of the test.
    EXPECT_NE(r.err.find("spec expansion exceeds"), std::string::npos) << r.err;
    EXPECT_TRUE(box.tmp_files().empty());
}

// `specs` is the full content of the file given with -specs=, and `err` the full error text
// expected for it.
struct SpecsErrorCase {
    const char *title;
    std::string specs;
    std::string err;
};

void PrintTo(const SpecsErrorCase &c, std::ostream *os) { *os << c.title; }

class SpecsErrors : public ::testing::TestWithParam<SpecsErrorCase> {};

// The source and the tools are in order, so the specs file alone can be the reason for status 1,
// and the empty record shows it was rejected before the first step.
TEST_P(SpecsErrors, EndTheRun) {
    Sandbox box;
    box.write_file("a.c", "int a;\n");
    box.write_file("bad.specs", GetParam().specs);
    RunResult r = box.run({"-B", box.tools + "/", "-specs=bad.specs", "-c", "a.c"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, GetParam().err);
    EXPECT_TRUE(box.runs().empty());
}

// The numbers count the characters read before the text went wrong. "*asm" is 4 long, and the
// newline follows where a colon is due. "%rename lib" is 11 long with no second name after it, and
// "%rename lib other" is 17, with more text where the line has to end. Changing a text therefore
// means counting again.
const SpecsErrorCase specs_error_cases[] = {
    {"missing_include", "%include <missing.specs>\n", "zorc: missing.specs: No such file or directory\n"},
    {"include_without_brackets", "%include missing.specs\n",
     "zorc: specs %include syntax malformed after 11 characters\n"},
    {"unknown_directive", "\n%frobnicate x\n", "zorc: specs unknown % command after 1 characters\n"},
    {"rename_unknown", "%rename nosuch other\n", "zorc: specs nosuch spec was not found to be renamed\n"},
    {"rename_malformed", "%rename lib\n", "zorc: specs %rename syntax malformed after 11 characters\n"},
    {"rename_trailing_text", "%rename lib other x\n", "zorc: specs %rename syntax malformed after 17 characters\n"},
    {"definition_without_colon", "*asm\n-V\n", "zorc: specs file malformed after 4 characters\n"},
    {"empty_value_at_end", "*asm: x", "zorc: specs file malformed after 6 characters\n"},
};

INSTANTIATE_TEST_SUITE_P(Zorc, SpecsErrors, ::testing::ValuesIn(specs_error_cases),
                         [](const ::testing::TestParamInfo<SpecsErrorCase> &info) { return info.param.title; });

TEST_F(Runs, SpecsFilesThatAreNoRegularFilesAreRefused) {
    // A named pipe nobody writes to would block the open forever.
    std::string fifo = box.work + "/fifo.specs";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A directory can be opened for reading, so a successful open alone would not tell it from a
    // specs file.
    ASSERT_EQ(mkdir((box.work + "/dir.specs").c_str(), 0700), 0);
    // inc.specs itself is a regular file. Its case shows that the check covers included files too,
    // and that the message names the included file, not the one including it.
    box.write_file("inc.specs", "%include <" + fifo + ">\n");
    struct Case {
        std::string specs;
        std::string err;
    } cases[] = {
        {"fifo.specs", "zorc: fifo.specs: not a regular file\n"},
        {"dir.specs", "zorc: dir.specs: not a regular file\n"},
        {"/dev/null", "zorc: /dev/null: not a regular file\n"},
        {"inc.specs", "zorc: " + fifo + ": not a regular file\n"},
    };
    // /dev/null is refused as well, although reading it would simply give an empty file: the rule
    // goes by the kind of file, not by what it holds.
    for (const Case &c : cases) {
        RunResult r = run({"-specs=" + c.specs, "-c", "a.c"});
        EXPECT_EQ(r.status, 1) << c.specs;
        EXPECT_EQ(r.err, c.err) << c.specs;
        EXPECT_TRUE(box.runs().empty()) << c.specs;
    }
}

// The directive turns the missing file from a fatal error into a notice, and the definition after
// it in the same file must still be read. -v is given so that the notices can be checked.
TEST_F(Runs, IncludeNoerrSkipsMissingFile) {
    box.write_file("ok.specs", "%include_noerr <missing.specs>\n*qprep:\n+ -DOK\n");
    RunResult r = run({"-specs=ok.specs", "-v", "-c", "a.c"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Could not find specs file missing.specs\n"), std::string::npos);
    EXPECT_NE(r.err.find("Reading specs from ok.specs\n"), std::string::npos);
    // Text added with `+` goes in front of the input and output names, so the output is still the
    // last word.
    EXPECT_EQ(box.runs().at(0).argv.back(), "<t1>.i");
}

TEST_F(Runs, IncludeIsFoundInTheStartfileList) {
    // The path climbs out of the working directory into the tools directory, which zorc searches
    // because of -B. Put beside top.specs, the file would be found by its bare name and the search
    // would go untested.
    box.write_file("../tools/inc.specs", "*qprep:\n+ -DINCLUDED\n");
    box.write_file("top.specs", "%include <inc.specs>\n");
    RunResult r = run({"-specs=top.specs", "-c", "a.c"});
    EXPECT_EQ(r.status, 0) << r.err;
    Args qprep = box.runs().at(0).argv;
    EXPECT_NE(std::find(qprep.begin(), qprep.end(), "-DINCLUDED"), qprep.end());
}

// A file called specs in the tools directory is read without being asked for, and in it a % line
// is plain text. "%include <other>" is 16 characters long, so the error is placed at the end of
// the line, where a colon would have to come, and not at the % sign.
TEST_F(Runs, MainSpecsFileTakesNoDirectives) {
    box.write_file("../tools/specs", "%include <other>\n");
    RunResult r = run({"-c", "a.c"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zorc: specs file malformed after 16 characters\n");
}

// Signal 11 is SIGSEGV. Death by a signal counts as an internal error that ends the run at once,
// so the assembler is never started.
TEST_F(Runs, CompilerCrashDiesAndRemovesTemporaryFiles) {
    RunResult r = run({"-c", "a.c"}, {"ZORC_RECORD_CRASH=qcomp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zorc: Internal compiler error: program qcomp got fatal signal 11\n");
    EXPECT_EQ(programs(), (std::vector<std::string>{"qprep", "qcomp"}));
    EXPECT_TRUE(box.tmp_files().empty());
}

// `qcomp:a.c` limits the failure to the first input. b.c still goes through all three passes, but
// no bindery follows, because one object is lacking.
TEST_F(Runs, FailedInputStillCompilesTheNextAndSkipsTheLink) {
    RunResult r = run({"a.c", "b.c"}, {"ZORC_RECORD_FAIL=qcomp:a.c"});
    EXPECT_EQ(r.status, 1);
    // A pass that exits with a failure status is expected to have explained itself, so the driver
    // adds nothing; contrast the crash above, which it does report.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(programs(), (std::vector<std::string>{"qprep", "qcomp", "qprep", "qcomp", "as"}));
    EXPECT_TRUE(box.tmp_files().empty());
}

TEST_F(Runs, FailedAssemblerOutputIsRemoved) {
    RunResult r = run({"-c", "a.c"}, {"ZORC_RECORD_FAIL=as"});
    EXPECT_EQ(r.status, 1);
    // With -c the object is a wanted output, not a temporary file: it is removed because the step
    // failed, which the check on the temporary directory would not show.
    EXPECT_FALSE(box.exists("a.o"));
    EXPECT_TRUE(box.tmp_files().empty());
}

TEST_F(Runs, FailedStepNeverRemovesAnInput) {
    // keep.o is a linker input and the name -c gives keep.c's object.
    box.write_file("keep.c", "int k;\n");
    box.write_file("keep.o", "");
    // Only the status and the surviving file are checked, so the test holds whether the run is
    // refused up front, as the next test demands for such a command, or fails in the assembler.
    RunResult r = run({"-c", "keep.c", "keep.o"}, {"ZORC_RECORD_FAIL=as"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(box.exists("keep.o"));
}

// An output, whether -o names it or a step names it after its input, never
// lands on an input, nor on what another input's step writes: refused before
// anything runs.
TEST_F(Runs, OutputThatIsAnInputIsRefusedBeforeAnythingRuns) {
    // Two more names for a.c, one sharing its inode and one pointing to it. Cases using them pass
    // only if files are compared by identity and not by spelling.
    std::filesystem::create_hard_link(box.work + "/a.c", box.work + "/hard.c");
    std::filesystem::create_symlink("a.c", box.work + "/sym.c");
    // Steps name their output after the last part of the input's path, so this file and a.c both
    // want a.o and a.s in the current directory.
    box.write_file("sub/a.c", "int sub;\n");
    // Contents put back before each case and compared after it, so damage done by one case cannot
    // hide or cause a failure in the next.
    const std::map<std::string, std::string> kept = {{"a.c", read_text_file(box.work + "/a.c")},
                                                     {"a.s", "\tmovl $1, %eax\n"},
                                                     {"a.o", "object\n"},
                                                     {"a.d", "a.o: a.c\n"}};
    // The input is named first and each file is spelled as the command gave it: for `-c a.c -o
    // ./a.c` the text has a.c and then ./a.c.
    auto same = [](const std::string &input, const std::string &output) {
        return "input file `" + input + "' is the same as output file `" + output + "'";
    };
    // `second` is the input whose step collides and `first` the one before it on the command line.
    // For `-c sub/a.c a.c` with -S in place of -c, that is a.s of a.c against a.s of sub/a.c.
    auto both = [](const std::string &name, const std::string &second, const std::string &first) {
        return "output file `" + name + "' of `" + second + "' is the same as output file `" + name + "' of `" +
               first + "'";
    };
    struct Case {
        Args args;
        std::string err;
    } cases[] = {
        {{"-c", "a.c", "-o", "a.c"}, same("a.c", "a.c")},
        {{"a.c", "-o", "a.c"}, same("a.c", "a.c")},
        {{"-E", "a.c", "-o", "a.c"}, same("a.c", "a.c")},
        {{"-S", "a.c", "-o", "a.c"}, same("a.c", "a.c")},
        {{"-E", "a.c", "-oa.c"}, same("a.c", "a.c")},
        {{"-c", "a.c", "-o", "./a.c"}, same("a.c", "./a.c")},
        {{"-E", "a.c", "-o", "hard.c"}, same("a.c", "hard.c")},
        {{"-c", "sym.c", "-o", "a.c"}, same("sym.c", "a.c")},
        {{"b.c", "a.c", "-o", "a.c"}, same("a.c", "a.c")},
        {{"a.c", "x.o", "-o", "x.o"}, same("x.o", "x.o")},
        {{"--output=a.c", "-pipe", "a.c"}, same("a.c", "a.c")},
        // The name a step gives its output, an input of no use to that step.
        {{"-S", "a.c", "a.s"}, same("a.s", "a.s")},
        {{"-S", "a.s", "a.c"}, same("a.s", "a.s")},
        {{"-c", "a.c", "a.o"}, same("a.o", "a.o")},
        {{"-pipe", "-c", "sub/a.c", "./a.o"}, same("./a.o", "a.o")},
        {{"-x", "c", "-c", "a.o"}, same("a.o", "a.o")},
        {{"-x", "c", "-S", "a.s"}, same("a.s", "a.s")},
        {{"-MD", "-c", "a.c", "a.d"}, same("a.d", "a.d")},
        {{"-MMD", "sub/a.c", "./a.d"}, same("./a.d", "a.d")},
        // Two inputs whose steps write one file: the first result would be lost.
        {{"-c", "a.c", "sub/a.c"}, both("a.o", "sub/a.c", "a.c")},
        {{"-S", "sub/a.c", "a.c"}, both("a.s", "a.c", "sub/a.c")},
        {{"-c", "a.c", "a.s"}, both("a.o", "a.s", "a.c")},
        {{"-save-temps", "a.c", "sub/a.c", "-o", "prog"}, both("a.i", "sub/a.c", "a.c")},
    };
    // No case creates anything, so all can share one sandbox; restoring the kept files is all the
    // preparation each one needs.
    for (const Case &c : cases) {
        for (const auto &[name, text] : kept)
            box.write_file(name, text);
        expect_refused(c.args, c.err);
        std::string what = command_line(c.args);
        for (const auto &[name, text] : kept)
            EXPECT_EQ(read_text_file(box.work + "/" + name), text) << what << name;
        // a.i and prog are not among the kept files. They are what the -save-temps case would
        // leave behind had it been allowed to start.
        EXPECT_FALSE(box.exists("a.i")) << what;
        EXPECT_FALSE(box.exists("prog")) << what;
        EXPECT_TRUE(box.tmp_files().empty()) << what;
    }
    // Standard output and a new name are outputs of their own, and what is
    // no regular file loses nothing when it is both input and output: build
    // scripts try a flag by compiling /dev/null to /dev/null. An object
    // that is not an input is made again, and one source given twice makes
    // the same object twice.
    for (const Args &args : {Args{"-E", "a.c", "-o", "-"}, Args{"-c", "a.c", "-o", "a2.o"},
                             Args{"-x", "c", "-c", "/dev/null", "-o", "/dev/null"},
                             Args{"-E", "-x", "c", "/dev/null", "-o", "/dev/null"}, Args{"-S", "a.c", "-o", "-"},
                             Args{"-x", "c", "-c", "/dev/null"}, Args{"-c", "a.c"}, Args{"-c", "a.c", "b.c"},
                             Args{"-c", "a.c", "./a.c"}}) {
        std::string what = command_line(args);
        RunResult r = run(args);
        EXPECT_EQ(r.status, 0) << what << r.err;
        // A refusal would show here as text; a warning about an output that is allowed would be
        // just as wrong.
        EXPECT_EQ(r.err, "") << what;
    }
    // a.c was the input of most of these runs and must come through the successful ones unchanged,
    // too.
    EXPECT_EQ(read_text_file(box.work + "/a.c"), kept.at("a.c"));
}

// Several inputs with -E and `-o out.i` are refused because each run would overwrite the last.
// Standard output loses nothing that way, so `-o -` is let through, and the two results follow
// each other.
TEST_F(Runs, SeveralPreprocessingsToStandardOutputAreKeptThere) {
    RunResult r = run({"-E", "a.c", "b.c", "-o", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "qprep output\nqprep output\n");
    EXPECT_EQ(programs(), (std::vector<std::string>{"qprep", "qprep"}));
}

// -save-temps keeps every intermediate in the current directory, named after
// its input: one that would land on an input or on the output is refused
// before anything runs, as an output naming an input is.
TEST_F(Runs, KeptIntermediateNeverReplacesAnInputOrTheOutput) {
    // Both texts differ from what a pass would write, so an overwritten file cannot pass for the
    // user's own.
    const std::string hand_written = "\tmovl $1, %eax\n", user_i = "int kept;\n";
    box.write_file("sub/a.c", "int sub;\n");
    // Written once, outside the loop: its text is checked after each case, so any case that
    // touches it fails there.
    box.write_file("a.o", "object\n");
    struct Case {
        Args args;
        std::string err;
    } cases[] = {
        {{"-save-temps", "-c", "a.c", "a.s"}, "intermediate file `a.s' kept by -save-temps is the same as input file `a.s'"},
        {{"-save-temps", "-c", "a.c", "a.i"}, "intermediate file `a.i' kept by -save-temps is the same as input file `a.i'"},
        {{"-save-temps", "-c", "sub/a.c", "./a.i"},
         "intermediate file `a.i' kept by -save-temps is the same as input file `./a.i'"},
        {{"-save-temps", "a.c", "a.o"}, "intermediate file `a.o' kept by -save-temps is the same as input file `a.o'"},
        {{"-save-temps", "-c", "a.c", "-o", "a.s"},
         "intermediate file `a.s' kept by -save-temps is the same as output file `a.s'"},
        {{"-save-temps", "-c", "a.c", "-o", "new/../a.s"},
         "intermediate file `a.s' kept by -save-temps is the same as output file `new/../a.s'"},
        {{"-save-temps", "-c", "b.c", "-o", "new/../b.s"},
         "intermediate file `b.s' kept by -save-temps is the same as output file `new/../b.s'"},
        {{"-save-temps", "b.c", "-o", "b.i"},
         "intermediate file `b.i' kept by -save-temps is the same as output file `b.i'"},
    };
    // new/../a.s can only be resolved if `new` exists.
    std::filesystem::create_directories(box.work + "/new");
    // In the case with new/../b.s there is no b.s yet, so looking up the two files cannot show
    // they are one; the directory and the last name have to be compared.
    for (const Case &c : cases) {
        box.write_file("a.s", hand_written);
        box.write_file("a.i", user_i);
        expect_refused(c.args, c.err);
        std::string what = command_line(c.args);
        EXPECT_EQ(read_text_file(box.work + "/a.s"), hand_written) << what;
        EXPECT_EQ(read_text_file(box.work + "/a.i"), user_i) << what;
        EXPECT_EQ(read_text_file(box.work + "/a.o"), "object\n") << what;
        // b.s and b.i do not exist beforehand, so finding either means that a pass was started.
        EXPECT_FALSE(box.exists("b.s")) << what;
        EXPECT_FALSE(box.exists("b.i")) << what;
    }
    // Outputs of their own, and intermediates of steps that do not run: a
    // preprocessed input is not made again, and -S stops before the object.
    for (const Args &args : {Args{"-save-temps", "-c", "a.c", "-o", "a2.o"}, Args{"-save-temps", "-c", "a.i"},
                             Args{"-save-temps", "-S", "b.c", "a.o"}, Args{"-save-temps", "-E", "a.c", "-o", "a.i"}}) {
        // a.o, a.i and a.s are still there from the loop above. Their mere presence must not cause
        // a refusal when the command neither reads nor rewrites them in conflict.
        RunResult r = run(args);
        EXPECT_EQ(r.status, 0) << command_line(args) << r.err;
    }
}

TEST_F(Runs, TemporaryDirectoryThatTakesNoFileIsTheDriversOwnError) {
    // Long enough that no file name fits beneath it, short enough to be a
    // directory that the temporary-directory choice accepts.
    std::string dir = box.root + "/deep";
    // Each turn adds a slash and at most 200 letters, below the usual limit of 255 for one name.
    // The length ends at 4090 or 4091, which still fits the 4096 bytes Linux allows a path with
    // its final null. A slash, the eight characters of ccXXXXXX and a suffix such as .i make it
    // 4101 or more, which does not.
    while (dir.size() < 4090)
        dir += "/" + std::string(std::min<size_t>(200, 4090 - dir.size()), 'd');
    std::filesystem::create_directories(dir);
    RunResult r = run({"-c", "a.c"}, {"TMPDIR=" + dir});
    EXPECT_EQ(r.status, 1);
    // The slash after the directory comes from system_temp_name, which adds one when the chosen
    // directory lacks it and reports the directory in that form.
    EXPECT_EQ(r.err, "zorc: Cannot create temporary file in " + dir + "/: File name too long\n");
    // The preprocessor's output file is made before the preprocessor starts, so the failure comes
    // ahead of the first program.
    EXPECT_TRUE(box.runs().empty());
    EXPECT_FALSE(box.exists("a.o"));
}

TEST_F(Runs, FailedStepWritingToStandardOutputLeavesAFileNamedMinus) {
    // Here `-` means standard output. Were it noted as the failed step's output file, the removal
    // after the failure would delete this one.
    box.write_file("-", "precious\n");
    RunResult r = run({"-E", "a.c", "-o", "-"}, {"ZORC_RECORD_FAIL=qprep"});
    EXPECT_EQ(r.status, 1);
    // What the pass wrote before failing has already left through standard output and cannot be
    // taken back.
    EXPECT_EQ(r.out, "qprep output\n");
    EXPECT_TRUE(box.exists("-"));
}

TEST_F(Runs, PipeSeparatorIsNeverRemoved) {
    // A file bearing the name of the sign that joins commands in a pipeline. The C++ compile below
    // runs three programs, and a clean-up that took the sign for a file name would delete it.
    box.write_file("|", "precious\n");
    box.write_file("q.cc", "int q;\n");
    RunResult r = run({"-c", "q.cc"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(programs(), (std::vector<std::string>{"qprep", "qcompxx", "as"}));
    EXPECT_TRUE(box.exists("|"));
}

TEST_F(Runs, UnusedLinkerInputIsReported) {
    // Linker inputs are reported in command-line order, libraries included, and the status stays
    // 0: they are of no use with -c, but not an error.
    RunResult r = run({"-c", "a.c", "x.o", "-lm"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "zorc: x.o: linker input file unused since linking not done\n"
                     "zorc: -lm: linker input file unused since linking not done\n");
}

TEST_F(Runs, MissingCompilerIsNotAnError) {
    box.write_file("a.ada", "null;\n");
    // The suffix is known but its compiler is not there: the input is skipped with a notice, and
    // since no step failed the status is 0.
    RunResult r = run({"-c", "a.ada"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "zorc: a.ada: Ada compiler not installed on this system\n");
    EXPECT_TRUE(box.runs().empty());

    // Without -c the same file is handed to the linker under its own name, as a file of an unknown
    // kind would be.
    RunResult linked = run({"a.ada"});
    EXPECT_EQ(linked.status, 0);
    // Asserted, because the next line takes the first record and needs it to exist.
    ASSERT_EQ(programs(), (std::vector<std::string>{"bindery"}));
    Args argv = box.runs().at(0).argv;
    EXPECT_NE(std::find(argv.begin(), argv.end(), "a.ada"), argv.end());
}

TEST_F(Runs, ProgramThatCannotBeStartedIsAFailedCommand) {
    // The preprocessor is still in place, so the run gets as far as the compiler and has a
    // temporary file to clean up when that cannot be started.
    std::filesystem::remove(box.tools + "/qcomp");
    RunResult r = run({"-c", "a.c"});
    EXPECT_EQ(r.status, 1);
    // The message gives the bare program name without a directory, since the program was found in
    // none.
    EXPECT_EQ(r.err, "zorc: installation problem, cannot exec `qcomp': No such file or directory\n");
    EXPECT_EQ(programs(), (std::vector<std::string>{"qprep"}));
    EXPECT_TRUE(box.tmp_files().empty());
}

TEST_F(Runs, LanguageAndInputErrors) {
    // `status` belongs to the case because many of these texts are warnings: an unknown language
    // or option is reported and the run goes on to status 0.
    struct Case {
        Args args;
        int status;
        std::string err;
    } cases[] = {
        {{"-c", "-"}, 1, "zorc: -E required when input is from standard input\n"},
        {{"-c", "h.h"}, 1, "zorc: Compilation of header file requested\n"},
        {{"-c", "-x", "pascal", "a.c"}, 0,
         "zorc: language pascal not recognized\nzorc: a.c: linker input file unused since linking not done\n"},
        {{"-c", "a.c", "-x", "c"}, 0, "zorc: Warning: `-x c' after last input file has no effect\n"},
        {{"-c", "a.c", "-x", "none"}, 0, ""},
        {{"-c", "-qqq", "a.c"}, 0, "zorc: unrecognized option `-qqq'\n"},
        {{"-c", "-save-temps", "-pipe", "a.c"}, 0, "zorc: Warning: -pipe ignored since -save-temps specified\n"},
        {{"-c", "-C", "a.c"}, 1, "zorc: NORQ C does not support -C without using -E\n"},
        {{"-c", "-B", "/nowhere/", "a.c"}, 0, "zorc: file path prefix `/nowhere/' never used\n"},
    };
    for (const Case &c : cases) {
        // Found through COMPILER_PATH, so no unused -B report joins the texts.
        RunResult r = box.run(c.args, {"COMPILER_PATH=" + box.tools});
        // The second word labels a failure, so each case needs at least two arguments.
        EXPECT_EQ(r.status, c.status) << c.args[1];
        EXPECT_EQ(r.err, c.err) << c.args[1];
        EXPECT_TRUE(box.tmp_files().empty());
    }
}

TEST_F(Runs, HeaderAndStandardInputPreprocess) {
    // The two inputs that -c refuses in the test above, a header and standard input, are both fine
    // when only preprocessing is asked for.
    RunResult r = run({"-E", "h.h", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The size is asserted first because the lines below index both records.
    ASSERT_EQ(box.runs().size(), 2u);
    EXPECT_EQ(box.runs()[0].argv.back(), "h.h");
    EXPECT_EQ(box.runs()[1].argv.back(), "-");
}

TEST_F(Runs, UnusedBDirectoryIsReported) {
    std::string tools = box.tools + "/";
    RunResult r = box.run({"-B", "/x/", "-B", "/y/", "-c", "a.c"}, {"COMPILER_PATH=" + tools});
    EXPECT_EQ(r.status, 0);
    // The tools come from COMPILER_PATH, so neither prefix serves. The expected text still has one
    // line, for the later prefix /y/, and the exact comparison would reject another for /x/.
    EXPECT_EQ(r.err, "zorc: file path prefix `/y/' never used\n");
}

TEST_F(Runs, UnusedStandardDirectoryIsReportedAfterV) {
    RunResult r = run({"-V", "9.9", "-c", "a.c"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "zorc: file path prefix `/usr/lib/zorc-lib/i686-pc-linux-norq/9.9/' never used\n");
}

TEST_F(Runs, EnvironmentOfTheChildren) {
    RunResult r = run({"-O2", "-I", "it's", "a.c"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<RecordedRun> runs = box.runs();
    ASSERT_EQ(runs.size(), 4u);
    // Each option is put in single quotes for a shell. A quote inside is written by closing,
    // adding an escaped quote and opening again, so it's becomes 'it'\''s'. The input a.c is not
    // an option and does not appear.
    std::string options = "'-B' '" + box.tools + "/' '-O2' '-I' 'it'\\''s'";
    for (const RecordedRun &run : runs) {
        // The driver's own path, by which a pass can start it again.
        EXPECT_EQ(run.env.at("COLLECT_ZORC"), zorc_binary());
        EXPECT_EQ(run.env.at("COLLECT_ZORC_OPTIONS"), options);
    }
    // The first three records are the preprocessor, the compiler and the assembler. The search
    // paths are set for the link step, so they must not show up earlier.
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(runs[i].env.count("COMPILER_PATH"), 0u);
        EXPECT_EQ(runs[i].env.count("LIBRARY_PATH"), 0u);
    }
    std::string tools = box.tools + "/";
    // The -B directory comes ahead of the built-in list, first with machine and version appended
    // and then bare, the same pattern as in the -print-search-dirs cases.
    EXPECT_EQ(runs[3].env.at("COMPILER_PATH"), tools + kMachine + kVersion + ":" + tools + ":" + std_programs());
    EXPECT_EQ(runs[3].env.at("LIBRARY_PATH"), tools + kMachine + kVersion + ":" + tools + ":" + std_libraries());
}

TEST_F(Runs, CompilerPathAndLibraryPathFindTools) {
    std::string tools = box.tools + "/";
    box.write_file("lib/libq.a", "");
    // No -B here: tools and library directory must both come from the environment, whose values
    // lack the trailing slash that the driver has to add.
    RunResult r = box.run({"a.c", "-lq"}, {"COMPILER_PATH=" + box.tools, "LIBRARY_PATH=" + box.work + "/lib"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<RecordedRun> runs = box.runs();
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].argv[0], "@T/qprep");
    const Args &qprep = runs[0].argv;
    EXPECT_NE(std::find(qprep.begin(), qprep.end(), "@T/include"), qprep.end());
    const Args &link = runs[3].argv;
    EXPECT_EQ(link[0], "@T/bindery");
    // @W stands for the working directory. A LIBRARY_PATH directory has to reach the linker as -L,
    // or -lq could not be resolved there.
    EXPECT_NE(std::find(link.begin(), link.end(), "-L@W/lib"), link.end());
}

TEST_F(Runs, EmptyCompilerPathPieceIsTheCurrentDirectory) {
    // The three programs that -c needs are placed in the working directory, so only the empty
    // piece of the path can lead to them.
    box.link_tool("qprep", box.work);
    box.link_tool("qcomp", box.work);
    box.link_tool("as", box.work);
    RunResult r = box.run({"-c", "a.c"}, {"COMPILER_PATH=/nowhere::"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<RecordedRun> runs = box.runs();
    ASSERT_EQ(runs.size(), 3u);
    // The piece becomes ./ and not nothing: a bare `qprep` would be looked up in PATH instead.
    EXPECT_EQ(runs[0].argv[0], "./qprep");
    Args expected_includes = {"-isystem", "/nowhere/include", "-isystem", "./include"};
    // std::search wants the four words side by side and in this order, so it also checks that
    // /nowhere comes before the current directory; other words may follow.
    EXPECT_NE(std::search(runs[0].argv.begin(), runs[0].argv.end(), expected_includes.begin(),
                          expected_includes.end()),
              runs[0].argv.end());
}

TEST_F(Runs, PrintNamesFindFiles) {
    // Placed in the tools directory so that the library has somewhere to be found; a name found
    // nowhere is printed back unchanged, as the Output cases show.
    box.write_file("../tools/libzorc.a", "");
    std::string tools = box.tools + "/";
    EXPECT_EQ(run({"-print-libzorc-file-name"}).out, tools + "libzorc.a\n");
    EXPECT_EQ(run({"-print-file-name=crt1.o"}).out, tools + "crt1.o\n");
    EXPECT_EQ(run({"-print-prog-name=as"}).out, tools + "as\n");
    // The long form with its argument as a separate word must give the same kind of answer as the
    // `=` form.
    EXPECT_EQ(run({"--print-prog-name", "qcomp"}).out, tools + "qcomp\n");
}

TEST_F(Runs, LinkerFallsBackToLd) {
    // With only an object as input the link is the single step, so the one recorded name shows
    // which linker was picked once bindery is gone.
    std::filesystem::remove(box.tools + "/bindery");
    RunResult r = run({"x.o"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(programs(), (std::vector<std::string>{"ld"}));
}

TEST_F(Runs, VerboseShowsEveryCommand) {
    RunResult r = run({"-v", "-c", "a.c"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < r.err.size()) {
        size_t nl = r.err.find('\n', start);
        // Paths in the text are turned into the same @T and <tN> forms that the recorded argument
        // vectors use.
        lines.push_back(box.normalise(r.err.substr(start, nl - start)));
        start = nl + 1;
    }
    // One line about the specs, one with the version and one for each of the three commands.
    ASSERT_EQ(lines.size(), 5u) << r.err;
    EXPECT_EQ(lines[0], "Using builtin specs.");
    // rfind with position 0 can match only at the start, which makes it a test for a prefix; the
    // rest of the line is left open.
    EXPECT_EQ(lines[2].rfind(" @T/qprep -lang-c -v -isystem @T/include -undef", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind(" @T/qcomp ", 0), 0u);
    EXPECT_EQ(lines[4].rfind(" @T/as -V -Qy -o a.o ", 0), 0u);

    RunResult piped = run({"-v", "-pipe", "-c", "a.c"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    // A pipeline is shown with ` |` after each command but the last, and the next command on a new
    // line.
    EXPECT_NE(piped.err.find(" a.c |\n " + box.tools + "/qcomp"), std::string::npos) << piped.err;
    EXPECT_NE(piped.err.find("-o - |\n " + box.tools + "/as"), std::string::npos) << piped.err;
}

TEST_F(Runs, PipeConnectsTheMembers) {
    RunResult r = run({"-pipe", "-c", "a.c"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Records may come in any order, so each is judged by its name: the first member has no pipe
    // for its input, the last none for its output, and the one between has both.
    for (const RecordedRun &run : box.runs()) {
        EXPECT_EQ(run.stdin_pipe, run.name != "qprep") << run.name;
        EXPECT_EQ(run.stdout_pipe, run.name != "as") << run.name;
    }
    EXPECT_TRUE(box.exists("a.o"));
}

// A parent may start zorc with standard input, output or error closed. Its
// pipes must not take those numbers (a pipe's read end as the first pass's
// standard input), and what it or a pass writes to a closed one fails
// rather than landing in a pipe or a file.
TEST_F(Runs, ClosedStandardDescriptorsStayClosed) {
    // Each standard descriptor is closed alone and then all three together; a new pipe gets the
    // lowest free numbers, so these are exactly the ones it would take.
    for (std::vector<int> closed : {std::vector<int>{0}, {1}, {2}, {0, 1, 2}}) {
        std::string which;
        for (int fd : closed)
            which += std::to_string(fd) + " ";
        box.closed_descriptors = closed;
        // The count below covers this round only.
        std::filesystem::remove(box.log);
        RunResult r = run({"-pipe", "-c", "a.c", "b.c"});
        EXPECT_EQ(r.status, 0) << which << r.err;
        std::vector<RecordedRun> runs = box.runs();
        // Two inputs with three passes each.
        EXPECT_EQ(runs.size(), 6u) << which;
        for (const RecordedRun &run : runs) {
            EXPECT_EQ(run.stdin_pipe, run.name != "qprep") << which << run.name;
            EXPECT_EQ(run.stdout_pipe, run.name != "as") << which << run.name;
        }
        EXPECT_TRUE(box.exists("a.o") && box.exists("b.o")) << which;
        EXPECT_TRUE(box.tmp_files().empty()) << which;

        RunResult specs = run({"-dumpspecs"});
        // Of the three, only a closed standard output takes away the place for the answer. With
        // input or error closed, -dumpspecs must still succeed.
        bool no_output = std::find(closed.begin(), closed.end(), 1) != closed.end();
        EXPECT_EQ(specs.status, no_output ? 1 : 0) << which;
        // The text can be compared only if standard error is open, which rules out the round that
        // closes all three.
        if (no_output && closed.size() == 1)
            EXPECT_EQ(specs.err, "zorc: write error on standard output: Bad file descriptor\n") << which;
    }
}

TEST_F(Runs, HelpWithVerboseRunsTheSubprocessHelp) {
    RunResult r = run({"-v", "-fhelp"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string help = data_file("help.expected");
    // With -v the hint starting at `  (Use` is not printed, so the expected text joins what stands
    // before it to what follows from the -dumpspecs line on.
    std::string listing = help.substr(0, help.find("  (Use")) + help.substr(help.find("  -dumpspecs"));
    std::string bug_lines = help.substr(help.find("Report bugs"));
    // The bug-report lines are cut from the end of the listing and added again in the comparison,
    // which marks where they belong: last, after the point at which the passes print their own
    // help.
    listing = listing.substr(0, listing.size() - bug_lines.size());
    EXPECT_EQ(r.out, listing + bug_lines);
    std::vector<RecordedRun> runs = box.runs();
    // At least two, because only the preprocessor and the compiler are looked at here.
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs[0].name, "qprep");
    EXPECT_NE(std::find(runs[0].argv.begin(), runs[0].argv.end(), "--help"), runs[0].argv.end());
    // No input was named on the command line; the passes are started with this word as one.
    EXPECT_NE(std::find(runs[0].argv.begin(), runs[0].argv.end(), "help-dummy"), runs[0].argv.end());
    EXPECT_EQ(runs[1].name, "qcomp");
    EXPECT_NE(std::find(runs[1].argv.begin(), runs[1].argv.end(), "--help"), runs[1].argv.end());
}

TEST_F(Runs, FatalSignalRemovesFilesAndDiesOfIt) {
    for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGPIPE}) {
        // A marker left by the previous signal would end the wait at once, before the new run has
        // an assembler to interrupt.
        std::filesystem::remove(box.log + ".hang");
        std::filesystem::remove(box.log);
        int pid = start({"-c", "a.c"}, {"ZORC_RECORD_HANG=as"});
        ASSERT_TRUE(wait_for_file(box.log + ".hang"));
        // The object must exist at this moment, or its absence after the signal would prove
        // nothing about its removal.
        EXPECT_TRUE(box.exists("a.o"));
        kill(pid, sig);
        RunResult r = box.wait(pid);
        kill(-pid, SIGKILL); // the hanging stand-in
        // zorc has to die of the signal instead of exiting with a status, so that its parent can
        // tell. on_fatal_signal restores the default action, sends the signal to itself and
        // unblocks it once the files are gone.
        EXPECT_EQ(r.signal, sig);
        EXPECT_FALSE(box.exists("a.o")) << sig;
        EXPECT_TRUE(box.tmp_files().empty()) << sig;
    }
}

// The preloaded library that sends zorc a signal at a moment of the test's
// choosing (standins/signal_at.c).
std::string signal_at_library() { return std::getenv("ZORC_SIGNAL_AT_LIBRARY"); }

// Whether a process of the group that zorc led is still there after zorc
// was reaped: one of its passes, outliving it.
bool pass_outlived_zorc(int pid) { return kill(-pid, 0) == 0; }

// A signal sent to zorc alone, as make or a time-out sends it: the pass that
// runs would go on and write its files after zorc removed them and ended.
// The last pass ignores the signal passed on to it and is killed when its
// grace is over.
TEST_F(Runs, SignalToTheDriverAloneEndsItsPassesBeforeIt) {
    // In the last case the pass holds out, so end_running_passes waits the five seconds of
    // pass_grace_seconds before sending SIGKILL; that case takes about that much longer.
    struct Case {
        int sig;
        bool stubborn;
    } cases[] = {{SIGTERM, false}, {SIGHUP, false}, {SIGINT, false}, {SIGTERM, true}};
    for (auto [sig, stubborn] : cases) {
        std::filesystem::remove(box.log + ".hang");
        std::filesystem::remove(box.log);
        int pid =
            start({"a.c"}, {"ZORC_RECORD_HANG=qcomp", stubborn ? "ZORC_RECORD_STUBBORN=qcomp" : "ZORC_RECORD_STUBBORN="});
        ASSERT_TRUE(wait_for_file(box.log + ".hang"));
        // The positive number reaches zorc alone. A Ctrl-C at a terminal would reach the passes as
        // well and hide whether zorc passes the signal on.
        kill(pid, sig);
        RunResult r = box.wait(pid);
        // Asked after zorc was reaped, so that zorc itself is not counted, and before the group is
        // killed on the next line, which would destroy the evidence.
        bool outlived = pass_outlived_zorc(pid);
        kill(-pid, SIGKILL);
        // The forced SIGKILL goes to the pass; zorc must still end by the signal it was sent.
        EXPECT_EQ(r.signal, sig);
        EXPECT_FALSE(outlived) << sig;
        EXPECT_TRUE(box.tmp_files().empty()) << sig;
    }
}

// A pass that dies in a pipeline ends the run; the members beside it must
// not go on writing (the assembler its temporary object) after zorc ended.
TEST_F(Runs, PassThatDiesInAPipelineEndsTheOthersBeforeTheDriver) {
    for (const Args &args : {Args{"-pipe", "a.c"}, Args{"-pipe", "-c", "b.c"}}) {
        // start is used in place of run because the process id is needed afterwards to look for
        // survivors. The hanging assembler would stay for good if the driver did not end it.
        int pid = start(args, {"ZORC_RECORD_CRASH=qcomp", "ZORC_RECORD_HANG=as"});
        RunResult r = box.wait(pid);
        bool outlived = pass_outlived_zorc(pid);
        kill(-pid, SIGKILL);
        EXPECT_EQ(r.status, 1) << args.back();
        // The assembler is ended by the driver itself, so its death must not be reported beside
        // the crash that caused it.
        EXPECT_EQ(r.err, "zorc: Internal compiler error: program qcomp got fatal signal 11\n") << args.back();
        EXPECT_FALSE(outlived) << args.back();
        EXPECT_TRUE(box.tmp_files().empty()) << args.back();
    }
}

// A SIGTERM that comes while the handlers are being set up is taken, not
// lost: the driver must not run on as if nobody had asked it to stop.
TEST_F(Runs, TerminationWhileHandlersAreSetUpIsNotLost) {
    // The two tests that preload a library run the driver named by ZORC_RELEASE.
    box.program = std::getenv("ZORC_RELEASE");
    RunResult r = run({"-c", "a.c"}, {"LD_PRELOAD=" + signal_at_library(), "ZORC_SIGNAL_AT=setup"});
    // install_fatal_signal_handlers blocks the fatal signals while it sets the actions. A SIGTERM
    // sent meanwhile stays pending and reaches on_fatal_signal when the guard goes away, which is
    // well before the first pass.
    EXPECT_EQ(r.signal, SIGTERM) << r.status << r.err;
    EXPECT_TRUE(box.runs().empty());
    EXPECT_FALSE(box.exists("a.o"));
}

// A signal that lands the moment a temporary file exists, before its name is
// back from mkstemps, still finds the file on the list of those to remove:
// none is left behind in the temporary directory. With and without -pipe
// (which makes no .s), for the first file a compile makes.
TEST_F(Runs, SignalJustAfterATemporaryFileIsMadeLeavesNoFile) {
    box.program = std::getenv("ZORC_RELEASE");
    // Four signals with two command lines make eight runs, each stopped at its first temporary
    // file.
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGPIPE})
        for (const Args &args : {Args{"-c", "a.c"}, Args{"-pipe", "a.c"}}) {
            RunResult r = run(args, {"LD_PRELOAD=" + signal_at_library(), "ZORC_SIGNAL_AT=tempfile",
                                     "ZORC_SIGNAL_NUMBER=" + std::to_string(sig)});
            // system_temp_name keeps the signals blocked from before mkstemps until the name is on
            // the always-delete list. The pending signal therefore arrives when the handler can
            // already find and remove the file.
            EXPECT_EQ(r.signal, sig) << sig << " " << command_line(args) << r.status << r.err;
            EXPECT_TRUE(box.runs().empty()) << sig << " " << command_line(args);
            // Compared with an empty list instead of tested for emptiness, so that a failure
            // prints the names left behind.
            EXPECT_EQ(box.tmp_files(), std::vector<std::string>{}) << sig << " " << command_line(args);
        }
}

// A parent that ignores SIGCHLD leaves it ignored across exec; the kernel
// would then reap the passes itself, and no wait for them could succeed.
TEST_F(Runs, ParentThatIgnoresChildSignalsChangesNothing) {
    // Applies to runs started from here on, so both command lines below inherit the ignored
    // signal.
    box.ignored_signals = {SIGCHLD};
    for (const Args &args : {Args{"-c", "a.c"}, Args{"-pipe", "a.c"}}) {
        std::filesystem::remove(box.log);
        RunResult r = run(args);
        EXPECT_EQ(r.status, 0) << args[0] << r.err;
        EXPECT_EQ(r.err, "") << args[0];
        // -c stops after the assembler, the other line goes on to the linker. The number is
        // checked and not the names, since pipeline members are recorded in any order.
        EXPECT_EQ(programs().size(), args[0] == "-c" ? 3u : 4u) << args[0];
        EXPECT_TRUE(box.tmp_files().empty()) << args[0];
    }
}

TEST_F(Runs, IgnoredInterruptStaysIgnored) {
    // With SIGINT ignored from the start, install_fatal_signal_handlers finds SIG_IGN as the old
    // action and leaves that signal without a handler.
    int pid = start({"-c", "a.c"}, {"ZORC_RECORD_HANG=qcomp"}, true);
    ASSERT_TRUE(wait_for_file(box.log + ".hang"));
    // Were the interrupt not ignored, zorc would die of it before it could
    // report qcomp's end, so the status below tells without any waiting.
    kill(pid, SIGINT);
    int hung = std::stoi(read_text_file(box.log + ".hang"));
    kill(hung, SIGKILL);
    RunResult r = box.wait(pid);
    EXPECT_EQ(r.status, 1);
    // Signal 9 is the SIGKILL sent to qcomp just above. Reporting it proves that zorc was still
    // alive and waiting after the interrupt.
    EXPECT_EQ(r.err, "zorc: Internal compiler error: program qcomp got fatal signal 9\n");
    EXPECT_TRUE(box.tmp_files().empty());
}

} // namespace
