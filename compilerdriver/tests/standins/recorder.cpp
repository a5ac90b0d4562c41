// Stand-in for the programs zorc runs (qprep, qcomp, qcompxx, qcompoc,
// qcompnum, ratfor, as, ld, bindery), linked under each name by the tests.
//
// Every run appends one record to $ZORC_RECORD_LOG: its argument vector, the
// driver's environment entries and whether standard input and output are
// pipes. It then creates its output file. $ZORC_RECORD_FAIL,
// $ZORC_RECORD_CRASH and $ZORC_RECORD_HANG ("name" or "name:text", comma
// separated) make a run whose name matches, and whose arguments contain the
// text, exit 1, die of SIGSEGV, or wait until it is killed (after writing
// "$ZORC_RECORD_LOG.hang"), each after its output file was written. A run
// named by $ZORC_RECORD_STUBBORN ignores SIGTERM, SIGHUP and SIGINT.
//
// With $ZORC_STANDIN_I386 set, qprep copies its input through and qcomp turns
// "return N;" into an i386 assembly main that returns N, for the end-to-end
// run with the real assembler and linker.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

static std::string escape(const char *text) {
    std::string out;
    for (const char *p = text; *p; p++) {
        if (*p == '\\')
            out += "\\\\";
        else if (*p == '\n')
            out += "\\n";
        else
            out += *p;
    }
    return out;
}

static bool is_pipe(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

static void write_all(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

static void record(const std::string &name, int argc, char **argv) {
    const char *log = std::getenv("ZORC_RECORD_LOG");
    if (!log)
        return;
    std::string rec = "run " + name + "\n";
    for (int i = 0; i < argc; i++)
        rec += "arg " + escape(argv[i]) + "\n";
    for (const char *var : {"COLLECT_ZORC", "COLLECT_ZORC_OPTIONS", "COMPILER_PATH", "LIBRARY_PATH"}) {
        const char *value = std::getenv(var);
        if (value)
            rec += std::string("env ") + var + "=" + escape(value) + "\n";
    }
    rec += std::string("stdin ") + (is_pipe(0) ? "pipe" : "other") + "\n";
    rec += std::string("stdout ") + (is_pipe(1) ? "pipe" : "other") + "\n";
    rec += "end\n";
    int fd = open(log, O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd >= 0) {
        write_all(fd, rec); // one write: records of a pipeline's members never interleave
        close(fd);
    }
}

// Whether $variable names this run.
static bool selected(const char *variable, const std::string &name, int argc, char **argv) {
    const char *value = std::getenv(variable);
    if (!value)
        return false;
    std::string list(value);
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        size_t colon = item.find(':');
        std::string prog = item.substr(0, colon);
        if (prog == name) {
            if (colon == std::string::npos)
                return true;
            std::string text = item.substr(colon + 1);
            for (int i = 1; i < argc; i++)
                if (std::strstr(argv[i], text.c_str()))
                    return true;
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return false;
}

static std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return text;
        text.append(buffer, n);
    }
}

static std::string read_file(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return std::string();
    std::string text = read_all(fd);
    close(fd);
    return text;
}

static void write_output(const std::string &path, const std::string &text) {
    if (path == "-") {
        write_all(1, text);
        return;
    }
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        write_all(fd, text);
        close(fd);
    }
}

// Words that are neither options nor their arguments: input, then output.
static std::vector<std::string> positional(int argc, char **argv) {
    static const char *const with_argument[] = {"-o", "-isystem", "-iprefix", "-MD", "-MMD", "-include",
                                                "-imacros", "-idirafter", "-iwithprefix", "-iwithprefixbefore",
                                                "-dumpbase"};
    std::vector<std::string> words;
    for (int i = 1; i < argc; i++) {
        bool takes = false;
        for (const char *w : with_argument)
            if (std::strcmp(argv[i], w) == 0)
                takes = true;
        if (takes) {
            i++;
            continue;
        }
        if (argv[i][0] != '-' || std::strcmp(argv[i], "-") == 0)
            words.push_back(argv[i]);
    }
    return words;
}

static std::string option_value(int argc, char **argv, const char *option) {
    for (int i = 1; i + 1 < argc; i++)
        if (std::strcmp(argv[i], option) == 0)
            return argv[i + 1];
    return std::string();
}

static std::string i386_main(const std::string &source) {
    long value = 0;
    size_t at = source.find("return");
    if (at != std::string::npos)
        value = std::strtol(source.c_str() + at + 6, nullptr, 0);
    return "\t.text\n\t.globl main\n\t.type main, @function\nmain:\n\tmovl $" + std::to_string(value) +
           ", %eax\n\tret\n\t.size main, .-main\n\t.section .note.GNU-stack,\"\",@progbits\n";
}

int main(int argc, char **argv) {
    const char *slash = std::strrchr(argv[0], '/');
    std::string name = slash ? slash + 1 : argv[0];
    record(name, argc, argv);

    std::vector<std::string> words = positional(argc, argv);
    std::string input;
    if (is_pipe(0))
        input = read_all(0);
    else if (!words.empty())
        input = read_file(words[0]);

    std::string output = option_value(argc, argv, "-o");
    if (output.empty() && words.size() >= 2)
        output = words.back();
    if (output.empty() && is_pipe(1))
        output = "-";

    std::string text = name + " output\n";
    if (std::getenv("ZORC_STANDIN_I386")) {
        if (name == "qprep")
            text = input;
        else if (name == "qcomp")
            text = i386_main(input);
    }
    if (!output.empty())
        write_output(output, text);

    // Failures come after the output is written, as a real tool leaves a
    // partial file behind.
    if (selected("ZORC_RECORD_CRASH", name, argc, argv)) {
        signal(SIGSEGV, SIG_DFL);
        raise(SIGSEGV);
    }
    if (selected("ZORC_RECORD_STUBBORN", name, argc, argv))
        for (int sig : {SIGTERM, SIGHUP, SIGINT})
            signal(sig, SIG_IGN);
    if (selected("ZORC_RECORD_HANG", name, argc, argv)) {
        // Written aside and renamed, so a test that sees the file can read the pid.
        if (const char *log = std::getenv("ZORC_RECORD_LOG")) {
            std::string hang = std::string(log) + ".hang";
            write_output(hang + ".new", std::to_string(getpid()) + "\n");
            rename((hang + ".new").c_str(), hang.c_str());
        }
        for (;;)
            pause();
    }
    if (selected("ZORC_RECORD_FAIL", name, argc, argv))
        return 1;

    return 0;
}
