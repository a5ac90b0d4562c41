// Internal state shared by the parts of the simulated kernel.
#pragma once

#include "sim/kernel.hpp"

#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include <linux22/apm.h>
#include <linux22/fs.h>
#include <linux22/irq.h>
#include <linux22/miscdevice.h>
#include <linux22/sched.h>
}

struct module;

namespace sim::detail {

struct Task {
    task_struct ts{};
    std::condition_variable cv;
    bool has_thread = false;  // a kernel thread (not the booting task)
    bool exited = false;
    pthread_t thread{};
    int (*fn)(void *) = nullptr;
    void *arg = nullptr;
    unsigned long iflag = 1;  // saved interrupt flag while switched out
    void *stack = nullptr;
    size_t stack_size = 0;
    unsigned long clone_flags = 0;
};

// The interrupt lines of a PC's two 8259s.
constexpr unsigned kIrqLines = 16;

struct IrqAction {
    irq_handler_t handler;
    unsigned long flags;
    std::string name;
    void *dev_id;
};

struct Kernel {
    std::mutex baton;
    std::vector<Task *> tasks;
    Task *running = nullptr;
    int next_pid = 1;
    uint64_t now = 0;
    unsigned long cpu_if = 1;
    int interrupt_depth = 0;
    std::list<timer_list *> timers;
    std::vector<Hardware *> hardware;
    std::map<int, std::vector<IrqAction>> irqs;
    std::map<int, bool> irq_lines;
    std::map<int, int> irq_disabled;
    std::map<int, int> irq_pulses;  // edges latched on edge-triggered lines
    std::set<int> irq_storms;       // lines masked because nothing quieted them
    int irq_running = -1;           // the line whose handlers run now
    bool bh_marked = false;         // mark_bh asked for the bottom half
    unsigned long bh_jiffy = 0;     // the tick the bottom half last ran in
    int bh_blocked = 0;             // a transmit in progress keeps it out
    void (*net_bh)() = nullptr;     // the network layer's bottom half
    std::vector<std::string> log;
    std::string partial;
    bool echo = false;
    std::vector<Scancode> codes;
    size_t mouse_samples = 0;
    std::vector<int (*)(apm_event_t)> apm;
    std::map<int, miscdevice *> misc;
    std::map<const file *, int> sigio;
    std::function<void(const std::string &)> bug_handler;
    bool stress = false;     // hardware runs a frame at every interrupt point
    bool stressing = false;
};

Kernel &K();
// Module records of drivers built with their own module name.
std::map<std::string, ::module *> &records();
[[noreturn]] void bug(const std::string &what);
void bug_soft(const std::string &what);
// Runs interrupt handlers of asserted lines and expired timers, when the
// CPU may take them now.
void deliver_pending();
// A kernel function that a real CPU may be interrupted in: only the stress
// mode takes interrupts there.
void interrupt_point();
void log_text(const char *text);
// An instruction that takes us of bus time (a port access): the hardware
// moves on, interrupts come in when the CPU takes them.
void spend_time(uint64_t us);

// Memory.
void mem_reset();
std::vector<std::string> mem_leftovers();
void *stack_alloc(size_t size);
void stack_free(void *p);

// Network devices and the joystick core.
void net_reset();
std::vector<std::string> net_leftovers();

// Devices.
void devices_reset();
std::vector<std::string> devices_leftovers();

}  // namespace sim::detail
