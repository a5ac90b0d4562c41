// What the i386 simulated kernel exports to its modules: every name of the
// kernel layer's export table (platform/linux22/ksymtab.txt, turned into
// ksymtab_exports.inc by the build), each backed by the layer's own function
// or variable. Kernel threads start through a guard of their own, so that a
// thread whose module code faults ends with an Oops instead of the kernel.
#include "machine.h"

#include "exports.h"
#include "guard.h"

extern "C" {
#include <linux22/apm.h>
#include <linux22/bitops.h>
#include <linux22/fs.h>
#include <linux22/input.h>
#include <linux22/io.h>
#include <linux22/irq.h>
#include <linux22/joystick.h>
#include <linux22/kernel.h>
#include <linux22/miscdevice.h>
#include <linux22/mm.h>
#include <linux22/module.h>
#include <linux22/netdevice.h>
#include <linux22/pci.h>
#include <linux22/sched.h>
#include <linux22/skbuff.h>
}

#include <cstring>
#include <string>

namespace simkernel {
namespace {

struct ThreadStart {
    int (*fn)(void *);
    void *arg;
};

int guardedThread(void *p) {
    ThreadStart start = *static_cast<ThreadStart *>(p);
    delete static_cast<ThreadStart *>(p);
    prepareThread();
    int result = 0;
    std::string fault;
    if (!runGuarded([&] { result = start.fn(start.arg); }, &fault)) {
        flushLayerLog();
        logEvent("Oops: %s, in kernel thread %s (pid %d), which ends here", fault.c_str(),
                 current->comm, current->pid);
    }
    return result;
}

}  // namespace
}  // namespace simkernel

extern "C" int simkernel_kernel_thread(int (*fn)(void *), void *arg, unsigned long flags) {
    auto *start = new simkernel::ThreadStart{fn, arg};
    int pid = kernel_thread(simkernel::guardedThread, start, flags);
    if (pid < 0)
        delete start;
    return pid;
}

namespace simkernel {

const std::vector<LayerExport> &layerExports() {
// The name a module imports is the table's; what it reaches is the layer's
// (sprintf and vsprintf are the kernel's own formatter under these names).
#define kernel_thread simkernel_kernel_thread
#define LINUX22_EXPORT(name, crc) {#name, crc, reinterpret_cast<const volatile void *>(&name)},
    static const std::vector<LayerExport> table = {
#include "ksymtab_exports.inc"
    };
#undef LINUX22_EXPORT
#undef kernel_thread
    return table;
}

}  // namespace simkernel
