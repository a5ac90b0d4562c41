// The update script's commands and the run of pakvane.
#include "worker.h"

#include "handoff.h"
#include "reply.h"
#include "screentext.h"
#include "script.h"
#include "support.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

std::string update_script_path()
{
    const char *v = getenv("FRESHLANE_SCRIPT");
    return v && *v ? v : "/usr/X11R6/bin/freshlane.pm";
}

namespace {

template <class Triple>
bool readTriples(int fd, std::vector<Triple> *out, const ReadCancel &cancelled)
{
    char **strings;
    int count;
    if (!read_reply_string_array(fd, &strings, &count, cancelled))
        return false;
    bool usable = count % 3 == 0;
    if (usable) {
        std::vector<Triple> list;
        for (int i = 0; i < count; i += 3)
            list.push_back(Triple{strings[i], strings[i + 1], strings[i + 2]});
        *out = std::move(list);
    }
    free_string_array(strings);
    return usable;
}

// The user has given up waiting (closed a waiting window), or the program
// is ending: a script still running is not waited for.
bool givenUp()
{
    return get_quit() != 0;
}

// Runs the update script with the sub-command (none when null) and its
// operands and lets `reader` read the reply (its waits cancelled by
// givenUp): the reader's verdict, false when the script could not be
// started. A script that closes its output and runs on is waited for only
// until givenUp too; one given up is stopped, and the caller, looking at
// givenUp, drops whatever was read.
bool runScript(const char *subcommand, const std::vector<std::string> &operands,
               const std::function<bool(int)> &reader)
{
    std::vector<std::string> args;
    if (subcommand)
        args.push_back(subcommand);
    args.insert(args.end(), operands.begin(), operands.end());
    int out;
    pid_t pid = start_script(update_script_path(), args, &out);
    if (pid < 0)
        return false;
    bool usable = reader(out);
    close(out);
    reap_script(pid, givenUp(), givenUp);
    return usable;
}

void mirrorListFailed()
{
    _gtk_error(_("Fetching of mirror list failed :("), _("Try again later"), _("Quit"));
    set_quit(1);
}

// The chosen mirror's base; the lock must be held.
std::string chosenBaseLocked()
{
    return mirror >= 0 && mirror < nb_mirrors ? mirrors[static_cast<size_t>(mirror)].base : "";
}

std::string chosenBase()
{
    std::lock_guard<std::mutex> g(lock);
    return chosenBaseLocked();
}


// The first executable regular file named `program` along the search path,
// where execvp looks; "" when there is none.
std::string foundOnPath(const char *program)
{
    const char *path = getenv("PATH");
    std::string dirs = path ? path : "/bin:/usr/bin";
    for (size_t start = 0;;) {
        size_t colon = dirs.find(':', start);
        std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string::npos)
            return "";
        start = colon + 1;
    }
}

// The interpreter a file's "#!" line names; "" when it has none.
std::string interpreterOf(const std::string &file)
{
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return "";
    // The most of the line the kernel reads.
    char head[256];
    ssize_t n;
    while ((n = read(fd, head, sizeof head)) < 0 && errno == EINTR) {
    }
    close(fd);
    if (n < 2 || head[0] != '#' || head[1] != '!')
        return "";
    std::string line(head + 2, static_cast<size_t>(n) - 2);
    line = line.substr(0, line.find('\n'));
    size_t begin = line.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return "";
    return line.substr(begin, line.find_first_of(" \t", begin) - begin);
}

// Why an exec that failed with ENOENT failed although an executable
// `program` lies on the search path: the interpreter its "#!" line names,
// or a loader, is missing. "" when no such file is there (plainly not
// found).
std::string whyNotStarted(const char *program)
{
    std::string file = foundOnPath(program);
    if (file.empty())
        return "";
    std::string interpreter = interpreterOf(file);
    char why[1024];
    if (interpreter.empty())
        snprintf(why, sizeof why, _("%s: %s: %s (a file it needs to start is missing)"), program,
                 one_line(file).c_str(), strerror(ENOENT));
    else
        snprintf(why, sizeof why, _("%s: %s: interpreter \"%s\": %s"), program, one_line(file).c_str(),
                 one_line(interpreter).c_str(), strerror(ENOENT));
    return why;
}

volatile sig_atomic_t outputStuck;

void noteOutputStuck(int)
{
    outputStuck = 1;
    // Once more in a second, should the write have begun just after the
    // flag was looked at.
    alarm(1);
}

// The child's ">URL" lines, written before its exec while the window waits
// for that exec: freshlane's own output may be a pipe that nobody reads or
// that is closed, so the lines are given up once no byte has gone for five
// seconds, or on EPIPE (SIGPIPE is still ignored here). Async-signal-safe.
void showBeforeExec(const char *text, size_t length)
{
    struct sigaction stuck = {}, old;
    stuck.sa_handler = noteOutputStuck;
    sigemptyset(&stuck.sa_mask);
    // No SA_RESTART: the alarm must end a blocked write.
    sigaction(SIGALRM, &stuck, &old);
    sigset_t alarmOnly, mask;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    sigprocmask(SIG_UNBLOCK, &alarmOnly, &mask);
    outputStuck = 0;
    while (length > 0 && !outputStuck) {
        alarm(5);
        ssize_t n = write(STDOUT_FILENO, text, length);
        if (n > 0) {
            text += n;
            length -= static_cast<size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    // No alarm may reach the program exec'd next: a pending one is dropped
    // by ignoring it before the old action comes back.
    sigprocmask(SIG_BLOCK, &alarmOnly, nullptr);
    alarm(0);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGALRM, &ignore, nullptr);
    sigaction(SIGALRM, &old, nullptr);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
}

} // namespace

bool read_mirrors(int fd, std::vector<Mirror> *out, const ReadCancel &cancelled)
{
    return readTriples(fd, out, cancelled);
}

bool read_updates(int fd, std::vector<Update> *out, const ReadCancel &cancelled)
{
    return readTriples(fd, out, cancelled);
}

void get_mirrors_(const char *subcommand)
{
    std::vector<Mirror> list;
    bool usable = runScript(subcommand, {}, [&](int fd) { return read_mirrors(fd, &list, givenUp); });
    // Nobody waits for the list any more.
    if (givenUp())
        return;
    if (!usable || list.empty()) {
        mirrorListFailed();
        return;
    }
    set_mirrors(std::move(list));
}

void get_mirrors()
{
    get_mirrors_(nullptr);
}

void get_mirrors_norc()
{
    get_mirrors_("mirrors_norc");
}

void set_local_mirror()
{
    char cwd[10000];
    if (!getcwd(cwd, sizeof cwd)) {
        mirrorListFailed();
        return;
    }
    set_mirrors({Mirror{cwd, cwd, ""}});
}

void get_what_to_update()
{
    const char *command;
    std::vector<std::string> operands;
    {
        std::lock_guard<std::mutex> g(lock);
        command = nb_packages > 0 ? "rpms2" : "rpms";
        if (nb_packages > 0)
            for (const auto &u : all)
                operands.push_back(u.file);
        else
            operands.push_back(chosenBaseLocked());
    }

    int status = 1;
    std::vector<Update> list;
    bool usable = runScript(command, operands, [&](int fd) {
        return read_reply_int(fd, &status, givenUp) && read_updates(fd, &list, givenUp);
    });
    if (givenUp())
        return;
    // The window waits for the reply: a failed status still has its list.
    if (!usable || status == 0) {
        _gtk_error(_("Error while fetching the list of upgrade packages,"), _("try with another mirror"), _("Ok"));
        if (!usable)
            list.clear();
    }
    set_updates(std::move(list));
}

MirrorSave::MirrorSave() : input(chosenBase() + "\n")
{
    pid = start_script(update_script_path(), {"save"}, &out, &in);
    if (pid < 0) {
        outcome = _("the update script could not be run");
        return;
    }
    // The GUI thread only ever takes what is there now.
    fcntl(in, F_SETFL, fcntl(in, F_GETFL) | O_NONBLOCK);
    fcntl(out, F_SETFL, fcntl(out, F_GETFL) | O_NONBLOCK);
}

MirrorSave::~MirrorSave()
{
    stop();
}

namespace {

void closeFd(int &fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

} // namespace

void MirrorSave::closeFds()
{
    closeFd(in);
    closeFd(out);
}

bool MirrorSave::step()
{
    if (pid < 0)
        return true;
    while (in >= 0 && written < input.size()) {
        ssize_t n = write(in, input.data() + written, input.size() - written);
        if (n > 0)
            written += static_cast<size_t>(n);
        else if (n < 0 && errno == EAGAIN)
            break;
        else if (n == 0 || errno != EINTR)
            // The script will not take it (EPIPE: SIGPIPE is ignored).
            closeFd(in);
    }
    if (written == input.size())
        closeFd(in);
    while (out >= 0) {
        char sink[4096];
        ssize_t n = read(out, sink, sizeof sink);
        if (n < 0 && errno == EAGAIN)
            break;
        if (n == 0 || (n < 0 && errno != EINTR))
            closeFd(out);
    }
    int status;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == 0 || (done < 0 && errno == EINTR))
        return false;
    pid = -1;
    closeFds();
    if (done < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        outcome = _("the update script failed");
    else if (written < input.size())
        outcome = _("the update script did not read the mirror");
    return true;
}

void MirrorSave::stop()
{
    if (pid < 0)
        return;
    closeFds();
    reap_script(pid, true);
    pid = -1;
    outcome = _("the update script did not end");
}

void run_installer()
{
    // Everything the child needs is made here: after fork only async-signal-
    // safe calls are allowed while the GUI thread runs on.
    std::vector<std::string> urls;
    {
        std::lock_guard<std::mutex> g(lock);
        std::string base = chosenBaseLocked();
        for (size_t i = 0; i < all.size(); i++)
            if (i < selected.size() && selected[i])
                urls.push_back(base + "/" + all[i].file);
    }
    const char *program = "pakvane";
    std::vector<char *> argv{const_cast<char *>(program)};
    std::string shown;
    for (auto &u : urls) {
        argv.push_back(&u[0]);
        shown += ">" + u + "\n";
    }
    argv.push_back(nullptr);

    // A failed exec sends its error back through this pipe; a successful
    // one closes it. So "not found" is told apart from any other failure
    // (an argument list too long, a pakvane that cannot be executed).
    int report[2];
    int execError = 0;
    pid_t pid = -1;
    fflush(nullptr);
    if (pipe2(report, O_CLOEXEC) != 0) {
        execError = errno;
    } else {
        pid = fork();
        if (pid == 0) {
            close(report[0]);
            showBeforeExec(shown.data(), shown.size());
            signal(SIGPIPE, SIG_DFL);
            execvp(program, argv.data());
            int e = errno;
            while (write(report[1], &e, sizeof e) < 0 && errno == EINTR) {
            }
            _exit(254);
        }
        if (pid < 0)
            execError = errno;
        close(report[1]);
        if (pid > 0) {
            int e = 0;
            ssize_t n;
            while ((n = read(report[0], &e, sizeof e)) < 0 && errno == EINTR) {
            }
            if (n == static_cast<ssize_t>(sizeof e))
                execError = e;
        }
        close(report[0]);
    }
    int status = 0;
    if (pid > 0)
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }

    std::string why;
    if (execError == ENOENT)
        why = whyNotStarted(program);
    else if (execError != 0)
        why = std::string(program) + ": " + strerror(execError);
    if (!why.empty()) {
        fprintf(stderr, "oops %s\n", why.c_str());
        _gtk_error(_("Installation program could not be run :("), why.c_str(), _("Quit"));
        set_quit(1);
        return;
    }
    if (execError == ENOENT)
        fprintf(stderr, _("oops %s not found\n"), program);
    // 254 without an exec error is pakvane's own status (no superuser
    // rights through elevix): the status is all there is to go by.
    if (execError == ENOENT || (WIFEXITED(status) && WEXITSTATUS(status) == 254)) {
        _gtk_error(_("Installation program not found :("), _("Check your installation"), _("Quit"));
        set_quit(1);
        return;
    }
    std::lock_guard<std::mutex> g(lock);
    b_go = 1;
}

void serve_requests()
{
    while (int code = next_request()) {
        switch (code) {
        case REQUEST_UPDATE_LIST:
            get_what_to_update();
            break;
        case REQUEST_MIRRORS:
            get_mirrors_norc();
            break;
        case REQUEST_INSTALL:
            run_installer();
            break;
        }
    }
}
