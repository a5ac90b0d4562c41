// Test harness for running the real zorc program against the recorder
// stand-ins in a private directory, and for reading what the stand-ins saw.
#pragma once

#include <map>
#include <string>
#include <vector>

struct RecordedRun {
    std::string name;
    std::vector<std::string> argv;           // normalised (see Sandbox::normalise)
    std::map<std::string, std::string> env;  // COLLECT_ZORC, COMPILER_PATH ...
    bool stdin_pipe = false;
    bool stdout_pipe = false;
};

struct RunResult {
    int status = -1;  // exit status, or -1 when killed
    int signal = 0;   // the signal that killed it
    std::string out;
    std::string err;
};

std::string zorc_binary();

// A directory with tools/ (stand-ins linked under every program name),
// tmp/ (the driver's TMPDIR) and work/ (the current directory).
class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox &) = delete;
    Sandbox &operator=(const Sandbox &) = delete;

    std::string root, tools, tmp, work, log;
    // Where zorc's standard output goes instead of a file read back into
    // RunResult::out (such as /dev/full); empty for that file.
    std::string stdout_path;
    // The driver that runs: the build's zorc unless a test chooses another.
    std::string program = zorc_binary();
    // Signals that zorc's parent leaves ignored, as a parent may.
    std::vector<int> ignored_signals;
    // Standard descriptors that zorc's parent leaves closed, as a parent may.
    std::vector<int> closed_descriptors;

    // Runs zorc in work/ with a clean environment plus `env` ("NAME=value").
    RunResult run(const std::vector<std::string> &args, const std::vector<std::string> &env = {}) const;
    // Starts zorc in its own process group, optionally with SIGINT ignored
    // as a parent may leave it; returns its pid.
    int start(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
              bool ignore_sigint = false) const;
    RunResult wait(int pid) const;

    std::vector<RecordedRun> runs() const;
    // Program name and normalised arguments of every recorded run.
    std::vector<std::vector<std::string>> argvs() const;
    std::vector<std::string> tmp_files() const;

    void write_file(const std::string &relative, const std::string &text) const;
    bool exists(const std::string &relative) const;
    void link_tool(const std::string &name, const std::string &directory) const;

    // Tools dir -> "@T", work dir -> "@W", temporary names -> "<tN>.suffix"
    // numbered by first appearance.
    std::string normalise(const std::string &word) const;

private:
    mutable std::map<std::string, std::string> temp_ids_;
    std::vector<std::string> environment(const std::vector<std::string> &extra) const;
};

std::string read_text_file(const std::string &path);
