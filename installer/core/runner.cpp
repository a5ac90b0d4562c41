// The program runner. Standard error of every child goes to the fifth console
// (or "/tmp/exec.log"), so the installer's own screen stays clean.
#include "core/runner.h"

#include "core/runstate.h"
#include "core/log.h"
#include "core/windows.h"

#include <newt.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

// Runs other programs for the installer and waits for them. The short variants all end in
// spawnProgramFull(), which checks the path, opens the child's three standard descriptors, forks,
// collects output if asked and turns the wait status into a result. In test mode no program
// starts; a window asks for the result instead. programCanRun() starts nothing: it tells
// beforehand, with a reason, whether an exec could work.
extern char **environ;

static const size_t joinedPathLimit = 399;

// O_CREAT is added for the fallback file only. The result is -1 when neither can be opened.
static int openConsoleLog(int flags) {
    int fd = open("/dev/tty5", flags);
    if (fd < 0)
        fd = open("/tmp/exec.log", flags | O_CREAT, 0644);
    return fd;
}

// Puts a close-on-exec descriptor on `target` so that it survives the exec.
static bool moveToDescriptor(int fd, int target) {
    if (fd < 0)
        return true;
    // dup2 onto the same number does nothing and would leave close-on-exec set, so the flag is
    // cleared by hand.
    if (fd == target)
        return fcntl(fd, F_SETFD, 0) == 0;
    return dup2(fd, target) == target;
}

// The test-mode "Running" window: the user decides how the command went.
static int askTestResult(const std::string &command) {
    // With no screen to ask on, the command counts as having succeeded.
    if (!screenIsOpen())
        return 0;
    newtCenteredWindow(45, 15, "Running");
    newtComponent text = newtTextbox(2, 1, 40, 13, NEWT_FLAG_WRAP | NEWT_FLAG_SCROLL);
    newtTextboxSetText(text, command.c_str());
    newtComponent succeed = newtButton(8, 10, "Succeed");
    newtComponent fail = newtButton(28, 10, "Fail");
    newtComponent form = newtForm(nullptr, nullptr, 0);
    newtFormAddComponents(form, text, succeed, fail, nullptr);
    newtComponent answer = newtRunForm(form);
    newtFormDestroy(form);
    newtPopWindow();
    return answer == fail ? 1 : 0;
}

// Returns the exit status, or -1 when the program was not started or a signal ended it; 255 also
// stands for a failed chroot, redirection or exec in the child. `path` is as seen inside `root`. A
// non-null `output` captures standard output and takes precedence over RUN_SHOW_OUTPUT.
int spawnProgramFull(int flags, const char *root, const char *path, char *const argv[],
                     const char *input, std::string *output) {
    std::string joined = root ? std::string(root) + "/" + path : std::string(path);

    std::string command = testing ? "if I weren't testing I would run:\n\n" : "running: ";
    command += path;
    command += ' ';
    for (int i = 0; argv && argv[i]; i++) {
        command += argv[i];
        command += ' ';
    }

    if (testing)
        return askTestResult(command);

    // A path that is too long never reaches access(), so errno is set here for the message below.
    // 399 characters pass, 400 do not.
    if (joined.size() > joinedPathLimit)
        errno = ENAMETOOLONG;
    if (joined.size() > joinedPathLimit || access(joined.c_str(), X_OK) != 0) {
        const char *error = std::strerror(errno);
        logLine("cannot run %s: %s", joined.c_str(), error);
        errorWindowUntranslated("I cannot run %s: %s", joined.c_str(), error);
        return -1;
    }

    logLine("%s", command.c_str());
    if (root)
        logLine("    root is %s", root);

    int inputFd;
    if (input) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return -1;
        // The text must fit the pipe: the child does not exist yet to drain it.
        fcntl(fds[1], F_SETFL, O_NONBLOCK);
        size_t length = std::strlen(input);
        ssize_t written = length ? write(fds[1], input, length) : 0;
        // With the write end closed, the child reads end of file right after the text.
        close(fds[1]);
        if (written < 0 || static_cast<size_t>(written) != length) {
            logLine("input for %s does not fit its pipe", path);
            close(fds[0]);
            return -1;
        }
        inputFd = fds[0];
    } else {
        inputFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    }

    // The descriptors are opened before the fork, so their paths are looked up in the installer's
    // own tree and not below `root`.
    int errorFd = openConsoleLog(O_WRONLY | O_APPEND | O_CLOEXEC);

    int outputFd;
    int outputRead = -1;
    if (output) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            close(inputFd);
            if (errorFd >= 0)
                close(errorFd);
            return -1;
        }
        outputRead = fds[0];
        outputFd = fds[1];
    } else if (flags & RUN_SHOW_OUTPUT) {
        outputFd = open("/dev/tty5", O_RDWR | O_CLOEXEC);
        if (outputFd < 0)
            outputFd = open("/tmp/exec.log", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    } else {
        outputFd = open("/dev/null", O_RDWR | O_CLOEXEC);
    }

    pid_t child = fork();
    if (child == 0) {
        // The chdir must follow the chroot; otherwise the working directory would stay outside the
        // new root.
        if (root && (chroot(root) != 0 || chdir("/") != 0)) {
            logLine("exec of %s failed: %s", path, std::strerror(errno));
            // _exit skips the exit handlers and the stdio buffers copied from the parent, which
            // would otherwise be flushed twice.
            _exit(255);
        }
        if (!moveToDescriptor(inputFd, 0) || !moveToDescriptor(outputFd, 1) ||
            !moveToDescriptor(errorFd, 2)) {
            logLine("exec of %s failed: %s", path, std::strerror(errno));
            _exit(255);
        }
        // Where nothing could be opened, the child gets a closed descriptor instead of inheriting
        // the installer's own.
        if (inputFd < 0)
            close(0);
        if (outputFd < 0)
            close(1);
        if (errorFd < 0)
            close(2);
        execve(path, argv, environ);
        logLine("exec of %s failed: %s", path, std::strerror(errno));
        _exit(255);
    }

    if (inputFd >= 0)
        close(inputFd);
    // The parent must drop its copy of the pipe's write end, or the read loop below would never
    // see end of file.
    if (outputFd >= 0)
        close(outputFd);
    if (errorFd >= 0)
        close(errorFd);

    if (child < 0) {
        logLine("cannot fork for %s: %s", path, std::strerror(errno));
        if (outputRead >= 0)
            close(outputRead);
        return -1;
    }

    // The output is drained before waiting: a child that fills the pipe blocks until someone
    // reads, and would never exit.
    if (outputRead >= 0) {
        output->clear();
        char piece[200];
        for (;;) {
            ssize_t n = read(outputRead, piece, sizeof piece);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            output->append(piece, n);
        }
        close(outputRead);
    }

    int status;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFSIGNALED(status))
        return -1;
    return WEXITSTATUS(status);
}

int spawnProgramCapture(int flags, const char *path, char *const argv[], const char *input,
                        std::string *output) {
    return spawnProgramFull(flags, nullptr, path, argv, input, output);
}

int spawnProgram(int flags, const char *path, char *const argv[]) {
    return spawnProgramCapture(flags, path, argv, nullptr, nullptr);
}

int spawnProgramInRoot(int flags, const char *root, const char *path, char *const argv[]) {
    return spawnProgramFull(flags, root, path, argv, nullptr, nullptr);
}

// nanosleep stores the time remaining in `left`, so after a signal the sleep goes on for the rest
// only.
void sleepSeconds(unsigned seconds) {
    struct timespec left = {static_cast<time_t>(seconds), 0};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// Follows "#!" lines from the program to its interpreter and on, testing each file in turn, since
// a missing interpreter makes the exec fail too. `why` is set only when the answer is false.
bool programCanRun(const char *path, std::string *why) {
    // The kernel follows a few interpreters of interpreters, no more.
    const int deepest = 4;
    std::string program = path;
    for (int depth = 0;; depth++) {
        std::string prefix = depth ? "its interpreter " + program + ": " : "";
        struct stat st;
        if (stat(program.c_str(), &st) != 0) {
            *why = prefix + std::strerror(errno);
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            *why = prefix + (S_ISDIR(st.st_mode) ? "a directory" : "not a regular file");
            return false;
        }
        // AT_EACCESS tests with the effective ids, as exec does; plain access() would use the real
        // ones.
        if (faccessat(AT_FDCWD, program.c_str(), X_OK, AT_EACCESS) != 0) {
            *why = prefix + std::strerror(errno);
            return false;
        }
        // A program that cannot be read here is left to its exec.
        int fd = open(program.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return true;
        char start[256];
        ssize_t n;
        // One byte is kept free for the terminator that the string functions below rely on.
        while ((n = read(fd, start, sizeof start - 1)) < 0 && errno == EINTR) {
        }
        close(fd);
        if (n < 2 || start[0] != '#' || start[1] != '!')
            return true;
        start[n] = '\0';
        // Takes the first word after "#!": "#! /bin/sh -e" gives "/bin/sh", without the argument.
        const char *from = start + 2 + std::strspn(start + 2, " \t");
        std::string interpreter(from, std::strcspn(from, " \t\n"));
        if (interpreter.empty()) {
            *why = prefix + "a script that names no interpreter";
            return false;
        }
        // The program itself is depth 0, so four scripts in a row may lead to a binary at depth 4;
        // a fifth script there is refused.
        if (depth == deepest) {
            *why = prefix + std::strerror(ELOOP);
            return false;
        }
        program = interpreter;
    }
}
