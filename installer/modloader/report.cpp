// The loader's one message reporter: every error is counted, since a run
// ends with status 1 after any of them, and goes to standard error or, in
// syslog mode, to the system log.
#include "loader.h"
#include "standard_descriptors.h"

#include <syslog.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace {

std::string errorPrefix;
int errorCount = 0;
FILE *errorStream = nullptr;  // standard error unless redirected
bool useSyslog = false;
std::string syslogIdentity;  // openlog keeps the pointer
int outputError = 0;         // errno of the first failed write of standard output

// "%m" must see the errno of the failed call, not one left by formatting.
std::string formatMessage(int savedErrno, const char *format, va_list args) {
    char small[256];
    va_list copy;
    va_copy(copy, args);
    errno = savedErrno;
    int n = vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0)
        return std::string();
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, n);
    std::string text(static_cast<size_t>(n) + 1, '\0');
    errno = savedErrno;
    vsnprintf(&text[0], text.size(), format, args);
    text.resize(n);
    return text;
}

void sendToSyslog(int priority, const std::string &text) {
    syslog(priority, "%s", text.substr(0, 1023).c_str());
}

// Notes the first write of standard output that failed, for loader_finish.
void checkOutput() {
    if ((fflush(stdout) != 0 || ferror(stdout)) && !outputError)
        outputError = errno ? errno : EIO;
}

}  // namespace

void loader_error(const char *format, ...) {
    int savedErrno = errno;
    va_list args;
    va_start(args, format);
    std::string message = formatMessage(savedErrno, format, args);
    va_end(args);
    errorCount++;
    std::string text = errorPrefix.empty() ? message : errorPrefix + ": " + message;
    if (useSyslog) {
        sendToSyslog(LOG_ERR, text);
    } else {
        fflush(stdout);
        fprintf(errorStream ? errorStream : stderr, "%s\n", text.c_str());
    }
    errno = savedErrno;
}

void loader_info(const char *format, ...) {
    int savedErrno = errno;
    va_list args;
    va_start(args, format);
    std::string message = formatMessage(savedErrno, format, args);
    va_end(args);
    if (useSyslog) {
        sendToSyslog(LOG_INFO, message);
    } else {
        printf("%s\n", message.c_str());
        checkOutput();
    }
    errno = savedErrno;
}

void loader_use_syslog(const char *program) {
    syslogIdentity = program;
    openlog(syslogIdentity.c_str(), LOG_CONS, LOG_DAEMON);
    useSyslog = true;
}

void loader_set_prefix(const std::string &prefix) { errorPrefix = prefix; }

void loader_set_error_stream(FILE *stream) { errorStream = stream; }

int loader_error_count() { return errorCount; }

void loader_reset() {
    errorPrefix.clear();
    errorCount = 0;
    outputError = 0;
    if (useSyslog)
        closelog();
    useSyslog = false;
}

int loader_finish(int status) {
    checkOutput();
    if (!outputError)
        return status;
    errno = outputError;
    outputError = 0;
    loader_error("standard output: %m");
    return 1;
}

LoaderRunGuard::LoaderRunGuard() {
    qn::holdStandardDescriptors();
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, &saved_);
}

LoaderRunGuard::~LoaderRunGuard() { sigaction(SIGPIPE, &saved_, nullptr); }
