// Test helper: a simulated 2.2 kernel (simkernel22) of its own for one test,
// in a fresh state directory, stopped and cleaned away afterwards.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class SimKernelProcess {
public:
    // `command` runs the kernel (program and leading arguments, for example
    // qemu-i386 and the 32-bit build); `options` follow "--state <dir>".
    explicit SimKernelProcess(std::vector<std::string> options = {},
                              std::vector<std::string> command = {QN_SIMKERNEL_PATH}) {
        char pattern[] = "/tmp/simkernel.XXXXXX";
        if (!mkdtemp(pattern))
            return;
        dir_ = pattern;
        std::vector<std::string> args = command;
        args.insert(args.end(), {"--state", dir_, "--lifetime", "300"});
        args.insert(args.end(), options.begin(), options.end());
        pid_ = fork();
        if (pid_ == 0) {
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            std::vector<char *> argv;
            for (auto &a : args)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        // The socket appears once the kernel is ready to answer.
        for (int i = 0; i < 2000 && pid_ > 0; i++) {
            struct stat st;
            if (stat((dir_ + "/socket").c_str(), &st) == 0) {
                ready_ = true;
                break;
            }
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            usleep(10000);
        }
    }

    ~SimKernelProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (!dir_.empty() && !getenv("QN_KEEP_SIMKERNEL"))
            nftw(dir_.c_str(), [](const char *path, const struct stat *, int, FTW *) {
                return remove(path);
            }, 16, FTW_DEPTH | FTW_PHYS);
    }

    SimKernelProcess(const SimKernelProcess &) = delete;
    SimKernelProcess &operator=(const SimKernelProcess &) = delete;

    bool ready() const { return ready_; }
    const std::string &dir() const { return dir_; }
    std::string selector() const { return "sim:" + dir_; }
    // Points this process's module calls at this kernel.
    void select() const { setenv("QN_MODCALLS", selector().c_str(), 1); }

    std::string file(const std::string &name) const {
        std::ifstream in(dir_ + "/" + name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string log() const { return file("kernel.log"); }

private:
    std::string dir_;
    pid_t pid_ = -1;
    bool ready_ = false;
};
