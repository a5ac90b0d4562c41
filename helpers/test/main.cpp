// test / "[": evaluates the condition in its arguments for shell scripts and
// answers through its exit status.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "evaluator.h"

// Both this program's own texts and those in the evaluator go through the same `translate`, so
// whichever is needed first sets up the catalogue for the rest.
#define _(text) translate(text)

namespace {

// Writes to stdout without checking any result; `main` flushes the stream afterwards and looks for
// a failure there, for this text and the version line alike.
void print_usage(const char *name) {
    // The translated text is the format here, so a catalogue entry has to keep exactly two %s
    // conversions, one for each `name`.
    std::printf(_("Usage: %s EXPRESSION\n  or:  [ EXPRESSION ]\n  or:  %s OPTION\n"), name, name);
    // `fputs` takes the text literally, so a percent sign in it or in its translation needs no
    // doubling.
    std::fputs(_("Evaluate EXPRESSION and exit with status 0 when it holds, 1 when it does not\n"
                 "or when it cannot be read.\n"
                 "\n"
                 "      --help      show this help and exit\n"
                 "      --version   show the version and exit\n"
                 "\n"
                 "EXPRESSION is built from these forms:\n"
                 "\n"
                 "  ( EXPRESSION )               the value of EXPRESSION\n"
                 "  ! EXPRESSION                 the opposite of EXPRESSION\n"
                 "  EXPRESSION1 -a EXPRESSION2   both hold (-a binds tighter than -o)\n"
                 "  EXPRESSION1 -o EXPRESSION2   at least one holds\n"
                 "\n"
                 "  [-n] STRING                  STRING is not empty\n"
                 "  -z STRING                    STRING is empty\n"
                 "  STRING1 = STRING2            the two strings are the same\n"
                 "  STRING1 != STRING2           the two strings differ\n"
                 "\n"
                 "  INTEGER1 -eq INTEGER2        INTEGER1 equals INTEGER2\n"
                 "  INTEGER1 -ge INTEGER2        INTEGER1 is at least INTEGER2\n"
                 "  INTEGER1 -gt INTEGER2        INTEGER1 is more than INTEGER2\n"
                 "  INTEGER1 -le INTEGER2        INTEGER1 is at most INTEGER2\n"
                 "  INTEGER1 -lt INTEGER2        INTEGER1 is less than INTEGER2\n"
                 "  INTEGER1 -ne INTEGER2        INTEGER1 and INTEGER2 differ\n"
                 "\n"
                 "  FILE1 -ef FILE2              both name one file (same device and inode)\n"
                 "  FILE1 -nt FILE2              FILE1 was modified after FILE2\n"
                 "  FILE1 -ot FILE2              FILE1 was modified before FILE2\n"
                 "\n"
                 "  -b FILE                      FILE is a block device\n"
                 "  -c FILE                      FILE is a character device\n"
                 "  -d FILE                      FILE is a directory\n"
                 "  -e FILE                      FILE exists (also -a FILE)\n"
                 "  -f FILE                      FILE is a regular file\n"
                 "  -g FILE                      FILE has its set-group-ID bit\n"
                 "  -G FILE                      FILE belongs to your effective group\n"
                 "  -k FILE                      FILE has its sticky bit\n"
                 "  -L FILE                      FILE is a symbolic link (also -h FILE)\n"
                 "  -O FILE                      FILE belongs to your effective user\n"
                 "  -p FILE                      FILE is a named pipe\n"
                 "  -r FILE                      you may read FILE\n"
                 "  -s FILE                      FILE is larger than 0 bytes\n"
                 "  -S FILE                      FILE is a socket\n"
                 "  -t [FD]                      descriptor FD (standard output when left out)\n"
                 "                               is a terminal\n"
                 "  -u FILE                      FILE has its set-user-ID bit\n"
                 "  -w FILE                      you may write FILE\n"
                 "  -x FILE                      you may execute FILE (search it, if a directory)\n"
                 "\n"
                 "Shells treat parentheses specially: quote or escape them. Either INTEGER\n"
                 "may also be written -l STRING, which stands for the length of STRING.\n"),
               stdout);
}

}  // namespace

// `run_test` decides and `main` does the printing: the outcome's action picks the stream and the
// text, and its status becomes the exit status unless help or version output fails to arrive.
int main(int argc, char **argv) {
    TestOutcome outcome = run_test(argc, argv);
    // An empty argument vector is possible, and `run_test` answers it with status 1 and no
    // diagnostic. Otherwise the name is shown as invoked, so `[ a b` reports its missing bracket
    // after "[: ".
    const char *name = argc > 0 && argv[0] ? argv[0] : "test";
    switch (outcome.action) {
    case TestAction::Help:
        print_usage(name);
        break;
    case TestAction::Version:
        // The name is fixed rather than taken from `name`, so `[ --version ]` prints the same line
        // as `test --version`.
        std::printf("%s (%s) %s\n", "test", "NORQ tulkit", "1.16");
        break;
    case TestAction::Evaluated:
        // A condition that is merely false has no diagnostic and stays silent. Its status is 1, as
        // for a syntax error, so only the text on stderr tells the two apart.
        if (!outcome.diagnostic.empty()) {
            // The diagnostic can quote a word of the command line, so it is passed as an argument
            // and not as the format: `test a %d b` prints "%d: binary operator expected"
            // unchanged.
            std::fprintf(stderr, "%s: %s", name, outcome.diagnostic.c_str());
            std::fflush(stderr);
        }
        break;
    }
    // Only help and version write to stdout; an evaluated condition skips the check and keeps its
    // status.
    if (outcome.action != TestAction::Evaluated) {
        // Cleared so that a value left by an earlier call is not reported as the reason for a
        // failed write.
        errno = 0;
        // Buffered text may fail only when flushed, while `ferror` remembers a failure from an
        // earlier write even if this flush succeeds.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            // When only the stream's error flag is set, errno may still be 0, and EIO stands in so
            // the message names an error.
            int error = errno ? errno : EIO;
            // A help or version text that did not arrive is told, not just counted.
            std::fprintf(stderr, "%s: %s: %s\n", name, _("write error"), std::strerror(error));
            // Replaces the 0 that `run_test` set for help and version.
            return 1;
        }
    }
    return outcome.status;
}
