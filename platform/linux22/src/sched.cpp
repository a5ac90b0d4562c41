// The simulated CPU: tasks taking turns on one processor, virtual time with
// jiffies at HZ 100, timers, interrupt delivery at defined points (idle time,
// busy waits, re-enabling interrupts, register writes), wait queues, kernel
// threads and signals.
#include "state.hpp"

#include <pthread.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <linux22/module.h>
}

extern "C" {
// advance_to recomputes this from the microsecond clock at each step, so a value written elsewhere
// lasts only until time moves.
volatile unsigned long jiffies = 0;
struct module __this_module = {sizeof(struct module), nullptr, "module", 0, 0, 0, 0, 0, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {0, 0, 0}};
}

namespace sim::detail {

Kernel &K() {
    static Kernel *k = new Kernel;  // never destroyed: blocked threads may still wait on it
    return *k;
}

std::map<std::string, ::module *> &records() {
    // Never destroyed: parked threads may hold them.
    static auto *r = new std::map<std::string, ::module *>;
    return *r;
}

// Returns only when a bug handler is set and itself returns; the caller must then be able to carry
// on. Without a handler the process aborts.
void bug_soft(const std::string &what) {
    log_text(("<0>kernel BUG: " + what + "\n").c_str());
    if (K().bug_handler) {
        K().bug_handler(what);
        return;
    }
    std::fprintf(stderr, "simulated kernel BUG: %s\n", what.c_str());
    std::abort();
}

// For states the caller cannot continue from: even when the handler returns, the process aborts.
void bug(const std::string &what) {
    bug_soft(what);
    std::fprintf(stderr, "simulated kernel BUG (cannot continue): %s\n", what.c_str());
    std::abort();
}

namespace {

constexpr size_t kStackSize = 256 * 1024;

// Called with the baton held. The loop rechecks running, so a spurious wakeup, or a handover made
// before the wait began, does no harm.
void wait_turn(Task *self, std::unique_lock<std::mutex> &lock) {
    while (K().running != self)
        self->cv.wait(lock);
}

// Hands the CPU to next; returns when the caller is chosen again.
void switch_to(Task *self, Task *next, bool leaving) {
    Kernel &k = K();
    // cpu_if is one variable for the whole CPU, so each task's value is kept in its Task while
    // another runs and put back once its turn returns.
    self->iflag = k.cpu_if;
    std::unique_lock<std::mutex> lock(k.baton);
    // running changes under the baton; otherwise the next thread could test it, miss the
    // notification and then wait forever.
    k.running = next;
    next->cv.notify_one();
    // An ending thread does not wait for another turn. The lock is released on return, and the
    // host thread can then finish.
    if (leaving)
        return;
    wait_turn(self, lock);
    lock.unlock();
    k.cpu_if = self->iflag;
}

// This is more than a query: an interruptible sleeper with an unblocked signal is set running
// here.
bool runnable(Task *t) {
    if (t->exited)
        return false;
    if (t->ts.state == TASK_INTERRUPTIBLE && (t->ts.signal & ~t->ts.blocked))
        t->ts.state = TASK_RUNNING;
    return t->ts.state == TASK_RUNNING;
}

// Round robin, starting after self and trying self last: with three tasks and self at index 1 the
// order is 2, 0, 1. An ended thread passes false so that it is not considered.
Task *pick_next(Task *self, bool self_eligible) {
    Kernel &k = K();
    size_t n = k.tasks.size();
    size_t start = std::find(k.tasks.begin(), k.tasks.end(), self) - k.tasks.begin();
    for (size_t i = 1; i <= n; i++) {
        Task *t = k.tasks[(start + i) % n];
        if (t == self && !self_eligible)
            continue;
        if (runnable(t))
            return t;
    }
    return nullptr;
}

// Converts ticks to the microseconds of Kernel::now; UINT64_MAX means that no timer is pending.
uint64_t next_timer_time() {
    uint64_t best = UINT64_MAX;
    for (timer_list *t : K().timers)
        best = std::min<uint64_t>(best, uint64_t(t->expires) * kUsPerJiffy);
    return best;
}

uint64_t next_hw_time() {
    uint64_t best = UINT64_MAX;
    for (Hardware *h : K().hardware)
        best = std::min(best, h->next_event());
    return best;
}

// A line whose handlers ran this many times in a row without it ever
// dropping has a handler that cannot quiet its device.
constexpr int kStormRuns = 10000;

// As a kernel does with a line nobody quiets: it masks the line and says
// so; the device's driver then hears nothing more from it until the line
// is requested again after its last handler was freed.
void disable_stormy_line(int line) {
    Kernel &k = K();
    k.irq_storms.insert(line);
    char text[160];
    std::snprintf(text, sizeof text,
                  "<3>irq %d: interrupt storm: the line stays asserted after %d runs of its "
                  "handlers\n<0>Disabling IRQ #%d\n",
                  line, kStormRuns, line);
    log_text(text);
}

// Serves lines in rounds until a round runs no handler. A line that stays asserted is served again
// each round, while latched pulses are used up one per round.
void run_irqs() {
    Kernel &k = K();
    std::vector<int> lines;
    std::map<int, int> runs;  // rounds in a row that served the line
    for (;;) {
        bool any = false;
        lines.clear();
        for (auto &[line, up] : k.irq_lines)
            lines.push_back(line);
        for (auto &[line, n] : k.irq_pulses)
            if (!k.irq_lines.count(line))
                lines.push_back(line);
        for (int line : lines) {
            // Read afresh for each line, since the handlers of an earlier line in this round may
            // have changed it.
            bool up = k.irq_lines.count(line) && k.irq_lines[line];
            bool edge = k.irq_pulses.count(line) && k.irq_pulses[line] > 0;
            // A line that has dropped or is masked loses its count, so only an unbroken row of
            // runs adds up to a storm.
            if ((!up && !edge) || k.irq_disabled[line] > 0 || k.irq_storms.count(line)) {
                runs.erase(line);
                continue;
            }
            auto it = k.irqs.find(line);
            // With no handler the pulses stay latched, and the line is served once one has been
            // requested.
            if (it == k.irqs.end() || it->second.empty())
                continue;
            // Rounds 1 to 10000 run the handlers; the next one masks the line instead.
            if (++runs[line] > kStormRuns) {
                disable_stormy_line(line);
                runs.erase(line);
                continue;
            }
            if (edge)
                k.irq_pulses[line]--;
            any = true;
            auto actions = it->second;  // handlers may free_irq
            // The raised depth makes deliver_pending return at once, so a handler that calls sti
            // or udelay is not interrupted in turn. Whatever it does to cpu_if is undone
            // afterwards.
            k.interrupt_depth++;
            unsigned long saved = k.cpu_if;
            int outer = k.irq_running;
            k.irq_running = line;
            k.cpu_if = 0;
            for (auto &a : actions)
                a.handler(line, a.dev_id, nullptr);
            k.cpu_if = saved;
            k.irq_running = outer;
            k.interrupt_depth--;
        }
        if (!any)
            return;
    }
}

// Runs due timers one by one, earliest first, and searches the list again each time because a
// function may add or delete timers.
void run_timers() {
    Kernel &k = K();
    for (;;) {
        timer_list *due = nullptr;
        for (timer_list *t : k.timers)
            if (t->expires <= jiffies && (!due || long(t->expires - due->expires) < 0))
                due = t;
        if (!due)
            return;
        // Taken off the list before the call, so the function may add the same timer again without
        // add_timer reporting it as pending. If it picks a tick that has already come, it runs
        // again in this same loop.
        k.timers.remove(due);
        due->next = due->prev = nullptr;
        k.interrupt_depth++;
        unsigned long saved = k.cpu_if;
        k.cpu_if = 1;
        due->function(due->data);
        k.cpu_if = saved;
        k.interrupt_depth--;
        // Interrupts raised by the timer function are served before the next timer runs.
        run_irqs();
    }
}

// The network bottom half: once a tick, and whenever a driver marked it.
void run_bh() {
    Kernel &k = K();
    if (!k.net_bh || k.bh_blocked || (!k.bh_marked && k.bh_jiffy == jiffies))
        return;
    // Cleared before the call, so a mark set while net_bh runs is kept for the next time. The
    // raised bh_blocked stops the bottom half from entering itself.
    k.bh_marked = false;
    k.bh_jiffy = jiffies;
    k.bh_blocked++;
    k.interrupt_depth++;
    unsigned long saved = k.cpu_if;
    k.cpu_if = 1;
    k.net_bh();
    k.cpu_if = saved;
    k.interrupt_depth--;
    k.bh_blocked--;
}

// Moves virtual time to target, stepping hardware and, where allowed,
// delivering interrupts and running timers on the way.
void advance_to(uint64_t target, bool idle) {
    Kernel &k = K();
    while (k.now < target) {
        // No step crosses a tick or a hardware event. With 10000 us ticks, now at 12345 and an
        // event at 15000, time stops at 15000 and then at 20000. The max with now + 1 keeps an
        // overdue event from halting the clock.
        uint64_t step = std::min(target, (k.now / kUsPerJiffy + 1) * kUsPerJiffy);
        step = std::min(step, std::max(k.now + 1, next_hw_time()));
        k.now = step;
        jiffies = k.now / kUsPerJiffy;
        // Works on a copy, so the loop stays valid if a device's step changes the hardware list.
        for (Hardware *h : std::vector<Hardware *>(k.hardware))
            if (h->next_event() <= k.now)
                h->advance(k.now);
        // An idle CPU takes interrupts whatever the flag says; a task that went to sleep after cli
        // could otherwise never be woken by one. A busy wait respects the flag and the interrupt
        // depth.
        if (idle) {
            unsigned long saved = k.cpu_if;
            k.cpu_if = 1;
            run_irqs();
            run_timers();
            run_bh();
            k.cpu_if = saved;
        } else {
            deliver_pending();
        }
    }
}

// Nothing can run: jump to the next thing that is due.
void idle_once() {
    uint64_t t = std::min(next_timer_time(), next_hw_time());
    if (t == UINT64_MAX)
        bug("deadlock: every task sleeps and nothing is due");
    // At least one microsecond ahead, because advance_to does nothing for a target that is not
    // later than now. A timer due at 30000 when now is 30000 gives 30001.
    advance_to(std::max(t, K().now + 1), true);
}

void *thread_main(void *p) {
    Task *self = static_cast<Task *>(p);
    Kernel &k = K();
    {
        std::unique_lock<std::mutex> lock(k.baton);
        // A new thread parks here until the scheduler first picks it, so kernel_thread returns
        // before fn has started.
        wait_turn(self, lock);
    }
    // The flag still holds the previous task's value; a new thread starts with interrupts on.
    k.cpu_if = 1;
    self->fn(self->arg);
    // The thread has ended: give the CPU to someone else and leave.
    self->exited = true;
    self->ts.state = TASK_ZOMBIE;
    // With nobody else runnable, the ended thread keeps the clock moving until a task wakes, since
    // no other thread is active to do it.
    for (;;) {
        Task *next = pick_next(self, false);
        if (next) {
            switch_to(self, next, true);
            return nullptr;
        }
        idle_once();
    }
}

}  // namespace

void deliver_pending() {
    Kernel &k = K();
    if (k.interrupt_depth > 0 || !k.cpu_if)
        return;
    if (k.stress && !k.stressing) {
        // Where the CPU lets interrupts in, a whole frame of hardware work
        // may have happened in the meantime.
        k.stressing = true;
        advance_to(k.now + 1000, false);
        k.stressing = false;
    }
    // The bottom half comes last, so work that interrupt handlers or timers have just marked is
    // done in the same pass.
    run_irqs();
    run_timers();
    run_bh();
}

void spend_time(uint64_t us) { advance_to(K().now + us, false); }

void interrupt_point() {
    if (K().stress)
        deliver_pending();
}

}  // namespace sim::detail

using namespace sim::detail;

extern "C" {

// The first request for a name creates its record and later ones return the same pointer. The name
// is copied, so the caller's string need not outlive the call.
struct module *linux22_module_record(const char *name) {
    ::module *&rec = records()[name];
    if (!rec) {
        rec = new ::module{};
        rec->size_of_struct = sizeof(::module);
        rec->name = strdup(name);
        rec->flags = MOD_RUNNING;
    }
    return rec;
}

struct task_struct *get_current(void) { return &K().running->ts; }

// A caller that wants to sleep sets its state first. One still in TASK_RUNNING merely lets the
// others go ahead and returns when its turn comes round.
void schedule(void) {
    Kernel &k = K();
    // Handlers and timers run on the stack of whichever task was interrupted, so switching away
    // would suspend that task in the middle of them.
    if (k.interrupt_depth > 0)
        bug("scheduling in interrupt or timer context");
    Task *self = k.running;
    for (;;) {
        Task *next = pick_next(self, true);
        if (next) {
            if (next != self)
                switch_to(self, next, false);
            return;
        }
        idle_once();
    }
}

static void timeout_wake(unsigned long data) { wake_up_process(reinterpret_cast<task_struct *>(data)); }

// The task state must be set beforehand, as for schedule. MAX_SCHEDULE_TIMEOUT sets no timer and
// comes back unchanged; otherwise the result is the ticks left, or 0 once the time is up.
long schedule_timeout(long timeout) {
    if (timeout == MAX_SCHEDULE_TIMEOUT) {
        schedule();
        return timeout;
    }
    if (timeout < 0)
        timeout = 0;
    struct timer_list t;
    init_timer(&t);
    // The current, partly spent tick counts. With now at 12345 us a timeout of 1 ends at 20000 us,
    // after 7655 us.
    t.expires = jiffies + timeout;
    t.data = reinterpret_cast<unsigned long>(current);
    t.function = timeout_wake;
    add_timer(&t);
    schedule();
    // The timer lives in this stack frame, so after an early wakeup it must leave the list before
    // the function returns.
    del_timer(&t);
    long left = long(t.expires - jiffies);
    return left < 0 ? 0 : left;
}

void add_wait_queue(struct wait_queue **head, struct wait_queue *entry) {
    unsigned long f = __save_flags();
    K().cpu_if = 0;
    entry->next = *head;
    *head = entry;
    // Restoring the flag may deliver interrupts at once, so a handler can already find the new
    // entry and wake it before this returns.
    __restore_flags(f);
}

void remove_wait_queue(struct wait_queue **head, struct wait_queue *entry) {
    unsigned long f = __save_flags();
    K().cpu_if = 0;
    // p points at the link to change, so the head and later entries are removed the same way. An
    // entry that is not on the queue leaves it untouched.
    for (struct wait_queue **p = head; *p; p = &(*p)->next)
        if (*p == entry) {
            *p = entry->next;
            break;
        }
    entry->next = nullptr;
    __restore_flags(f);
}

int waitqueue_active(struct wait_queue **head) { return *head != nullptr; }

// Only marks the matching tasks runnable; they get the CPU at a later schedule and take themselves
// off the queue.
void __wake_up(struct wait_queue **head, unsigned int mode) {
    for (struct wait_queue *w = *head; w; w = w->next)
        if (w->task && (w->task->state & mode))
            w->task->state = TASK_RUNNING;
}

int wake_up_process(struct task_struct *task) {
    if (task->state == TASK_ZOMBIE)
        return 0;
    task->state = TASK_RUNNING;
    return 1;
}

static long sleep_common(struct wait_queue **head, long state, long timeout) {
    DECLARE_WAITQUEUE(wait, current);
    // The state is set before queueing because add_wait_queue may deliver an interrupt whose
    // handler wakes this queue. Set afterwards, it would overwrite that wakeup and the task would
    // sleep on.
    current->state = state;
    add_wait_queue(head, &wait);
    long left = schedule_timeout(timeout);
    remove_wait_queue(head, &wait);
    current->state = TASK_RUNNING;
    return left;
}

void sleep_on(struct wait_queue **head) { sleep_common(head, TASK_UNINTERRUPTIBLE, MAX_SCHEDULE_TIMEOUT); }
long sleep_on_timeout(struct wait_queue **head, long t) { return sleep_common(head, TASK_UNINTERRUPTIBLE, t); }
// A signal ends this sleep as well, so the caller must check signal_pending to tell it from a
// wakeup.
void interruptible_sleep_on(struct wait_queue **head) {
    sleep_common(head, TASK_INTERRUPTIBLE, MAX_SCHEDULE_TIMEOUT);
}
long interruptible_sleep_on_timeout(struct wait_queue **head, long t) {
    return sleep_common(head, TASK_INTERRUPTIBLE, t);
}

int signal_pending(struct task_struct *task) { return (task->signal & ~task->blocked) != 0; }

int send_sig(int sig, struct task_struct *task, int priv) {
    // Signal n is kept in bit n - 1, so 9 sets 0x100. Signal 0 is refused and cannot be used to
    // probe for a task.
    if (sig < 1 || sig > 32)
        return -EINVAL;
    task->signal |= 1UL << (sig - 1);
    if (task->state == TASK_INTERRUPTIBLE)
        task->state = TASK_RUNNING;
    return 0;
}

int kill_proc(int pid, int sig, int priv) {
    for (Task *t : K().tasks)
        if (t->ts.pid == pid && !t->exited)
            return send_sig(sig, &t->ts, priv);
    return -ESRCH;
}

// While an unblocked signal stays pending, runnable ends every interruptible sleep at once, so a
// thread that means to go on after a signal has to clear it.
void flush_signals(struct task_struct *task) { task->signal = 0; }

int kernel_thread(int (*fn)(void *), void *arg, unsigned long flags) {
    Kernel &k = K();
    Task *t = new Task;
    t->has_thread = true;
    t->fn = fn;
    t->arg = arg;
    t->clone_flags = flags;
    t->ts.pid = ++k.next_pid;
    t->ts.state = TASK_RUNNING;
    std::memcpy(t->ts.comm, k.running->ts.comm, sizeof t->ts.comm);
    // Non-null markers that must not be dereferenced; exit_mm, exit_files and exit_fs set them to
    // null.
    t->ts.mm = t->ts.files = t->ts.fs = reinterpret_cast<void *>(1);
    t->stack_size = kStackSize;
    t->stack = stack_alloc(t->stack_size);
    if (!t->stack) {
        delete t;
        return -ENOMEM;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // pthreads does not free a stack it was given, so stack_free has to follow once the thread has
    // been joined.
    pthread_attr_setstack(&attr, t->stack, t->stack_size);
    k.tasks.push_back(t);
    if (pthread_create(&t->thread, &attr, thread_main, t) != 0) {
        // The new task is still the last entry, because the creator keeps the CPU throughout. Its
        // pid is not reused.
        k.tasks.pop_back();
        stack_free(t->stack);
        delete t;
        pthread_attr_destroy(&attr);
        return -EAGAIN;
    }
    pthread_attr_destroy(&attr);
    return t->ts.pid;
}

void exit_mm(struct task_struct *task) { task->mm = nullptr; }
void exit_files(struct task_struct *task) { task->files = nullptr; }
void exit_fs(struct task_struct *task) { task->fs = nullptr; }

void init_timer(struct timer_list *timer) { timer->next = timer->prev = nullptr; }

// The list keeps the caller's pointer, so the timer must stay in place until it fires or is
// deleted.
void add_timer(struct timer_list *timer) {
    Kernel &k = K();
    if (std::find(k.timers.begin(), k.timers.end(), timer) != k.timers.end())
        bug("add_timer on a timer that is already pending");
    if (!timer->function)
        bug("add_timer without a function");
    k.timers.push_back(timer);
    timer->next = timer->prev = timer;  // marks it pending for timer_pending
}

// Returns 1 only if the timer was still pending; one that has fired, or is running its function
// now, gives 0.
int del_timer(struct timer_list *timer) {
    Kernel &k = K();
    auto it = std::find(k.timers.begin(), k.timers.end(), timer);
    if (it == k.timers.end())
        return 0;
    k.timers.erase(it);
    timer->next = timer->prev = nullptr;
    return 1;
}

int mod_timer(struct timer_list *timer, unsigned long expires) {
    // Deleted first because add_timer treats a pending timer as a bug. An idle timer is simply
    // started.
    int was = del_timer(timer);
    timer->expires = expires;
    add_timer(timer);
    return was;
}

int timer_pending(struct timer_list *timer) {
    auto &t = K().timers;
    return std::find(t.begin(), t.end(), timer) != t.end();
}

void udelay(unsigned long usecs) {
    Kernel &k = K();
    // A busy wait: time passes for the hardware, and interrupts come in
    // when the CPU takes them.
    advance_to(k.now + usecs, false);
}

void mdelay(unsigned long msecs) { udelay(msecs * 1000); }

void cli(void) { K().cpu_if = 0; }
void sti(void) {
    K().cpu_if = 1;
    deliver_pending();
}
// Only bit 0x200 carries the interrupt flag, and __restore_flags tests the same bit.
unsigned long __save_flags(void) { return K().cpu_if ? 0x200 : 0; }
// Restoring an off state delivers nothing, so an inner save and restore does not open an outer cli
// section.
void __restore_flags(unsigned long flags) {
    K().cpu_if = (flags & 0x200) ? 1 : 0;
    if (K().cpu_if)
        deliver_pending();
}
int in_interrupt(void) { return K().interrupt_depth > 0; }

int request_irq(unsigned int irq, irq_handler_t handler, unsigned long flags, const char *name,
                void *dev_id) {
    Kernel &k = K();
    if (irq >= kIrqLines || !handler)
        return -EINVAL;
    if (irq == 0)
        return -EBUSY;  // the timer's, never shared
    auto &v = k.irqs[int(irq)];
    // Both sides must agree to share. Checking the first handler is enough, since later ones could
    // join only if it allowed sharing.
    if (!v.empty() && (!(flags & SA_SHIRQ) || !(v.front().flags & SA_SHIRQ)))
        return -EBUSY;
    // The first handler starts the line afresh, masked or not before.
    if (v.empty()) {
        k.irq_disabled[int(irq)] = 0;
        k.irq_storms.erase(int(irq));
    }
    v.push_back(IrqAction{handler, flags, name ? name : "", dev_id});
    return 0;
}

// dev_id is the only key, so handlers sharing a line need different values; the first match is
// removed.
void free_irq(unsigned int irq, void *dev_id) {
    auto &v = K().irqs[int(irq)];
    for (auto it = v.begin(); it != v.end(); ++it)
        if (it->dev_id == dev_id) {
            v.erase(it);
            return;
        }
    bug_soft("free_irq of a handler that is not registered");
}

void disable_irq(unsigned int irq) {
    // It waits until no handler of the line runs: from inside one, forever.
    if (K().irq_running == int(irq))
        bug("disable_irq inside a handler of its own line never returns");
    // Calls nest: two disables need two enables before the line is served again.
    K().irq_disabled[int(irq)]++;
}

void disable_irq_nosync(unsigned int irq) { K().irq_disabled[int(irq)]++; }
void enable_irq(unsigned int irq) {
    // An enable without a matching disable is ignored, so the count never drops below zero.
    if (K().irq_disabled[int(irq)] > 0)
        K().irq_disabled[int(irq)]--;
    deliver_pending();
}

}  // extern "C"

namespace sim {

uint64_t now_us() { return K().now; }

void attach_hardware(Hardware *hw) { K().hardware.push_back(hw); }
void detach_hardware(Hardware *hw) {
    auto &v = K().hardware;
    v.erase(std::remove(v.begin(), v.end(), hw), v.end());
}

// Only records the level. Handlers run at the next point where interrupts are delivered.
void set_irq_line(int irq, bool asserted) { K().irq_lines[irq] = asserted; }
void pulse_irq_line(int irq) { K().irq_pulses[irq]++; }

// A new thread carries its creator's name until it changes it, and the first living match in
// creation order is returned.
task_struct *find_task(const std::string &comm) {
    for (Task *t : K().tasks)
        if (!t->exited && comm == t->ts.comm)
            return &t->ts;
    return nullptr;
}

bool task_alive(int pid) {
    for (Task *t : K().tasks)
        if (t->ts.pid == pid)
            return !t->exited;
    return false;
}

void kill(int pid, int sig) { kill_proc(pid, sig, 1); }

void run_jiffies(long n) {
    long left = n;
    unsigned long end = jiffies + n;
    // Loops because wake_up_process can end even an uninterruptible sleep early. The end tick is
    // fixed at the start, so early wakeups do not lengthen the wait.
    while (left > 0) {
        current->state = TASK_UNINTERRUPTIBLE;
        schedule_timeout(left);
        left = long(end - jiffies);
    }
    current->state = TASK_RUNNING;
}

bool run_until(const std::function<bool()> &pred, long limit) {
    unsigned long end = jiffies + limit;
    // The condition is tested before the time, so a limit of 0 still tests it once, and a limit of
    // 3 up to four times.
    while (!pred()) {
        if (long(end - jiffies) <= 0)
            return false;
        run_jiffies(1);
    }
    return true;
}

long module_use_count() { return __this_module.usecount; }

long module_use_count(const std::string &name) {
    auto it = records().find(name);
    return it == records().end() ? 0 : it->second->usecount;
}

void stress_interrupt_points(bool on) { K().stress = on; }

// An empty function brings back the abort. The Machine constructor does not clear the handler
// itself.
void set_bug_handler(std::function<void(const std::string &)> handler) {
    K().bug_handler = std::move(handler);
}

// An empty result means nothing was left behind. The booting task is not listed, as it has no
// thread of its own.
std::vector<std::string> leftovers() {
    Kernel &k = K();
    std::vector<std::string> out;
    for (Task *t : k.tasks)
        if (t->has_thread && !t->exited)
            out.push_back(std::string("kernel thread still running: ") + t->ts.comm);
    for (timer_list *t : k.timers)
        out.push_back("timer still pending, function " +
                      std::to_string(reinterpret_cast<uintptr_t>(t->function)));
    for (auto &[line, v] : k.irqs)
        for (auto &a : v)
            out.push_back("interrupt " + std::to_string(line) + " still held by " + a.name);
    for (auto &[minor, m] : k.misc)
        out.push_back("misc device still registered: minor " + std::to_string(minor));
    if (!k.apm.empty())
        out.push_back("APM callback still registered");
    if (__this_module.usecount != 0)
        out.push_back("module use count is " + std::to_string(__this_module.usecount));
    for (auto &[name, rec] : records())
        if (rec->usecount != 0)
            out.push_back("module " + name + " use count is " + std::to_string(rec->usecount));
    for (auto &s : devices_leftovers())
        out.push_back(s);
    for (auto &s : net_leftovers())
        out.push_back(s);
    for (auto &s : mem_leftovers())
        out.push_back(s);
    return out;
}

Machine::Machine() {
    Kernel &k = K();
    // Threads of an earlier machine that never ended stay parked; they are
    // no longer scheduled.
    std::vector<Task *> old;
    old.swap(k.tasks);
    for (Task *t : old) {
        if (t->has_thread && t->exited) {
            // Joined before the stack is freed, because the host thread may still be returning on
            // it after handing over the CPU.
            pthread_join(t->thread, nullptr);
            stack_free(t->stack);
            delete t;
        } else if (!t->has_thread) {
            delete t;
        }
    }
    Task *boot = new Task;
    boot->ts.pid = 1;
    boot->ts.state = TASK_RUNNING;
    std::strcpy(boot->ts.comm, "insmod");
    boot->ts.mm = boot->ts.files = boot->ts.fs = reinterpret_cast<void *>(1);
    {
        std::lock_guard<std::mutex> lock(k.baton);
        // Set under the baton because parked threads read running whenever they wake.
        k.running = boot;
    }
    k.tasks.push_back(boot);
    // The booting task has pid 1 and kernel_thread increments first, so the first thread gets 2.
    k.next_pid = 1;
    k.now = 0;
    jiffies = 0;
    k.cpu_if = 1;
    k.interrupt_depth = 0;
    k.stress = k.stressing = false;
    k.timers.clear();
    k.hardware.clear();
    k.irqs.clear();
    k.irq_lines.clear();
    k.irq_disabled.clear();
    k.irq_storms.clear();
    k.log.clear();
    k.partial.clear();
    const char *e = std::getenv("QN_KLOG");
    k.echo = e && *e == '1';
    k.codes.clear();
    k.mouse_samples = 0;
    k.apm.clear();
    k.misc.clear();
    k.sigio.clear();
    k.irq_pulses.clear();
    // -1 means no line, as 0 is a valid line number.
    k.irq_running = -1;
    k.bh_marked = false;
    k.bh_jiffy = 0;
    k.bh_blocked = 0;
    __this_module.usecount = 0;
    __this_module.flags = MOD_RUNNING;
    // The records stay and only their contents are reset, since pointers handed out earlier are
    // still in use.
    for (auto &[name, rec] : records()) {
        rec->usecount = 0;
        rec->flags = MOD_RUNNING;
    }
    mem_reset();
    devices_reset();
    net_reset();
}

Machine::~Machine() {
    Kernel &k = K();
    for (auto it = k.tasks.begin(); it != k.tasks.end();) {
        Task *t = *it;
        if (t->has_thread && t->exited) {
            pthread_join(t->thread, nullptr);
            stack_free(t->stack);
            delete t;
            it = k.tasks.erase(it);
        } else if (!t->has_thread && t != k.running) {
            delete t;
            it = k.tasks.erase(it);
        } else {
            ++it;
        }
    }
    // The devices are not owned here; only the pointers to them are dropped.
    k.hardware.clear();
}

}  // namespace sim
