// Faults of module code inside the simulated kernel. Whatever a module does
// wrong, a signal in its code or a broken kernel rule (a kernel BUG), ends
// only the work it was doing: the kernel logs an Oops and keeps serving.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace simkernel {

// Runs `body` on this thread. A fault inside it (or in anything it calls)
// abandons the rest of `body`: false, with `fault` saying what happened and
// where. The one simulated CPU is put back into a state it can go on from.
bool runGuarded(const std::function<void()> &body, std::string *fault);

// Names the code at a kernel address for Oops lines: "in <module>", or
// empty for the kernel's own code.
void setCodeNamer(std::function<std::string(uint32_t)> namer);
std::string codeName(uint32_t address);

// Catches faults from now on (signal handlers and the kernel layer's BUG
// handler). Every thread that runs module code calls prepareThread first.
void installFaultHandlers();
void prepareThread();

}  // namespace simkernel
