// One start and stop of usbstack, two ways: through our insmod and rmmod
// into the i386 simulated kernel under qemu-i386 (two loader processes, the
// module linked and run in the emulated kernel), and the same driver code
// linked into this host program on the same kernel layer. Each run brings
// the controller up, lets the root hub be enumerated (100 jiffies), stops
// the root-hub thread (20 jiffies) and unloads.
//
//   bench_simkernel [--benchmark_filter=...]
#include "modcalls.h"
#include "sim/kernel.hpp"
#include "sim/ohci.hpp"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <linux22/sched.h>
int init_module(void);
void cleanup_module(void);
}

extern char **environ;

namespace {

// Runs a program and waits; its exit status.
int runProgram(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool control(const std::vector<std::string> &words) {
    std::string output;
    return modcalls::sim_control(words, &output) == 0;
}

// A simulated kernel under qemu-i386 with an OHCI controller, and links
// named insmod and rmmod to the install program.
class SimulatedKernel {
public:
    SimulatedKernel() {
        char pattern[] = "/tmp/simbench.XXXXXX";
        dir_ = mkdtemp(pattern);
        for (const char *role : {"insmod", "rmmod"})
            symlink(QN_INSTALL, (dir_ + "/" + role).c_str());
        pid_ = fork();
        if (pid_ == 0) {
            execlp("qemu-i386", "qemu-i386", QN_SIMKERNEL_I386, "--state", (dir_ + "/k").c_str(),
                   "--release", "2.2.9-19qnr", "--versions", "--hw", "ohci ports=2",
                   "--lifetime", "600", static_cast<char *>(nullptr));
            _exit(127);
        }
        struct stat st;
        for (int i = 0; i < 1000 && stat((dir_ + "/k/socket").c_str(), &st) != 0; i++)
            usleep(10000);
        setenv("QN_MODCALLS", ("sim:" + dir_ + "/k").c_str(), 1);
    }
    ~SimulatedKernel() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        runProgram({"/bin/rm", "-rf", dir_});
    }
    std::string tool(const char *role) const { return dir_ + "/" + role; }

private:
    std::string dir_;
    pid_t pid_;
};

void BM_InsmodRmmodThroughSimulatedKernel(benchmark::State &state) {
    SimulatedKernel kernel;
    for (auto _ : state) {
        bool ok = runProgram({kernel.tool("insmod"), QN_USBSTACK_O}) == 0 &&
                  control({"advance", "100"}) && control({"signal", "root-hub", "INT"}) &&
                  control({"advance", "20"}) && runProgram({kernel.tool("rmmod"), "usbstack"}) == 0;
        if (!ok) {
            state.SkipWithError("a load or unload failed (is qemu-i386 installed?)");
            break;
        }
    }
}
BENCHMARK(BM_InsmodRmmodThroughSimulatedKernel)->Unit(benchmark::kMillisecond);

void BM_HostLinkedStartAndStop(benchmark::State &state) {
    for (auto _ : state) {
        sim::Machine machine;
        sim::OhciController hc;
        hc.install();
        init_module();
        sim::run_jiffies(100);
        task_struct *t = sim::find_task("root-hub");
        int pid = t ? t->pid : -1;
        sim::kill(pid, SIGINT);
        sim::run_jiffies(20);
        cleanup_module();
    }
}
BENCHMARK(BM_HostLinkedStartAndStop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
