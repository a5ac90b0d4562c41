// Test fixture for usbstack on the simulated kernel.
#include "fixture.hpp"
#include "klog_match.hpp"

extern "C" {
#include <linux22/sched.h>
}

// Takes a test through boot, load and stop on a simulated machine, and searches its log by line
// index. A test notes log_size() before an action and passes it as from, so that older lines do
// not count. TearDown stops a module that is still loaded unless the test failed fatally, then
// drops the controller before the machine; both may already be gone if the test reset them itself.
void UsbStackTest::TearDown() {
    // The test's devices are gone by now: the controller must not reach them.
    if (hc)
        hc->detach_all();
    if (loaded && !HasFatalFailure())
        stop();
    hc.reset();
    machine.reset();
}

void UsbStackTest::boot(const sim::OhciConfig &cfg) {
    machine = std::make_unique<sim::Machine>();
    hc = std::make_unique<sim::OhciController>(cfg);
    hc->install();
}

void UsbStackTest::load(long settle) {
    ASSERT_EQ(init_module(), 0);
    loaded = true;
    sim::run_jiffies(settle);
}

void UsbStackTest::stop() {
    // Cleared before the first assertion, so TearDown does not stop the module again even if this
    // call returns early.
    loaded = false;
    task_struct *t = sim::find_task("root-hub");
    ASSERT_NE(t, nullptr) << "no root-hub thread to stop";
    // The pid is copied because the wait below goes on until the thread has ended, when t may no
    // longer be valid.
    int pid = t->pid;
    EXPECT_EQ(sim::module_use_count(), 1);
    sim::kill(pid, SIGINT);
    ASSERT_TRUE(sim::run_until([&] { return !sim::task_alive(pid); }, 500))
        << "the root-hub thread did not end";
    sim::run_jiffies(5);
    EXPECT_EQ(sim::module_use_count(), 0);
    cleanup_module();
    auto left = sim::leftovers();
    for (auto &l : left)
        ADD_FAILURE() << "left after stop: " << l;
}

std::vector<std::string> UsbStackTest::log_from(size_t from) const {
    auto &l = sim::klog();
    // Clamped so that a from beyond the end gives an empty list, not an iterator past the log.
    return std::vector<std::string>(l.begin() + long(std::min(from, l.size())), l.end());
}

size_t UsbStackTest::find_line(const std::string &text, size_t from) const {
    auto &l = sim::klog();
    for (size_t i = from; i < l.size(); i++)
        if (l[i] == text)
            return i;
    return std::string::npos;
}

size_t UsbStackTest::count_lines(const std::string &text, size_t from) const {
    return klog_count(text, from);
}

void UsbStackTest::expect_in_order(const std::vector<std::string> &lines, size_t from) const {
    size_t at = from;
    for (auto &want : lines) {
        size_t i = find_line(want, at);
        if (i == std::string::npos) {
            ADD_FAILURE() << "log line missing or out of order: \"" << want << "\" (after line " << at
                          << ")";
            return;
        }
        // Searching resumes after the match, so a line wanted twice must be logged twice.
        at = i + 1;
    }
}

void UsbStackTest::plug(int port, sim::UsbDevice *dev, long jiffies) {
    hc->attach(port, dev);
    sim::run_jiffies(jiffies);
}

void UsbStackTest::unplug(int port, long jiffies) {
    hc->detach(port);
    sim::run_jiffies(jiffies);
}

bool UsbStackTest::key_reaches_console(sim::BootKeyboard &kb) {
    sim::scancodes_clear();
    kb.keys(0, {4});
    sim::run_jiffies(20);
    return !sim::scancodes().empty();
}
