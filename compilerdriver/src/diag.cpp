// Diagnostics and the ways a run of the compiler driver ends.
#include "diag.h"

#include "tempfiles.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

std::string program_name = "zorc";

static void exit_process(int status) { std::exit(status); }
ExitHook exit_hook = exit_process;

void zorc_exit(int status) {
    // However the run ends (an internal failure too), no pass outlives it.
    end_running_passes(SIGTERM);
    // The informational options answer on standard output; an answer that a
    // full disk or /dev/full swallowed must not end with status 0. A write
    // that failed before this last flush left its reason in errno.
    int earlier = errno;
    bool flushed = std::fflush(stdout) == 0;
    int err = flushed ? earlier : errno;
    if (!flushed || std::ferror(stdout)) {
        if (err)
            std::fprintf(stderr, "%s: write error on standard output: %s\n", program_name.c_str(), std::strerror(err));
        else
            std::fprintf(stderr, "%s: write error on standard output\n", program_name.c_str());
        std::clearerr(stdout);
        if (status == 0)
            status = 1;
    }
    std::fflush(stderr);
    exit_hook(status);
    std::abort(); // a hook that returns breaks the contract
}

static void vreport(const char *format, va_list ap) {
    std::fprintf(stderr, "%s: ", program_name.c_str());
    std::vfprintf(stderr, format, ap);
    std::fputc('\n', stderr);
}

void die(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    vreport(format, ap);
    va_end(ap);
    // A pass still running would write again what is removed here.
    end_running_passes(SIGTERM);
    remove_temp_files();
    zorc_exit(1);
}

void report_error(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    vreport(format, ap);
    va_end(ap);
}

void die_with_errno(const std::string &name) {
    const char *text = std::strerror(errno);
    die("%s: %s", name.c_str(), text);
}

void report_errno(const std::string &name) {
    const char *text = std::strerror(errno);
    report_error("%s: %s", name.c_str(), text);
}

void die_exec_failure(const char *format, const char *argument) {
    int saved = errno;
    std::string message;
    if (argument) {
        int n = std::snprintf(nullptr, 0, format, argument);
        message.resize(n > 0 ? n : 0);
        std::snprintf(message.data(), message.size() + 1, format, argument);
    } else {
        message = format;
    }
    die("%s: %s", message.c_str(), std::strerror(saved));
}

namespace {

void *memory_reserve;
bool exhausted;

void on_allocation_failure() { memory_exhausted(); }

} // namespace

void install_allocation_failure_handler() {
    exhausted = false;
    if (!memory_reserve)
        memory_reserve = std::malloc(64 * 1024);
    std::set_new_handler(on_allocation_failure);
}

void memory_exhausted() {
    std::free(memory_reserve);
    memory_reserve = nullptr;
    if (exhausted) {
        // Even the reserve was not enough for the report: the files go
        // without a word of help from the allocator.
        end_running_passes(SIGTERM);
        remove_temp_files_quietly();
        static const char text[] = ": virtual memory exhausted\n";
        (void)!write(STDERR_FILENO, program_name.data(), program_name.size());
        (void)!write(STDERR_FILENO, text, sizeof text - 1);
        _exit(1);
    }
    exhausted = true;
    die("virtual memory exhausted");
}

void internal_failure(const char *file, int line, const char *function) {
    const char *slash = std::strrchr(file, '/');
    std::fprintf(stderr, "%s:%d: Internal compiler error in function %s\n",
                 slash ? slash + 1 : file, line, function);
    zorc_exit(33);
}
