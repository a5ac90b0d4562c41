// Faults of module code inside the i386 simulated kernel: a signal in module
// code, or a kernel rule broken (the kernel layer's BUG), jumps back to the
// innermost guard of the thread it happened on. What the CPU was doing there
// (an interrupt handler, a timer, a wait with interrupts off) is over, so the
// CPU's state goes back to plain process context, and timers that lived in
// the abandoned stack frames are taken off the timer list.
#include "guard.h"

#include "state.hpp"  // the kernel layer's CPU state (platform/linux22/src)

#include <signal.h>
#include <ucontext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csetjmp>
#include <vector>

namespace simkernel {
namespace {

struct Guard {
    sigjmp_buf jump;
    Guard *outer;
};

thread_local Guard *activeGuard = nullptr;
thread_local std::string faultText;
thread_local uintptr_t faultStack = 0;  // lowest stack address still in use at the fault

std::function<std::string(uint32_t)> &namer() {
    static std::function<std::string(uint32_t)> n;
    return n;
}

// Complaints the layer logs and then goes on from, as a kernel would.
const char *const softBugs[] = {
    "request_region of a range",
    "release_region of a range",
    "unregister_netdev of a device",
    "free_irq of a handler",
};

[[noreturn]] void abandon(const std::string &what, uintptr_t stack) {
    faultText = what;
    faultStack = stack;
    siglongjmp(activeGuard->jump, 1);
}

void onFault(int signal, siginfo_t *info, void *context) {
    if (!activeGuard) {
        // Not module code: the kernel itself is broken; let it die of it.
        ::signal(signal, SIG_DFL);
        return;
    }
    uint32_t eip = 0, esp = 0;
#if defined(__i386__)
    auto *uc = static_cast<ucontext_t *>(context);
    eip = static_cast<uint32_t>(uc->uc_mcontext.gregs[REG_EIP]);
    esp = static_cast<uint32_t>(uc->uc_mcontext.gregs[REG_ESP]);
#endif
    char text[256];
    snprintf(text, sizeof text, "%s at address 0x%08x, eip 0x%08x%s", strsignal(signal),
             static_cast<uint32_t>(reinterpret_cast<uintptr_t>(info->si_addr)), eip,
             codeName(eip).c_str());
    abandon(text, esp);
}

void onKernelBug(const std::string &what) {
    for (const char *soft : softBugs)
        if (what.compare(0, strlen(soft), soft) == 0)
            return;
    if (!activeGuard)
        return;  // the layer stops the kernel
    int here;
    abandon("kernel BUG: " + what, reinterpret_cast<uintptr_t>(&here));
}

// Back to process context on the CPU; `low` to `high` is the stack that the
// jump abandoned.
void recover(uintptr_t low, uintptr_t high) {
    sim::detail::Kernel &k = sim::detail::K();
    k.interrupt_depth = 0;
    k.cpu_if = 1;
    k.irq_running = -1;
    k.stressing = false;
    k.bh_blocked = 0;
    k.timers.remove_if([&](timer_list *t) {
        uintptr_t at = reinterpret_cast<uintptr_t>(t);
        return at >= low && at < high;
    });
    if (k.running)
        k.running->ts.state = TASK_RUNNING;
}

// A signal stack per thread, so that a module that ran off its stack still
// gets its Oops.
struct AltStack {
    std::vector<char> memory;
    AltStack() : memory(64 * 1024) {
        stack_t s{};
        s.ss_sp = memory.data();
        s.ss_size = memory.size();
        sigaltstack(&s, nullptr);
    }
    ~AltStack() {
        stack_t s{};
        s.ss_flags = SS_DISABLE;
        sigaltstack(&s, nullptr);
    }
};

}  // namespace

bool runGuarded(const std::function<void()> &body, std::string *fault) {
    Guard guard;
    guard.outer = activeGuard;
    activeGuard = &guard;
    if (sigsetjmp(guard.jump, 1) == 0) {
        body();
        activeGuard = guard.outer;
        return true;
    }
    activeGuard = guard.outer;
    recover(faultStack, reinterpret_cast<uintptr_t>(&guard));
    *fault = faultText;
    return false;
}

void setCodeNamer(std::function<std::string(uint32_t)> n) { namer() = std::move(n); }

std::string codeName(uint32_t address) { return namer() ? namer()(address) : std::string(); }

void prepareThread() { thread_local AltStack stack; }

void installFaultHandlers() {
    prepareThread();
    struct sigaction action{};
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE})
        sigaction(signal, &action, nullptr);
    sim::set_bug_handler(onKernelBug);
}

}  // namespace simkernel
