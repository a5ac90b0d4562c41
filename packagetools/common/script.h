// Running the package tools' outside perl scripts: perl (found through the
// search path) with the script and its arguments, its standard output on a
// pipe, and on request its standard input on another.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// Starts `perl script args...`: the child's pid with *out the read end of
// its standard output (and *in, when in is not null, the write end of its
// standard input), or -1 with nothing left open. The child gets SIGPIPE's
// default action back whatever its parent does with it.
pid_t start_script(const std::string &script, const std::vector<std::string> &args, int *out,
                   int *in = nullptr);

// Waits for the script; true when it exited with 0. With stop, or once
// cancelled (asked every 100 ms while the script runs on) says so, it is
// sent SIGTERM and, should it not go within two seconds, SIGKILL.
bool reap_script(pid_t pid, bool stop, const std::function<bool()> &cancelled = nullptr);
