// Sandbox for running zorc end to end against the recorder stand-ins.
#include "zorc_harness.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Each name becomes a link in tools/ to the one recorder program, so a driver that looks there for
// any of them runs the recorder instead. A further tool needs an entry here or a call to
// link_tool().
static const char *const stand_in_names[] = {"qprep", "qcomp", "qcompxx", "qcompoc", "qcompnum",
                                             "ratfor", "as", "ld", "bindery"};

// A file that cannot be opened gives an empty string, not an error, so runs() simply returns no
// runs while there is no log yet.
std::string read_text_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string zorc_binary() {
    const char *bin = std::getenv("QN_BIN");
    return std::string(bin ? bin : ".") + "/zorc";
}

Sandbox::Sandbox() {
    std::string base = fs::temp_directory_path().string() + "/zorc-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, nul-terminated buffer.
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        throw std::runtime_error("mkdtemp failed");
    root = name.data();
    tools = root + "/tools";
    tmp = root + "/tmp";
    work = root + "/work";
    log = root + "/log";
    fs::create_directories(tools);
    fs::create_directories(tmp);
    fs::create_directories(work);
    const char *recorder = std::getenv("ZORC_RECORDER");
    if (!recorder)
        throw std::runtime_error("ZORC_RECORDER is not set");
    for (const char *n : stand_in_names)
        fs::create_symlink(recorder, tools + "/" + n);
    // Start files the link spec looks up with %s.
    for (const char *n : {"crt1.o", "crti.o", "crtbegin.o", "crtend.o", "crtn.o"})
        std::ofstream(tools + "/" + n) << "";
}

Sandbox::~Sandbox() {
    // The error_code form reports failure through ec; an exception leaving a destructor would end
    // the test program. The links in tools/ are removed without touching the recorder they point
    // to.
    std::error_code ec;
    fs::remove_all(root, ec);
}

void Sandbox::link_tool(const std::string &name, const std::string &directory) const {
    fs::create_directories(directory);
    // create_symlink throws when the directory already has an entry of that name, so a link made
    // by the constructor cannot be replaced this way.
    fs::create_symlink(std::getenv("ZORC_RECORDER"), directory + "/" + name);
}

std::vector<std::string> Sandbox::environment(const std::vector<std::string> &extra) const {
    // The environment is built from a fixed list, not inherited, so settings of the developer's
    // shell cannot change a result. Only the names in the loop below pass through, and only when
    // they are set.
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TMPDIR=" + tmp, "ZORC_RECORD_LOG=" + log};
    for (const char *pass : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "HOME"})
        if (const char *v = std::getenv(pass))
            env.push_back(std::string(pass) + "=" + v);
    // An entry of `extra` takes the place of a default of the same name
    // (getenv would find the first one).
    for (const std::string &e : extra) {
        // The name keeps its '=', so "TMPDIR=/x" displaces "TMPDIR=..." but not "TMPDIRS=...".
        // Since earlier extras are already in env, the last of two extras with the same name wins.
        std::string name = e.substr(0, e.find('=') + 1);
        env.erase(std::remove_if(env.begin(), env.end(),
                                 [&](const std::string &d) { return d.compare(0, name.size(), name) == 0; }),
                  env.end());
        env.push_back(e);
    }
    return env;
}

int Sandbox::start(const std::vector<std::string> &args, const std::vector<std::string> &env,
                   bool ignore_sigint) const {
    // program serves both as argv[0] and as the path given to execve, which does no PATH search.
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envs = environment(env);
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // With its own group, whose id equals the pid, the driver can be signalled together with
        // the children that stay in that group, without hitting the test program.
        setpgid(0, 0);
        if (ignore_sigint)
            signal(SIGINT, SIG_IGN);
        // An ignored signal stays ignored across execve, whereas a handler would be reset to the
        // default.
        for (int sig : ignored_signals)
            signal(sig, SIG_IGN);
        // The change of directory comes before the opens, so a relative stdout_path is taken from
        // work/.
        if (chdir(work.c_str()) != 0)
            _exit(127);
        std::string out_path = stdout_path.empty() ? root + "/stdout" : stdout_path;
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open((root + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // This must follow the dup2 calls, which would otherwise open descriptors 0 to 2 again.
        for (int fd : closed_descriptors)
            close(fd);
        // These arrays only borrow the characters of argv and envs, which therefore have to stay
        // unchanged until execve.
        std::vector<char *> a, e;
        for (const std::string &s : argv)
            a.push_back(const_cast<char *>(s.c_str()));
        a.push_back(nullptr);
        for (const std::string &s : envs)
            e.push_back(const_cast<char *>(s.c_str()));
        e.push_back(nullptr);
        execve(a[0], a.data(), e.data());
        // Reached only when execve fails. _exit skips the exit handlers and buffered output copied
        // from the test program; wait() then reports status 127, as for a failed chdir.
        _exit(127);
    }
    return pid;
}

// The output files belong to the sandbox, not to one run: the next start() truncates them, so
// collect each run before starting another.
RunResult Sandbox::wait(int pid) const {
    RunResult r;
    int status = 0;
    // A signal that arrives in the test program must not end the wait early.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
    if (stdout_path.empty())
        r.out = read_text_file(root + "/stdout");
    r.err = read_text_file(root + "/stderr");
    return r;
}

RunResult Sandbox::run(const std::vector<std::string> &args, const std::vector<std::string> &env) const {
    return wait(start(args, env));
}

// Undoes the escaping that keeps a log entry on one line: backslash and n give a line break, a
// backslash before any other character gives that character, and a lone one at the end is kept.
static std::string unescape(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            out += text[i + 1] == 'n' ? '\n' : text[i + 1];
            i++;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string Sandbox::normalise(const std::string &word) const {
    auto replace_prefix = [&](std::string w, const std::string &dir, const char *mark) {
        // Replaces dir wherever it occurs, not just at the start, so "-L" followed by the tools
        // path becomes "-L@T". The search resumes behind the inserted mark.
        size_t at = w.find(dir);
        while (at != std::string::npos) {
            w.replace(at, dir.size(), mark);
            at = w.find(dir, at + std::strlen(mark));
        }
        return w;
    };
    std::string w = word;
    std::string tmp_prefix = tmp + "/";
    if (w.compare(0, tmp_prefix.size(), tmp_prefix) == 0) {
        // The stem ends at the first dot, so files that share it share a number: if "ab.s" is the
        // first name seen it becomes "<t1>.s", and "ab.o" later becomes "<t1>.o". The table lives
        // as long as the sandbox, so reading the log again gives the same numbers.
        std::string file = w.substr(tmp_prefix.size());
        size_t dot = file.find('.');
        std::string stem = file.substr(0, dot);
        auto it = temp_ids_.find(stem);
        if (it == temp_ids_.end())
            it = temp_ids_.emplace(stem, "<t" + std::to_string(temp_ids_.size() + 1) + ">").first;
        return it->second + (dot == std::string::npos ? "" : file.substr(dot));
    }
    w = replace_prefix(w, tools, "@T");
    w = replace_prefix(w, work, "@W");
    return w;
}

std::vector<RecordedRun> Sandbox::runs() const {
    std::vector<RecordedRun> result;
    std::istringstream in(read_text_file(log));
    std::string line;
    RecordedRun current;
    while (std::getline(in, line)) {
        // "run" starts a fresh record and only "end" stores it, so a record that was cut short is
        // left out.
        if (line.compare(0, 4, "run ") == 0) {
            current = RecordedRun();
            current.name = line.substr(4);
        } else if (line.compare(0, 4, "arg ") == 0) {
            current.argv.push_back(normalise(unescape(line.substr(4))));
        } else if (line.compare(0, 4, "env ") == 0) {
            std::string entry = line.substr(4);
            // Splitting at the first '=' leaves later ones in the value. Values are unescaped but
            // not normalised, so they keep the real paths.
            size_t eq = entry.find('=');
            current.env[entry.substr(0, eq)] = unescape(entry.substr(eq + 1));
        } else if (line == "stdin pipe") {
            current.stdin_pipe = true;
        } else if (line == "stdout pipe") {
            current.stdout_pipe = true;
        } else if (line == "end") {
            result.push_back(current);
        }
    }
    return result;
}

std::vector<std::vector<std::string>> Sandbox::argvs() const {
    std::vector<std::vector<std::string>> result;
    for (const RecordedRun &r : runs())
        result.push_back(r.argv);
    return result;
}

std::vector<std::string> Sandbox::tmp_files() const {
    // Directory iteration has no fixed order, so sort the names before comparing several.
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(tmp))
        names.push_back(entry.path().filename().string());
    return names;
}

void Sandbox::write_file(const std::string &relative, const std::string &text) const {
    fs::path path = fs::path(work) / relative;
    fs::create_directories(path.parent_path());
    // The stream is a temporary: the file is flushed and closed when this statement ends, before a
    // run can read it.
    std::ofstream(path, std::ios::binary) << text;
}

bool Sandbox::exists(const std::string &relative) const {
    return fs::exists(fs::path(work) / relative);
}
