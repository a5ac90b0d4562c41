// Recursive-descent evaluator for test expressions, dispatched first by the
// number of arguments so that one- to four-word expressions mean what
// scripts expect even when a word looks like an operator.
#include "evaluator.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#define _(text) translate(text)
// Marks a text for the catalogue where it is translated later.
#define N_(text) text

const char *translate(const char *text) {
    static bool catalogueReady;
    if (!catalogueReady) {
        catalogueReady = true;
        std::setlocale(LC_ALL, "");
        // TULKIT_LOCALEDIR: for trying a catalogue before it is installed.
        const char *dir = std::getenv("TULKIT_LOCALEDIR");
        bindtextdomain(testTextDomain, dir && *dir ? dir : "/usr/share/locale");
        textdomain(testTextDomain);
    }
    return gettext(text);
}

namespace {

// Unwinds a syntax error to run_test, which turns it into the diagnostic.
struct SyntaxError {
    std::string text;
};

[[noreturn]] void syntax_error_exit(const char *message, const char *arg = nullptr) {
    std::string text = _(message);
    // Substitute by hand: a translated text is never used as a format.
    std::string::size_type at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, arg ? arg : "");
    throw SyntaxError{text};
}

const char unaryLetters[] = "abcdefgkLhprsStuwxOGnz";

bool is_unary_letter(char c) { return c != '\0' && std::strchr(unaryLetters, c) != nullptr; }

bool is_binary_operator(const char *s) {
    static const char *const ops[] = {"=", "!=", "-nt", "-ot", "-ef", "-eq", "-ne", "-lt", "-le", "-gt", "-ge"};
    for (const char *op : ops)
        if (std::strcmp(s, op) == 0)
            return true;
    return false;
}

bool equals(const char *a, const char *b) { return std::strcmp(a, b) == 0; }

// Blanks, an optional sign glued to the digits, digits, blanks. On success
// `digits` holds the magnitude without leading zeros and `negative` the sign.
bool is_integer_text(const char *s, std::string *digits, bool *negative) {
    while (*s == ' ' || *s == '\t')
        s++;
    bool neg = false;
    if (*s == '+' || *s == '-') {
        neg = *s == '-';
        s++;
    }
    if (*s < '0' || *s > '9')
        return false;
    const char *start = s;
    while (*s >= '0' && *s <= '9')
        s++;
    const char *end = s;
    while (*s == ' ' || *s == '\t')
        s++;
    if (*s != '\0')
        return false;
    while (start < end - 1 && *start == '0')
        start++;
    *digits = std::string(start, end);
    *negative = neg && !(end - start == 1 && *start == '0');
    return true;
}

// Compares integers of any length by their text, so no value overflows.
int compare_integers(const std::string &a, bool aNeg, const std::string &b, bool bNeg) {
    if (aNeg != bNeg)
        return aNeg ? -1 : 1;
    int magnitude = a.size() != b.size() ? (a.size() < b.size() ? -1 : 1) : a.compare(b);
    magnitude = magnitude < 0 ? -1 : magnitude > 0 ? 1 : 0;
    return aNeg ? -magnitude : magnitude;
}

class TestEvaluator {
  public:
    TestEvaluator(int argc, char **argv) : argc_(argc), argv_(argv) {}

    bool eval_by_arg_count() {
        int value;
        switch (argc_ - pos_) {
        case 1:
            value = argv_[pos_][0] != '\0';
            pos_++;
            break;
        case 2:
            value = eval_two_args();
            break;
        case 3:
            value = eval_three_args();
            break;
        case 4:
            value = eval_four_args();
            break;
        default:
            value = parse_expression();
            break;
        }
        if (pos_ < argc_)
            syntax_error_exit("too many arguments\n");
        return value;
    }

  private:
    int left() const { return argc_ - pos_; }

    void need_argument() const {
        if (pos_ >= argc_)
            syntax_error_exit("argument expected\n");
    }

    bool eval_two_args() {
        const char *first = argv_[pos_];
        if (equals(first, "!")) {
            bool value = argv_[pos_ + 1][0] == '\0';
            pos_ += 2;
            return value;
        }
        if (first[0] == '-' && first[1] != '\0' && first[2] == '\0') {
            if (!is_unary_letter(first[1]))
                syntax_error_exit("%s: unary operator expected\n", first);
            return eval_unary_operator();
        }
        syntax_error_exit("argument expected\n");
    }

    // Three and four words follow the classic count rules in their order: a
    // binary operator in the middle wins over a leading "!", so "! = x"
    // compares "!" with "x"; "( X )" is the one-word test of X.
    bool eval_three_args() {
        const char *first = argv_[pos_];
        const char *middle = argv_[pos_ + 1];
        const char *last = argv_[pos_ + 2];
        if (is_binary_operator(middle))
            return eval_binary_operator(true);
        if (equals(middle, "-a") || equals(middle, "-o")) {
            pos_ += 3;
            bool a = first[0] != '\0', b = last[0] != '\0';
            return equals(middle, "-a") ? a && b : a || b;
        }
        if (equals(first, "!")) {
            pos_++;
            return !eval_two_args();
        }
        if (equals(first, "(") && equals(last, ")")) {
            pos_ += 3;
            return middle[0] != '\0';
        }
        if (first[0] == '(')
            return parse_expression();
        syntax_error_exit("%s: binary operator expected\n", middle);
    }

    // "! A B C" negates the three-word rule, "( A B )" is the two-word rule.
    bool eval_four_args() {
        if (equals(argv_[pos_], "!")) {
            pos_++;
            return !eval_three_args();
        }
        if (equals(argv_[pos_], "(") && equals(argv_[pos_ + 3], ")")) {
            pos_++;
            bool value = eval_two_args();
            if (pos_ < argc_ && equals(argv_[pos_], ")"))
                pos_++;
            return value;
        }
        return parse_expression();
    }

    bool parse_expression() { return parse_or_chain(); }

    // The chains are loops rather than the right recursion they read as:
    // every operand is still evaluated, left to right, and a long chain
    // cannot exhaust the stack.
    bool parse_or_chain() {
        bool value = parse_and_chain();
        while (pos_ < argc_ && equals(argv_[pos_], "-o")) {
            pos_++;
            bool next = parse_and_chain();
            value = value || next;
        }
        return value;
    }

    bool parse_and_chain() {
        bool value = parse_primary();
        while (pos_ < argc_ && equals(argv_[pos_], "-a")) {
            pos_++;
            bool next = parse_primary();
            value = value && next;
        }
        return value;
    }

    bool parse_primary() {
        bool negate = false;
        while (pos_ < argc_ && equals(argv_[pos_], "!")) {
            negate = !negate;
            pos_++;
        }
        need_argument();
        return negate != parse_plain_primary();
    }

    bool parse_plain_primary() {
        const char *word = argv_[pos_];
        if (equals(word, "(")) {
            if (depth_ >= maxNesting)
                syntax_error_exit("parentheses nested too deeply\n");
            depth_++;
            pos_++;
            need_argument();
            bool value = parse_expression();
            depth_--;
            if (pos_ >= argc_)
                syntax_error_exit("')' expected\n");
            if (!equals(argv_[pos_], ")"))
                syntax_error_exit("')' expected, found %s\n", argv_[pos_]);
            pos_++;
            return value;
        }
        if ((left() >= 3 && is_binary_operator(argv_[pos_ + 1])) ||
            (left() >= 4 && equals(word, "-l") && is_binary_operator(argv_[pos_ + 2])))
            return eval_binary_operator();
        if (word[0] == '-' && word[1] != '\0' && word[2] == '\0') {
            if (!is_unary_letter(word[1]))
                syntax_error_exit("%s: unary operator expected\n", word);
            return eval_unary_operator();
        }
        pos_++;
        return word[0] != '\0';
    }

    // The operand of a numeric comparison: a "-l STRING" length or an integer;
    // `where` ("before -eq") is translated only for the message.
    void integer_operand(bool isLength, const char *word, const char *where, std::string *digits,
                         bool *negative) {
        if (isLength) {
            *digits = std::to_string(std::strlen(word));
            *negative = false;
        } else if (!is_integer_text(word, digits, negative)) {
            syntax_error_exit("integer expression expected %s\n", _(where));
        }
    }

    // "-l" is a length prefix only as "-l X OP Y" (an operator two places on
    // and a word after it); anywhere else, and always between the outer
    // words of a three-word expression (`plainOperands`), it is a word like
    // any other, so a script comparing a variable that holds "-l" gets its
    // answer instead of a syntax error.
    bool eval_binary_operator(bool plainOperands = false) {
        bool leftIsLength = !plainOperands && equals(argv_[pos_], "-l") && pos_ + 3 < argc_ &&
                            is_binary_operator(argv_[pos_ + 2]);
        int op = leftIsLength ? pos_ + 2 : pos_ + 1;
        const char *name = argv_[op];
        const char *leftWord = argv_[op - 1];

        if (equals(name, "=") || equals(name, "!=")) {
            pos_ = op + 2;
            return equals(leftWord, argv_[op + 1]) == equals(name, "=");
        }

        bool rightIsLength = !plainOperands && op < argc_ - 2 && equals(argv_[op + 1], "-l");
        const char *rightWord = argv_[rightIsLength ? op + 2 : op + 1];
        pos_ = rightIsLength ? op + 3 : op + 2;

        struct Comparison {
            const char *name;
            const char *before;
            const char *after;
            bool (*holds)(int);
        };
        static const Comparison comparisons[] = {
            {"-eq", N_("before -eq"), N_("after -eq"), [](int c) { return c == 0; }},
            {"-ne", N_("before -ne"), N_("after -ne"), [](int c) { return c != 0; }},
            {"-lt", N_("before -lt"), N_("after -lt"), [](int c) { return c < 0; }},
            {"-le", N_("before -le"), N_("after -le"), [](int c) { return c <= 0; }},
            {"-gt", N_("before -gt"), N_("after -gt"), [](int c) { return c > 0; }},
            {"-ge", N_("before -ge"), N_("after -ge"), [](int c) { return c >= 0; }},
        };
        for (const auto &cmp : comparisons) {
            if (!equals(name, cmp.name))
                continue;
            std::string a, b;
            bool aNeg = false, bNeg = false;
            integer_operand(leftIsLength, leftWord, cmp.before, &a, &aNeg);
            integer_operand(rightIsLength, rightWord, cmp.after, &b, &bNeg);
            return cmp.holds(compare_integers(a, aNeg, b, bNeg));
        }

        struct stat a, b;
        if (equals(name, "-nt") || equals(name, "-ot")) {
            if (leftIsLength || rightIsLength)
                syntax_error_exit("-nt does not accept -l\n");
            if (!stat_path(leftWord, &a) || !stat_path(rightWord, &b))
                return false;
            return equals(name, "-nt") ? a.st_mtime > b.st_mtime : a.st_mtime < b.st_mtime;
        }
        if (equals(name, "-ef")) {
            if (leftIsLength || rightIsLength)
                syntax_error_exit("-ef does not accept -l\n");
            return stat_path(leftWord, &a) && stat_path(rightWord, &b) && a.st_dev == b.st_dev &&
                   a.st_ino == b.st_ino;
        }
        syntax_error_exit("unknown binary operator");
    }

    static bool stat_path(const char *path, struct stat *st) { return path[0] != '\0' && stat(path, st) == 0; }

    uid_t effective_uid() {
        if (!haveUid_) {
            euid_ = geteuid();
            haveUid_ = true;
        }
        return euid_;
    }

    // Read, write or execute permission (R_OK, W_OK, X_OK) as the kernel
    // answers it for the effective ids: the mode bits are not the whole
    // answer (a read-only mount, an immutable file, an access list, a
    // superuser without its capabilities).
    static bool effective_access(const char *path, int mode) {
        return path[0] != '\0' && faccessat(AT_FDCWD, path, mode, AT_EACCESS) == 0;
    }

    bool eval_unary_operator() {
        char letter = argv_[pos_][1];
        pos_++;
        if (letter == 't') {
            std::string digits;
            bool negative = false;
            if (pos_ < argc_ && is_integer_text(argv_[pos_], &digits, &negative)) {
                pos_++;
                if (negative || digits.size() > 9)
                    return false;
                return isatty(std::stoi(digits)) == 1;
            }
            return isatty(STDOUT_FILENO) == 1;
        }
        need_argument();
        const char *operand = argv_[pos_++];
        struct stat st;
        switch (letter) {
        case 'n':
            return operand[0] != '\0';
        case 'z':
            return operand[0] == '\0';
        case 'L':
        case 'h':
            return operand[0] != '\0' && lstat(operand, &st) == 0 && S_ISLNK(st.st_mode);
        case 'r':
            return effective_access(operand, R_OK);
        case 'w':
            return effective_access(operand, W_OK);
        case 'x':
            return effective_access(operand, X_OK);
        default:
            break;
        }
        if (!stat_path(operand, &st))
            return false;
        switch (letter) {
        case 'a':
        case 'e':
            return true;
        case 'b':
            return S_ISBLK(st.st_mode);
        case 'c':
            return S_ISCHR(st.st_mode);
        case 'd':
            return S_ISDIR(st.st_mode);
        case 'p':
            return S_ISFIFO(st.st_mode);
        case 'S':
            return S_ISSOCK(st.st_mode);
        case 'f':
            return S_ISREG(st.st_mode) || (st.st_mode & S_IFMT) == 0;
        case 'g':
            return (st.st_mode & S_ISGID) != 0;
        case 'u':
            return (st.st_mode & S_ISUID) != 0;
        case 'k':
            return (st.st_mode & S_ISVTX) != 0;
        case 'G':
            return st.st_gid == getegid();
        case 'O':
            return st.st_uid == effective_uid();
        case 's':
            return st.st_size > 0;
        default:
            return false;
        }
    }

    int argc_;
    char **argv_;
    int pos_ = 1;
    int depth_ = 0;
    bool haveUid_ = false;
    uid_t euid_ = 0;
};

// A lone "--help" or "--version", abbreviations allowed; anything else is
// left to be evaluated, with no complaint.
TestAction handle_help_version(const char *word) {
    if (std::strncmp(word, "--", 2) != 0 || word[2] == '\0')
        return TestAction::Evaluated;
    size_t len = std::strlen(word + 2);
    if (std::strncmp(word + 2, "help", len) == 0 && len <= 4)
        return TestAction::Help;
    if (std::strncmp(word + 2, "version", len) == 0 && len <= 7)
        return TestAction::Version;
    return TestAction::Evaluated;
}

bool runs_as_bracket(const char *name) {
    const char *slash = std::strrchr(name, '/');
    return equals(slash ? slash + 1 : name, "[");
}

}  // namespace

TestOutcome run_test(int argc, char **argv) {
    TestOutcome outcome;
    if (argc < 1 || !argv[0])
        return outcome;
    if (runs_as_bracket(argv[0])) {
        argc--;
        if (argc <= 1)
            return outcome;
        if (!equals(argv[argc], "]")) {
            outcome.diagnostic = _("missing `]'\n");
            return outcome;
        }
    }
    if (argc <= 1)
        return outcome;
    if (argc == 2) {
        outcome.action = handle_help_version(argv[1]);
        if (outcome.action != TestAction::Evaluated) {
            outcome.status = 0;
            return outcome;
        }
    }
    try {
        TestEvaluator evaluator(argc, argv);
        outcome.status = evaluator.eval_by_arg_count() ? 0 : 1;
    } catch (const SyntaxError &e) {
        outcome.status = 1;
        outcome.diagnostic = e.text;
    }
    return outcome;
}
