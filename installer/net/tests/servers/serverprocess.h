// The installer tests' own servers (installer/net/tests/servers/*.py), run
// as child processes on loopback or in a private root's network.
#pragma once

#include "testsupport.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace installertest {

// One of the tests' servers, started with its arguments; it reports its port
// on its first output line and is stopped when the object goes.
class ServerProcess {
public:
    ServerProcess(const std::string &script, const std::vector<std::string> &args) {
        int out[2];
        if (pipe(out) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            std::vector<std::string> words = {
                "python3", qntest::sourcePath("installer/net/tests/servers/" + script)};
            words.insert(words.end(), args.begin(), args.end());
            std::vector<char *> argv;
            for (std::string &w : words)
                argv.push_back(&w[0]);
            argv.push_back(nullptr);
            execvp("python3", argv.data());
            _exit(127);
        }
        close(out[1]);
        FILE *f = fdopen(out[0], "r");
        if (f && std::fscanf(f, "port %d", &port_) != 1)
            port_ = -1;
        if (f)
            std::fclose(f);
    }
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;
    ~ServerProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = -1;
};

}  // namespace installertest
