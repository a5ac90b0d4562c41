// wsx-harness: a stand-in widget server for the widget modules. It loads the
// modules in the server's order, runs a script of actions (create widgets,
// send TevoMessage records, click, inspect) and prints every message the
// modules send and every diagnostic they print. With -c, lines of the script
// that begin with ">" are what the action before them must print, exactly
// and completely ("> text" literally, ">~ pattern" with "*" for any run).
// Status: 0 all matched, 1 a difference, 2 a fault of the script (or a
// script that could not be read, or a transcript that could not be written),
// 3 the harness crashed (a signal, or a sanitizer's report).
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "harness.h"
#include "objfinder.h"
#include "settle.h"
#include "standard_descriptors.h"
#include "wsxsupport.h"

// Present when a sanitizer's run-time is linked in.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

// Read by the leak checker of a sanitizer build. Qt 5.15's offscreen
// platform never frees its screen (QScreen, its platform screen and their
// guards form a cycle), so a run by hand would end with a report of Qt's
// own; the tests name the same leaks in tests/sanitizer/widgetserver.supp.
// A leak of ours still shows through its direct root in our code.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libqoffscreen.so\n"
           "leak:QScreen::QScreen\n"
           "leak:QPlatformScreen::QPlatformScreen\n"
           "leak:QWindowSystemInterface::handleScreenAdded\n"
           "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n"
           "leak:libfontconfig.so\n";
}
extern "C" const char *__lsan_default_options() { return "print_suppressions=0"; }

namespace {

const int crashStatus = 3;

// A crash must not read as a mismatch (a sanitizer ends with status 1).
void crashed() {
    static const char text[] = "wsx-harness: stopped by a crash or a sanitizer's report\n";
    (void)!write(2, text, sizeof text - 1);
    _exit(crashStatus);
}

void crashSignal(int) { crashed(); }

void catchCrashes() {
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(crashed);
    // The address sanitizer reports these itself, then calls the above.
#if defined(__SANITIZE_ADDRESS__)
    const bool reportedBySanitizer = true;
#elif defined(__has_feature)
    const bool reportedBySanitizer = __has_feature(address_sanitizer);
#else
    const bool reportedBySanitizer = false;
#endif
    std::signal(SIGABRT, crashSignal);
    std::signal(SIGILL, crashSignal);
    if (!reportedBySanitizer) {
        std::signal(SIGSEGV, crashSignal);
        std::signal(SIGBUS, crashSignal);
        std::signal(SIGFPE, crashSignal);
    }
}

struct Step {
    int line = 0;  // 0: what the start-up prints
    std::vector<ScriptWord> words;
    std::vector<std::string> expected;
    std::vector<std::string> produced;
};

std::vector<std::string> *capture = nullptr;
int transcriptError = 0;  // errno of the first write of the transcript that failed

// Once a write has failed the rest of the transcript is not written (a line
// lost in the middle would make it a lie), but the script goes on: check
// mode compares what was captured.
void emitLine(const std::string &line) {
    if (!transcriptError) {
        errno = 0;
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        if (std::fflush(stdout) != 0 || std::ferror(stdout))
            transcriptError = errno ? errno : EIO;
    }
    if (capture)
        capture->push_back(line);
}

// A reader of the transcript that goes away makes the writes fail, which is
// reported, instead of ending the harness mid-script. A handler rather than
// SIG_IGN: the programs KIO starts get the default back.
void onBrokenPipe(int) {}

// Module diagnostics are part of the transcript, in order with the messages.
// Not so the notes of the platform plug-in on what it cannot do: they depend
// on where the harness runs (the offscreen platform has no window manager).
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    if (type == QtWarningMsg && text.startsWith(QLatin1String("This plugin does not support")))
        return;
    static const char *const names[] = {"debug", "warning", "critical", "fatal", "info"};
    std::string line = type >= 0 && type <= 4 ? names[type] : "message";
    if (context.category && std::strcmp(context.category, "default") != 0)
        line += std::string("[") + context.category + "]";
    // Escaped as the modules escape client text: whatever a module or a
    // library prints, no control character reaches the terminal.
    const QByteArray bytes = text.toUtf8();
    line += ": " + wsxPrintable(bytes.constData(), bytes.size()).toStdString();
    emitLine(line);
    if (type == QtFatalMsg)
        std::abort();
}

int usage() {
    std::fprintf(stderr,
                 "usage: wsx-harness [-c] [-n] [-d module-dir] [script|-]\n"
                 "  -c  check the output against the script's \">\" lines\n"
                 "  -n  load no module at start (the script loads them)\n"
                 "  -d  where the modules are (default: $QN_LIB, else ../lib beside this program)\n");
    return 2;
}

// False on a script that cannot be read, or has a line that cannot be split.
bool readScript(std::FILE *in, const std::string &name, std::vector<Step> &steps) {
    steps.assign(1, Step{});
    int number = 0;
    bool ok = true;
    char *buffer = nullptr;
    size_t capacity = 0;
    ssize_t length;
    while ((length = getline(&buffer, &capacity, in)) >= 0) {
        std::string text(buffer, size_t(length));
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        number++;
        size_t start = text.find_first_not_of(" \t");
        if (start != std::string::npos && text[start] == '>') {
            std::string expect = text.substr(start + 1);
            bool glob = !expect.empty() && expect[0] == '~';
            if (glob)
                expect.erase(0, 1);
            if (!expect.empty() && expect[0] == ' ')
                expect.erase(0, 1);
            steps.back().expected.push_back((glob ? "~" : "=") + expect);
            continue;
        }
        auto words = splitScriptLine(text);
        if (!words) {
            std::fprintf(stderr, "%s:%d: unterminated quote or bad escape\n", name.c_str(), number);
            ok = false;
            continue;
        }
        if (words->empty())
            continue;
        steps.push_back(Step{number, *words, {}, {}});
    }
    const int readError = std::ferror(in) ? errno : 0;
    std::free(buffer);
    if (readError) {
        std::fprintf(stderr, "wsx-harness: cannot read %s: %s\n", name.c_str(), std::strerror(readError));
        return false;
    }
    return ok;
}

// Compares what a step printed with what it was expected to print.
int checkStep(const std::string &script, const Step &step) {
    int faults = 0;
    size_t n = std::max(step.expected.size(), step.produced.size());
    for (size_t i = 0; i < n; i++) {
        const std::string *want = i < step.expected.size() ? &step.expected[i] : nullptr;
        const std::string *got = i < step.produced.size() ? &step.produced[i] : nullptr;
        bool match = want && got &&
                     ((*want)[0] == '~' ? globMatch(want->substr(1), *got) : want->substr(1) == *got);
        if (match)
            continue;
        faults++;
        std::fprintf(stderr, "%s:%d: %s\n  expected: %s\n  got:      %s\n", script.c_str(), step.line,
                     step.line ? "output differs" : "start-up output differs",
                     want ? want->substr(1).c_str() : "(nothing more)", got ? got->c_str() : "(nothing more)");
    }
    return faults;
}

QString defaultModuleDir(const char *argv0) {
    QByteArray lib = qgetenv("QN_LIB");
    if (!lib.isEmpty())
        return QString::fromLocal8Bit(lib);
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    QString exe = n > 0 ? QString::fromLocal8Bit(self, int(n)) : QString::fromLocal8Bit(argv0);
    return QDir::cleanPath(QFileInfo(exe).absoluteDir().absoluteFilePath("../lib"));
}

}  // namespace

int main(int argc, char **argv) {
    if (qn::holdStandardDescriptors() < 0) {
        std::fprintf(stderr, "wsx-harness: cannot open /dev/null: %s\n", std::strerror(errno));
        return 2;
    }
    bool check = false, autoload = true;
    QString moduleDir;
    int opt;
    while ((opt = getopt(argc, argv, "cnd:")) != -1) {
        switch (opt) {
        case 'c': check = true; break;
        case 'n': autoload = false; break;
        case 'd': moduleDir = QString::fromLocal8Bit(optarg); break;
        default: return usage();
        }
    }
    if (argc - optind > 1)
        return usage();
    std::string scriptName = optind < argc ? argv[optind] : "-";
    std::FILE *script = scriptName == "-" ? stdin : std::fopen(scriptName.c_str(), "re");
    if (!script) {
        std::fprintf(stderr, "wsx-harness: cannot read %s: %s\n", scriptName.c_str(), std::strerror(errno));
        return 2;
    }
    catchCrashes();
    struct sigaction brokenPipe = {};
    brokenPipe.sa_handler = onBrokenPipe;
    sigaction(SIGPIPE, &brokenPipe, nullptr);
    std::vector<Step> steps;
    const bool scriptRead = readScript(script, scriptName, steps);
    if (script != stdin)
        std::fclose(script);
    if (!scriptRead)
        return 2;

    // Without a display the widgets live on Qt's offscreen platform.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty() && qgetenv("DISPLAY").isEmpty() &&
        qgetenv("WAYLAND_DISPLAY").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    if (moduleDir.isEmpty())
        moduleDir = defaultModuleDir(argv[0]);

    qInstallMessageHandler(messageHandler);
    setLogRules(false);
    objFind = new objFinder;
    int faults = 0, errors = 0;
    {
        Harness harness(moduleDir, emitLine);
        capture = &steps[0].produced;
        if (autoload)
            harness.loadLayoutModules();
        for (size_t i = 1; i < steps.size(); i++) {
            capture = &steps[i].produced;
            std::string error;
            if (!harness.run(steps[i].words, error)) {
                std::fprintf(stderr, "%s:%d: %s\n", scriptName.c_str(), steps[i].line, error.c_str());
                errors++;
            }
        }
        capture = nullptr;
    }
    wsxSettleEvents();
    delete objFind;
    qInstallMessageHandler(nullptr);

    if (check)
        for (const Step &step : steps)
            faults += checkStep(scriptName, step);
    if (transcriptError)
        std::fprintf(stderr, "wsx-harness: cannot write the transcript: %s\n", std::strerror(transcriptError));
    if (errors || transcriptError)
        return 2;
    return faults ? 1 : 0;
}
